#!/bin/sh
# The man page renders without a single groff warning, documents every option
# that the usage text of the built program lists (each as an entry of its own
# in OPTIONS, not merely mentioned), and carries the program's version.
# Usage: manpage.sh <kelsplit> <vornexdir> <man page>
set -u
KELSPLIT=$1
VORNEX=$2
PAGE=$3

command -v groff >/dev/null 2>&1 || { echo "groff is not installed"; exit 77; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail=0

# -ww turns on every warning; -P-cbou gives plain text without overstriking.
if ! groff -man -Tutf8 -ww -P-cbou "$PAGE" >"$TMP/page.txt" 2>"$TMP/warnings"; then
    echo "FAIL: groff could not render $PAGE"
    fail=1
fi
if [ -s "$TMP/warnings" ]; then
    echo "FAIL: groff warnings:"
    cat "$TMP/warnings"
    fail=1
fi

# The usage text is printed on standard error, followed by status 1.
VORNEXDIR=$VORNEX LANG=C LC_ALL=C "$KELSPLIT" -h 2>"$TMP/usage" >/dev/null
status=$?
if [ "$status" != 1 ]; then
    echo "FAIL: kelsplit -h exited with status $status"
    fail=1
fi
# Options: the bracketed items of the synopsis line and the leading word of
# the description lines (" -p <prefix>: ...", " -s #:...").
{
    sed -n '1s/^Usage: kelsplit //p' "$TMP/usage" | grep -o '\[-[A-Za-z_]*' | sed 's/^\[//'
    sed -n 's/^ \(-[A-Za-z_]*\).*/\1/p' "$TMP/usage"
} | sort -u >"$TMP/options"
count=$(wc -l <"$TMP/options")
if [ "$count" -lt 5 ]; then
    echo "FAIL: only $count options found in the usage text:"
    cat "$TMP/usage"
    fail=1
fi

# Entries of the OPTIONS section: an indented line that starts with the option.
sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' "$TMP/page.txt" | sed '1d' >"$TMP/options-section"
while read -r option; do
    if ! grep -q -- "^       $option\( \|$\)" "$TMP/options-section"; then
        echo "FAIL: option $option of the usage text has no entry in OPTIONS"
        fail=1
    fi
done <"$TMP/options"

# The version in the page's title line is the program's own.
version=$(VORNEXDIR=$VORNEX LANG=C LC_ALL=C "$KELSPLIT" -version 2>&1 | sed -n 's/^Vornex kelsplit //p')
titled=$(sed -n 's/^\.TH .*"kelsplit \([^"]*\)".*/\1/p' "$PAGE")
if [ -z "$version" ] || [ "$version" != "$titled" ]; then
    echo "FAIL: man page is titled for version '$titled', kelsplit says '$version'"
    fail=1
fi

[ "$fail" = 0 ] && echo "man page renders cleanly and documents: $(tr '\n' ' ' <"$TMP/options")"
exit $fail
