#!/bin/sh
# Splits the bundled example trace with the freshly built kelsplit.
set -e
BUILD_DIR=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$BUILD_DIR" && pwd)
OUT="$BUILD/example-parts"
rm -rf "$OUT"
mkdir -p "$OUT"
export VORNEXDIR="$BUILD/vornex"
set +e
"$BUILD/kelsplit" -v "$ROOT/examples/demo.tcf" "$ROOT/examples/demo.tsf" "$ROOT/examples/demo.tdf" \
    -s 1 -p "$OUT/kel"
status=$?
set -e
echo "kelsplit exited with status $status"
ls -l "$OUT"
exit $status
