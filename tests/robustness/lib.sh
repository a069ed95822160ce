# What the robustness scripts share; sourced by them, after `set -u`.

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }

# The arguments that every script takes first, KELSPLIT VORNEXDIR SOURCE_DIR,
# and the environment of its runs: the build's product tree, the C locale.
setup() {
    KELSPLIT=$(absolute "$1")
    VORNEXDIR=$(absolute "$2")
    SOURCE=$(absolute "$3")
    FIXTURES="$SOURCE/tests/robustness/fixtures"
    export VORNEXDIR LANG=C
    unset LC_ALL LANGUAGE LD_PRELOAD || true
}

failures=0
ran=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: $*"; }
pass() { echo "ok: $*"; ran=$((ran + 1)); }

# The summary line and the status: 1 on a failure, 77 when nothing could run.
finish() {
    echo "$1: $ran passed, $failures failed"
    [ "$failures" = 0 ] || exit 1
    [ "$ran" -gt 0 ] || exit 77
    exit 0
}

# A trace of $1 rounds of message, return and note: at -s 1 (1 KB) every
# part holds about 20 rounds. For the definitions of fixtures/faults.tsf.
trace() {
    awk -v n="$1" 'BEGIN {
        print "SF 1 1"; print "CS 1"; print "NI 1 1 \"main\""; print "NI 2 2 \"worker\""
        for (i = 0; i < n; i++)
            printf "ME 4 2\nMR\nNO \"note %d of the fault trace\"\nCI 1\n", i
    }'
}
