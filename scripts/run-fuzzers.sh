#!/bin/sh
# Builds the fuzz targets (fuzz/, clang with libFuzzer and the sanitizers) and
# runs each of them for the given number of seconds.
#   scripts/run-fuzzers.sh [SECONDS [BUILD_DIR]]     (defaults: 60, build-fuzz)
# FUZZ_TARGETS="tcf options" limits the run to those targets.
# FUZZ_FORK=N runs N fuzzing processes per target (libFuzzer's -fork), which
# go on after a finding, so that one run can collect several.
# Each target starts from its seeds (fuzz/corpus/<target>) and the inputs it
# found before (BUILD_DIR/corpus/<target>); an input that breaks it is saved as
# BUILD_DIR/findings/<target>-crash-* (or -timeout-, -leak-, -oom-), and the
# script fails. Such an input belongs under tests/robustness/findings/<target>/,
# where CTest replays it.
set -eu
SECONDS_EACH=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${2:-$ROOT/build-fuzz}
mkdir -p "$BUILD_DIR"
BUILD=$(cd "$BUILD_DIR" && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
CXX_FOR_FUZZ=${CXX_FOR_FUZZ:-clang++}

cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_CXX_COMPILER="$CXX_FOR_FUZZ" >"$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j "$JOBS" >"$BUILD/build.log" 2>&1 || { cat "$BUILD/build.log"; exit 1; }

targets=${FUZZ_TARGETS:-$(cd "$ROOT/fuzz/targets" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
mkdir -p "$BUILD/findings"
failed=""
summary=""
for target in $targets; do
    corpus="$BUILD/corpus/$target"
    mkdir -p "$corpus"
    # Dictionaries: fuzz/dict/<target>.dict; the trace targets share one.
    dict=""
    case $target in tsf | split | split_diff | lines) dictfile="$ROOT/fuzz/dict/trace.dict" ;; *) dictfile="$ROOT/fuzz/dict/$target.dict" ;; esac
    if [ -f "$dictfile" ]; then dict="-dict=$dictfile"; fi
    log="$BUILD/$target.log"
    echo "run-fuzzers: $target for $SECONDS_EACH s"
    fork=""
    if [ -n "${FUZZ_FORK:-}" ]; then fork="-fork=$FUZZ_FORK -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1"; fi
    findings_before=$(ls "$BUILD/findings" | grep -c "^$target-" || true)
    status=0
    # -close_fd_mask=3 keeps the program's own messages out of the log (the
    # harness checks them itself); libFuzzer and sanitizer reports stay.
    # Standard input is closed so that no input can wait on a terminal.
    "$BUILD/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2560 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$BUILD/findings/$target-" \
        $fork $dict "$corpus" "$ROOT/fuzz/corpus/$target" </dev/null >"$log" 2>&1 || status=$?
    # The forked run ends well whatever it found: its findings tell.
    findings_after=$(ls "$BUILD/findings" | grep -c "^$target-" || true)
    if [ "$status" = 0 ] && [ "$findings_after" != "$findings_before" ]; then status=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # A forked run prints no final statistics; its last status line counts.
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
    line="$target: ${runs:-?} executions in $SECONDS_EACH s, status $status"
    echo "run-fuzzers: $line"
    summary="$summary$line
"
    if [ "$status" != 0 ]; then
        failed="$failed $target"
        echo "run-fuzzers: $target FAILED; the end of its log ($log):"
        tail -n 60 "$log"
    fi
done
printf 'run-fuzzers: summary\n%s' "$summary"
if [ -n "$failed" ]; then
    echo "run-fuzzers: failing targets:$failed; inputs in $BUILD/findings/"
    ls -l "$BUILD/findings/"
    exit 1
fi
