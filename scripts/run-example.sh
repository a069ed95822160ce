#!/bin/sh
# Runs the freshly built kelsplit on the bundled example: first measured
# against a limit above its size (left whole, "split not done"), then split
# into parts of 1 KB under <build>/example-parts.
set -e
BUILD_DIR=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD_DIR" && pwd)
OUT="$BUILD/example-parts"
EX="$ROOT/examples"
rm -rf "$OUT"
mkdir -p "$OUT"
export VORNEXDIR="$BUILD/vornex"

echo "== kelsplit -v -s 100000 (limit above the example's size)"
"$BUILD/kelsplit" -v -s 100000 "$EX/demo.tcf" "$EX/demo.tsf" "$EX/demo.tdf"

echo "== kelsplit -v -s 1 -p $OUT/kel -studio_log $OUT/run.log"
set +e
"$BUILD/kelsplit" -v -s 1 -p "$OUT/kel" -studio_log "$OUT/run.log" \
    "$EX/demo.tcf" "$EX/demo.tsf" "$EX/demo.tdf"
status=$?
set -e
echo "kelsplit exited with status $status"
ls -l "$OUT"
echo "== run log $OUT/run.log"
cat "$OUT/run.log" 2>/dev/null || true
exit $status
