#!/bin/sh
# `cmake --install` into a DESTDIR puts exactly the expected files in place,
# for the package's prefix /usr and for a private prefix, and the installed
# program finds its catalogues through VORNEXDIR=<prefix>/lib/vornex, also
# when VORNEXDIR comes from the installed profile script. The wrapper
# bin/kelsplit names the tree of its prefix, and installed without DESTDIR
# it runs the program in any shell (wrapper.sh).
# Usage: install.sh <build dir> <source dir>
set -u
BUILD=$1
SRC=$2

. "$(dirname "$0")/wrapper.sh"

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
fail=0
problem() {
    echo "FAIL ($prefix): $*"
    fail=1
}

for prefix in /usr /opt/kelsplit; do
    root=$TMP/root$(echo "$prefix" | tr / _)
    if ! DESTDIR=$root cmake --install "$BUILD" --prefix "$prefix" >"$TMP/log" 2>&1; then
        problem "cmake --install failed:"
        cat "$TMP/log"
        continue
    fi
    p=$root$prefix
    [ "$prefix" = /usr ] && etc=$root/etc || etc=$p/etc

    # Every file that must be there, and nothing else anywhere under DESTDIR.
    {
        echo "$p/bin/kelsplit"
        echo "$p/lib/vornex/bin/kelsplit"
        for dir in "$SRC"/translations/*/; do
            if ls "$dir"*.ts >/dev/null 2>&1; then
                echo "$p/lib/vornex/lib/locale/$(basename "$dir").qm"
            fi
        done
        echo "$p/share/man/man1/kelsplit.1.gz"
        echo "$p/share/doc/kelsplit/tcf-syntax.md"
        echo "$p/share/doc/kelsplit/README.md"
        echo "$p/share/doc/kelsplit/copyright"
        (cd "$SRC/examples" && find . -type f ! -name '.*') | sed "s|^\./|$p/share/doc/kelsplit/examples/|"
        echo "$etc/profile.d/vornex.sh"
    } | sort >"$TMP/expected"
    find "$root" -type f -o -type l | sort >"$TMP/actual"
    if ! diff "$TMP/expected" "$TMP/actual" >"$TMP/diff"; then
        problem "installed files differ from the expected layout (< missing, > unexpected):"
        sed "s|$root||" "$TMP/diff"
    fi
    program=$p/lib/vornex/bin/kelsplit
    [ -x "$program" ] || problem "lib/vornex/bin/kelsplit is not executable"
    # The wrapper names the tree of the prefix, not of DESTDIR.
    [ "$(grep -c "'$prefix/lib/vornex[/']" "$p/bin/kelsplit")" = 2 ] ||
        problem "bin/kelsplit does not name $prefix/lib/vornex: $(cat "$p/bin/kelsplit")"
    if [ -f "$p/share/man/man1/kelsplit.1.gz" ] &&
        ! gzip -dc "$p/share/man/man1/kelsplit.1.gz" | cmp -s - "$SRC/doc/kelsplit.1"; then
        problem "the installed man page is not doc/kelsplit.1"
    fi

    # The installed program on the installed catalogues, in English and French.
    VORNEXDIR=$p/lib/vornex LANG=C "$program" -h 2>"$TMP/usage" >/dev/null
    status=$?
    [ "$status" = 1 ] || problem "kelsplit -h exited with status $status"
    head -n 1 "$TMP/usage" | grep -q '^Usage: kelsplit ' ||
        problem "kelsplit -h printed no usage text: $(head -n 3 "$TMP/usage")"
    VORNEXDIR=$p/lib/vornex LANG=fr_FR.UTF-8 "$program" -h 2>"$TMP/usage-fr" >/dev/null
    head -n 1 "$TMP/usage-fr" | grep -q '^Usage : kelsplit ' ||
        problem "no French usage text from the installed catalogue: $(head -n 1 "$TMP/usage-fr")"

    # The profile script sets VORNEXDIR only when it is unset or empty; the
    # tree it names is the installed one (inside DESTDIR for this check).
    script=$etc/profile.d/vornex.sh
    got=$(env -u VORNEXDIR sh -c ". '$script'; echo \"\$VORNEXDIR\"")
    [ "$got" = "$prefix/lib/vornex" ] || problem "profile script sets VORNEXDIR='$got'"
    got=$(VORNEXDIR= sh -c ". '$script'; echo \"\$VORNEXDIR\"")
    [ "$got" = "$prefix/lib/vornex" ] || problem "profile script leaves an empty VORNEXDIR: '$got'"
    got=$(VORNEXDIR=/elsewhere sh -c ". '$script'; echo \"\$VORNEXDIR\"")
    [ "$got" = /elsewhere ] || problem "profile script overrides VORNEXDIR=/elsewhere: '$got'"
    got=$(env -u VORNEXDIR sh -c ". '$script'; sh -c 'echo \"\$VORNEXDIR\"'")
    [ "$got" = "$prefix/lib/vornex" ] || problem "profile script does not export VORNEXDIR"
done

# Installed where it runs (no DESTDIR), the wrapper is the program in any shell.
prefix=$TMP/private
if env -u DESTDIR cmake --install "$BUILD" --prefix "$prefix" >"$TMP/log" 2>&1; then
    check_wrapper "$prefix/bin/kelsplit" "$prefix/lib/vornex/bin/kelsplit" "$TMP"
else
    problem "cmake --install failed:"
    cat "$TMP/log"
fi

[ "$fail" = 0 ] && echo "install layout, catalogues, wrapper and profile script are right for /usr, /opt/kelsplit and $prefix"
exit $fail
