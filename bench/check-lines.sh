#!/bin/sh
# Checks of kelsplit-lines, run by CTest:
#   check-lines.sh LINES GENERATOR
# 1. The line source gives the lines and bytes of the line reader and of the
#    read-ahead, with and without threads and in small blocks (the trace spans
#    many blocks), and the same tokens whatever the threads and blocks.
# 2. Every line of the trace is counted.
# 3. A missing file ends with a message and a status.
set -u
lines=$1
gen=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/lines-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

"$gen" -o "$work" --size 3M --seed 5 || fail "generator failed"
trace="$work/bench.tdf"
# The totals without the time.
totals() { "$@" "$trace" | sed 's/ seconds=.*//'; }
plain=$(totals "$lines" --linereader) || fail "--linereader: status $?"
ahead=$(totals "$lines" --readahead) || fail "--readahead: status $?"
one=$(totals "$lines" -j 0) || fail "-j 0: status $?"
counts() { echo "$1" | sed 's/ tokens=.*//'; }
[ "$(counts "$ahead")" = "$(counts "$plain")" ] || fail "the read-ahead gives $ahead, the line reader $plain"
[ "$(counts "$one")" = "$(counts "$plain")" ] || fail "the line source gives $one, the line reader $plain"
for args in "-j 1" "-j 3" "-j 2 --block 777" "-j 0 --block 50"; do
    other=$(totals "$lines" $args) || fail "$args: status $?"
    [ "$other" = "$one" ] || fail "$args gives $other, -j 0 gives $one"
done
count=$(wc -l < "$trace")
echo "$plain" | grep -q "^lines=$count " || fail "counted $plain, the trace has $count lines"

"$lines" "$work/missing.tdf" > /dev/null 2> "$work/err" && fail "a missing trace accepted"
grep -q "can't read" "$work/err" || fail "no message for a missing trace"
echo "lines: $one, the same with threads and small blocks"
