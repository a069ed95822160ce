#!/bin/sh
# Robustness checks of CI, after the normal build and tests:
#   1. every test again, on a build with AddressSanitizer and
#      UndefinedBehaviorSanitizer, where any report (memory error, leak,
#      undefined behaviour) fails the test that reached it;
#   2. every test again, on a build with ThreadSanitizer: the parts are
#      written by a thread of their own;
#   3. the profile-guided build (scripts/build-pgo.sh, on small training
#      traces) and every test on it;
#   4. every fuzz target for FUZZ_SECONDS seconds (default 60);
#   5. valgrind memcheck on the example split: no error, no definite leak.
#   scripts/ci-robustness.sh [FUZZ_SECONDS]
# Build directories: BUILD_DIR (normal build, default build; configured and
# built when missing), SANITIZE_BUILD_DIR (default build-sanitize),
# TSAN_BUILD_DIR (default build-tsan), PGO_BUILD_DIR (default build-pgo),
# FUZZ_BUILD_DIR (default build-fuzz).
set -eu
FUZZ_SECONDS=${1:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
JOBS=$(nproc 2>/dev/null || echo 2)
BUILD_DIR=${BUILD_DIR:-build}
SANITIZE_BUILD_DIR=${SANITIZE_BUILD_DIR:-build-sanitize}
TSAN_BUILD_DIR=${TSAN_BUILD_DIR:-build-tsan}
PGO_BUILD_DIR=${PGO_BUILD_DIR:-build-pgo}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SUPPRESSIONS="$ROOT/tests/robustness/sanitizer"

step() { echo "ci-robustness: $* ($(date -u +%H:%M:%S))"; }

# A test may point its standard error at a file of its own, where a
# sanitizer's report would end unseen: the reports go to files beside the
# build instead, and any report is shown and fails the step.
reports_dir() {
    rm -rf "$1/sanitizer-reports"
    mkdir -p "$1/sanitizer-reports"
    (cd "$1/sanitizer-reports" && pwd)
}
run_tests() {
    status=0
    ctest --test-dir "$1" --output-on-failure -j "$JOBS" || status=$?
    if [ -n "$(ls -A "$2")" ]; then
        for report in "$2"/*; do
            echo "ci-robustness: sanitizer report $report:"
            cat "$report"
        done
        [ "$status" != 0 ] || status=1
    fi
    return "$status"
}

sh scripts/install-deps.sh

# Reports are fatal everywhere, the build's own test discovery included.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

step "sanitizer build in $SANITIZE_BUILD_DIR"
cmake -S . -B "$SANITIZE_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELSPLIT_SANITIZE=ON
cmake --build "$SANITIZE_BUILD_DIR" -j "$JOBS"
step "every test on the sanitizer build"
REPORTS=$(reports_dir "$SANITIZE_BUILD_DIR")
ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$REPORTS/asan" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$REPORTS/ubsan" \
    run_tests "$SANITIZE_BUILD_DIR" "$REPORTS"

step "thread sanitizer build in $TSAN_BUILD_DIR"
cmake -S . -B "$TSAN_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELSPLIT_SANITIZE_THREAD=ON
cmake --build "$TSAN_BUILD_DIR" -j "$JOBS"
step "every test on the thread sanitizer build"
REPORTS=$(reports_dir "$TSAN_BUILD_DIR")
TSAN_OPTIONS="halt_on_error=1:exitcode=66:log_path=$REPORTS/tsan" run_tests "$TSAN_BUILD_DIR" "$REPORTS"

# Small training traces: what is checked here is that the build and its
# training still work and that the optimised program passes every test.
step "profile-guided build in $PGO_BUILD_DIR"
PGO_TRAINING_MB=8 sh scripts/build-pgo.sh "$PGO_BUILD_DIR"
step "every test on the profile-guided build"
ctest --test-dir "$PGO_BUILD_DIR" --output-on-failure -j "$JOBS"

step "fuzzers, $FUZZ_SECONDS s each"
sh scripts/run-fuzzers.sh "$FUZZ_SECONDS" "$FUZZ_BUILD_DIR"

step "valgrind memcheck on the example split"
if [ ! -x "$BUILD_DIR/kelsplit" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$BUILD_DIR" -j "$JOBS"
fi
BUILD=$(cd "$BUILD_DIR" && pwd)
OUT="$BUILD/valgrind-parts"
rm -rf "$OUT"
mkdir -p "$OUT"
status=0
VORNEXDIR="$BUILD/vornex" valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --show-leak-kinds=definite --track-origins=yes \
    --suppressions="$SUPPRESSIONS/valgrind.supp" --log-file="$BUILD/valgrind.log" \
    "$BUILD/kelsplit" -v examples/demo.tcf examples/demo.tsf examples/demo.tdf -s 1 -p "$OUT/kel" \
    >"$BUILD/valgrind.stdout" 2>"$BUILD/valgrind.stderr" || status=$?
if [ "$status" != 0 ]; then
    echo "ci-robustness: the example split under valgrind ended with status $status (99: memcheck found errors)"
    cat "$BUILD/valgrind.stderr" "$BUILD/valgrind.log"
    exit 1
fi
parts=$(ls "$OUT" | wc -l)
if [ "$parts" -lt 2 ]; then
    echo "ci-robustness: the example split wrote $parts part(s); a split into several was expected"
    exit 1
fi
grep -E 'ERROR SUMMARY|definitely lost' "$BUILD/valgrind.log" || true
step "done: sanitizer tests, thread sanitizer tests, profile-guided build, fuzzers and valgrind passed"
