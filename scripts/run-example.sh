#!/bin/sh
# Runs the freshly built kelsplit on the examples:
#  1. the hand-made demo (examples/), first measured against a limit above its
#     size (left whole, "split not done"), then split into parts of 1 KB under
#     <build>/example-parts (kel0001.tdf, ...; run log run.log);
#  2. a generated trace of a few megabytes (scripts/make-example-trace.sh, fixed
#     seed), split into parts of 1000 KB under <build>/example-parts
#     (example0001.tdf, ...; run log example.log).
# Exits with the first failing status, 0 when both splits succeed.
set -e
BUILD_DIR=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD_DIR" && pwd)
OUT="$BUILD/example-parts"
EX="$ROOT/examples"
GEN="$BUILD/example-trace"
rm -rf "$OUT"
mkdir -p "$OUT"
export VORNEXDIR="$BUILD/vornex"

# split_trace LIMIT NAME LOG INPUT...: parts $OUT/NAME0001.tdf, ..., run log $OUT/LOG
split_trace() {
    limit=$1 name=$2 log=$3
    shift 3
    echo "== kelsplit -v -s $limit -p $OUT/$name -studio_log $OUT/$log"
    set +e
    "$BUILD/kelsplit" -v -s "$limit" -p "$OUT/$name" -studio_log "$OUT/$log" "$@"
    status=$?
    set -e
    echo "kelsplit exited with status $status"
    ls -l "$OUT"/"$name"*.tdf 2>/dev/null || true
    echo "== run log $OUT/$log"
    cat "$OUT/$log" 2>/dev/null || true
    [ "$status" -eq 0 ] || exit "$status"
}

echo "== kelsplit -v -s 100000 (limit above the example's size)"
"$BUILD/kelsplit" -v -s 100000 "$EX/demo.tcf" "$EX/demo.tsf" "$EX/demo.tdf"

split_trace 1 kel run.log "$EX/demo.tcf" "$EX/demo.tsf" "$EX/demo.tdf"

echo "== generating the example trace"
sh "$ROOT/scripts/make-example-trace.sh" "$BUILD"
split_trace 1000 example example.log \
    "$GEN/example.tcf" "$GEN/example_1.tsf" "$GEN/example_2.tsf" "$GEN/example.tdf"
