#!/bin/sh
# Checks of the yardstick kelsplit-floor, run by CTest:
#   check-floor.sh FLOOR GENERATOR
# 1. Reading the records on several threads gives the parts of one thread, byte
#    for byte (the trace spans several 1 MB blocks).
# 2. Every line of the trace is counted and copied: the parts hold the trace's
#    bytes plus the heads, and the first part is the start of the trace.
# 3. Bad arguments and a missing file end with a message and a status.
set -u
floor=$1
gen=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/floor-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

"$gen" -o "$work" --size 3M --seed 3 || fail "generator failed"
trace="$work/bench.tdf"
mkdir "$work/one" "$work/many"
"$floor" "$trace" "$work/one/p" 200 > "$work/one.out" || fail "one thread: status $?"
"$floor" -j 3 "$trace" "$work/many/p" 200 > "$work/many.out" || fail "-j 3: status $?"
cmp -s "$work/one.out" "$work/many.out" || fail "-j 3 reports other totals than one thread"
for part in "$work"/one/*; do
    cmp -s "$part" "$work/many/${part##*/}" || fail "-j 3 wrote another ${part##*/}"
done
[ "$(ls "$work/one" | wc -l)" -eq "$(ls "$work/many" | wc -l)" ] || fail "-j 3 wrote other parts"

lines=$(wc -l < "$trace")
grep -q "lines=$lines " "$work/one.out" || fail "counted $(cat "$work/one.out"), the trace has $lines lines"
parts=$(ls "$work/one" | wc -l)
[ "$parts" -ge 10 ] || fail "a 3M trace at 200 KB gave $parts parts"
first=$(wc -c < "$work/one/p0001.tdf")
head -c "$first" "$trace" | cmp -s - "$work/one/p0001.tdf" || fail "the first part is not the start of the trace"
total=$(cat "$work"/one/* | wc -c)
[ "$total" -gt "$(wc -c < "$trace")" ] || fail "the parts hold $total bytes, fewer than the trace"

"$floor" > /dev/null 2>&1 && fail "no arguments accepted"
"$floor" -j 0 "$trace" "$work/x" > /dev/null 2>&1 && fail "-j 0 accepted"
"$floor" "$work/missing.tdf" "$work/x" > /dev/null 2> "$work/err" && fail "a missing trace accepted"
grep -q "can't open" "$work/err" || fail "no message for a missing trace"
echo "floor: $parts parts, same with -j 3"
