#!/bin/sh
# Profile-guided build of kelsplit (GCC), in three steps:
#   1. an instrumented kelsplit and the trace generator, built in
#      BUILD_DIR/generate (KELSPLIT_PGO=generate, no tests);
#   2. training: generated traces (a default one, one with 8000 to 10000 live
#      instances, one with 8 threads) split at the default limit, with -s 100
#      and with -nt, the way bench/run.sh runs kelsplit; the profiles go to
#      BUILD_DIR/profile, emptied first so that every run starts afresh;
#   3. BUILD_DIR configured with KELSPLIT_PGO=use on those profiles and built
#      (everything, the tests included, which then run against the optimised
#      library and binary).
#   scripts/build-pgo.sh [BUILD_DIR]          (default build-pgo)
# PGO_TRAINING_MB (default 60) sets the size of the default training trace;
# the other two are half as large. The traces and parts live in a temporary
# directory under TMPDIR that is removed at the end. Any failing step, a
# training run included, stops the script with a non-zero status.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${1:-build-pgo}
TRAINING_MB=${PGO_TRAINING_MB:-60}
JOBS=$(nproc 2>/dev/null || echo 2)

case $TRAINING_MB in
'' | *[!0-9]* | 0)
    echo "build-pgo: PGO_TRAINING_MB must be a whole number of megabytes above 0, not '$TRAINING_MB'" >&2
    exit 2
    ;;
esac

mkdir -p "$BUILD_DIR"
BUILD=$(cd "$BUILD_DIR" && pwd)
GENERATE="$BUILD/generate"
PROFILE="$BUILD/profile"

step() { echo "build-pgo: $* ($(date -u +%H:%M:%S))"; }

step "instrumented build in $GENERATE"
cmake -S "$ROOT" -B "$GENERATE" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELSPLIT_TESTS=OFF \
    -DKELSPLIT_BENCH=ON -DKELSPLIT_PGO=generate -DKELSPLIT_PGO_DIR="$PROFILE"
cmake --build "$GENERATE" -j "$JOBS"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelsplit-pgo.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
rm -rf "$PROFILE"
mkdir -p "$PROFILE"
export VORNEXDIR="$GENERATE/vornex"
export LC_ALL=C
unset LANG LANGUAGE

# train NAME SIZE RUNS [GENERATOR OPTIONS]: generates the trace NAME, then
# splits it once for each run in RUNS: default (the default limit), s100
# (-s 100), nt (-nt).
train() {
    name=$1 size=$2 runs=$3
    shift 3
    step "training trace $name ($size)"
    "$GENERATE/bench/kelsplit-gentrace" -o "$WORK" -n "$name" --size "$size" "$@"
    t="$WORK/$name"
    for run in $runs; do
        case $run in
        default) set -- ;;
        s100) set -- -s 100 ;;
        nt) set -- -nt ;;
        esac
        out="$WORK/parts"
        rm -rf "$out"
        mkdir "$out"
        status=0
        "$GENERATE/kelsplit" "$t.tcf" "$t"_*.tsf "$t.tdf" -p "$out/kel" "$@" \
            >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
        # The generated traces are clean: a diagnostic means the run went wrong.
        if [ "$status" -ne 0 ] || [ -s "$WORK/stderr" ]; then
            echo "build-pgo: kelsplit ($run) on the trace $name ended with status $status:" >&2
            head -20 "$WORK/stderr" >&2
            exit 1
        fi
        echo "   kelsplit ($run): $(ls "$out" | wc -l) parts"
    done
    rm -rf "$out" "$t".* "$t"_*
}

train default "${TRAINING_MB}M" "default s100 nt"
train threads "$((TRAINING_MB / 2 + 1))M" "default s100 nt" --threads 8 --switch-rate 50
# The start context of 10,000 instances does not fit in parts of 100 KB.
train live "$((TRAINING_MB / 2 + 1))M" "default nt" --min-alive 8000 --max-alive 10000

if ! ls "$PROFILE"/*.gcda >/dev/null 2>&1; then
    echo "build-pgo: training left no profile in $PROFILE" >&2
    exit 1
fi

step "optimised build in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELSPLIT_PGO=use \
    -DKELSPLIT_PGO_DIR="$PROFILE"
cmake --build "$BUILD" -j "$JOBS"
step "done: $BUILD/kelsplit (VORNEXDIR=$BUILD/vornex)"
