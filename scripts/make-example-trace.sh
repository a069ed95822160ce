#!/bin/sh
# Generates the larger example trace that `make run` splits: a TCF file, two
# TSF files and a TDF dump of a few megabytes, written by the benchmark
# generator into <build>/example-trace (never into the source tree, so it is
# not committed). The seed is fixed, so the trace and its parts are the same
# on every machine and every run.
#
#   sh scripts/make-example-trace.sh [BUILD_DIR [SIZE [SEED]]]
#
# SIZE is in bytes or with K, M, G (default 4M); SEED defaults to 1.
set -e
BUILD_DIR=${1:-build}
SIZE=${2:-4M}
SEED=${3:-1}
BUILD=$(cd "$BUILD_DIR" && pwd)
GEN="$BUILD/bench/kelsplit-gentrace"
OUT="$BUILD/example-trace"

if [ ! -x "$GEN" ]; then
    echo "make-example-trace: $GEN is missing; build with -DKELSPLIT_BENCH=ON (the default)" >&2
    exit 1
fi

rm -rf "$OUT"
mkdir -p "$OUT"
"$GEN" -o "$OUT" -n example --size "$SIZE" --seed "$SEED"
echo "example trace: $OUT/example.tcf $OUT/example_1.tsf $OUT/example_2.tsf $OUT/example.tdf" \
     "($(wc -c < "$OUT/example.tdf") bytes, seed $SEED)"
