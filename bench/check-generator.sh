#!/bin/sh
# Checks of the benchmark trace generator, run by CTest:
#   check-generator.sh GENERATOR KELSPLIT
# 1. The same seed gives the same files, byte for byte; another seed another trace.
# 2. The files of a small trace are read by kelsplit without any error or warning,
#    split into several parts, and every part reads back without one.
set -u
gen=$1
kelsplit=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/gentrace-check.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/a" "$work/b" "$work/c"
opts="--size 300K --max-alive 300 --min-alive 50 --threads 3 --blocks 4 --tsf-files 2"
"$gen" -o "$work/a" $opts --seed 7 || fail "generator failed"
"$gen" -o "$work/b" $opts --seed 7 || fail "generator failed on the second run"
"$gen" -o "$work/c" $opts --seed 8 || fail "generator failed with another seed"

for f in bench.tcf bench_1.tsf bench_2.tsf bench.tdf; do
    [ -s "$work/a/$f" ] || fail "$f missing or empty"
    cmp -s "$work/a/$f" "$work/b/$f" || fail "$f differs between two runs with the same seed"
done
cmp -s "$work/a/bench.tdf" "$work/c/bench.tdf" && fail "seeds 7 and 8 gave the same trace"
size=$(wc -c < "$work/a/bench.tdf")
[ "$size" -ge 307200 ] || fail "trace of $size bytes is smaller than the 300K asked for"
[ "$size" -le 409600 ] || fail "trace of $size bytes is far larger than the 300K asked for"
echo "generator: deterministic, $size bytes"

# kelsplit reports problems in its input files as FILE:LINE:COLUMN:message;
# none may name one of the generated files. The trace is also given a second
# time as a definition file: the definition reader reads trace records with
# the same parser, so every record of it is read even where the split stops
# early.
cd "$work/a" || exit 1
cp bench.tdf records.tsf
mkdir parts
"$kelsplit" bench.tcf bench_1.tsf bench_2.tsf records.tsf bench.tdf -s 40 -p parts/kel > stdout 2> stderr
code=$?
if grep -E '^(bench(\.tcf|_[0-9]+\.tsf|\.tdf)|records\.tsf):' stderr > diagnostics; then
    head -20 diagnostics >&2
    fail "kelsplit reports problems in the generated files"
fi
[ "$code" -eq 0 ] || { cat stderr >&2; fail "kelsplit ended with status $code"; }
[ -s stderr ] && { cat stderr >&2; fail "kelsplit printed messages"; }
nparts=$(ls parts | wc -l)
[ "$nparts" -ge 3 ] || fail "a 300K trace at -s 40 gave $nparts parts"

# Every part is a trace of its own: its records read without a diagnostic.
# The limit of 1 KB makes kelsplit read the definition files at all (a file
# under the limit is left whole before anything is read); how that split
# ends does not matter here.
mkdir again
for part in parts/*.tdf; do
    cp "$part" part.tsf
    "$kelsplit" bench.tcf bench_1.tsf bench_2.tsf part.tsf "$part" -s 1 -p again/kel > /dev/null 2> stderr
    if grep -E '^part\.tsf:' stderr > diagnostics; then
        head -20 diagnostics >&2
        fail "$part does not read back cleanly"
    fi
done
echo "kelsplit: $nparts parts, no diagnostics about the generated files or the parts"
