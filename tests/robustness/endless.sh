#!/bin/sh
# A TCF file that never ends (/dev/zero, a pipe fed forever) or that is larger
# than the most a TCF file may hold (64 MiB) ends the run at once with its
# message and status 1, in bounded memory; a file of exactly 64 MiB is read.
#   endless.sh KELSPLIT VORNEXDIR SOURCE_DIR [RUNSTAT]
# RUNSTAT (bench/runstat.cpp) measures the peak memory; without it only the
# watchdog below holds the memory in check. Each run is watched: killed past
# $LIMIT_SECONDS or $KILL_KB of resident memory, so that a reader without
# bound fails this check instead of exhausting the machine.
set -u
absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
KELSPLIT=$(absolute "$1")
VORNEXDIR=$(absolute "$2")
SOURCE=$(absolute "$3")
RUNSTAT=${4:-}
[ -n "$RUNSTAT" ] && RUNSTAT=$(absolute "$RUNSTAT")
FIXTURES="$SOURCE/tests/robustness/fixtures"
export VORNEXDIR LANG=C
unset LC_ALL LANGUAGE || true

CAP=67108864
# A run that reads no more than the cap stays well below this (about 80 MB
# in a plain build); sanitizer builds take several times more.
PEAK_KB=$((1024 * 1024))
KILL_KB=$((2 * 1024 * 1024))
LIMIT_SECONDS=60

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelsplit-endless-XXXXXX")
FEEDER=""
cleanup() {
    [ -n "$FEEDER" ] && kill "$FEEDER" 2>/dev/null
    cd /
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

awk 'BEGIN {
    print "SF 1 1"; print "CS 1"; print "NI 1 1 \"main\""; print "NI 2 2 \"worker\""
    for (i = 0; i < 100; i++)
        printf "ME 4 2\nMR\nNO \"note %d of the endless trace\"\nCI 1\n", i
}' >"$WORK/trace.tdf"

# run NAME TCF: kelsplit in $WORK/NAME on the TCF file TCF, the fixture TSF
# and the trace, parts of 1 KB. Sets $status, $peak_kb (empty without
# RUNSTAT) and $killed (why the watchdog stopped it, or empty); standard
# output and error in $WORK/NAME.out and $WORK/NAME.err.
run() {
    dir="$WORK/$1"
    mkdir "$dir"
    rm -f "$WORK/pid" "$WORK/stat"
    set -- "$2" "$FIXTURES/faults.tsf" "$WORK/trace.tdf" -s 1 -p kel
    # The shell that writes its number becomes kelsplit: the watchdog
    # reads the memory of kelsplit itself.
    set -- sh -c 'echo $$ >"$0"; exec "$@"' "$WORK/pid" "$KELSPLIT" "$@"
    if [ -n "$RUNSTAT" ]; then
        (cd "$dir" && exec "$RUNSTAT" -o "$dir.out" -e "$dir.err" -- "$@") >"$WORK/stat" </dev/null &
    else
        (cd "$dir" && exec "$@") >"$dir.out" 2>"$dir.err" </dev/null &
    fi
    runner=$!
    killed=""
    ticks=0
    while kill -0 "$runner" 2>/dev/null; do
        pid=$(cat "$WORK/pid" 2>/dev/null)
        rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/${pid:-0}/status" 2>/dev/null)
        if [ -n "$rss" ] && [ "$rss" -gt "$KILL_KB" ]; then
            killed="resident memory above $KILL_KB KB"
        elif [ "$ticks" -ge $((LIMIT_SECONDS * 10)) ]; then
            killed="still running after $LIMIT_SECONDS s"
        fi
        if [ -n "$killed" ]; then
            kill -9 "$pid" 2>/dev/null
            break
        fi
        sleep 0.1
        ticks=$((ticks + 1))
    done
    wait "$runner"
    status=$?
    peak_kb=$(sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' "$WORK/stat" 2>/dev/null)
}

# refused WHAT NAME: the run named NAME ended with the size message for the
# TCF file $WORK/NAME.tcf, status 1, in bounded memory, before writing a part.
refused() {
    what=$1
    expected="$WORK/$2.tcf:file larger than $CAP bytes, the most a TCF file may hold
kelsplit:Error: can't read file \"$WORK/$2.tcf\""
    if [ -n "$killed" ]; then
        fail "$what: killed, $killed"
    elif [ "$status" != 1 ]; then
        fail "$what: status $status, not 1"; head -c 2000 "$WORK/$2.err"
    elif [ "$(cat "$WORK/$2.err")" != "$expected" ]; then
        fail "$what: standard error is not the size message:"; head -c 2000 "$WORK/$2.err"
    elif [ -n "$(ls "$WORK/$2")" ]; then
        fail "$what: files were written: $(ls "$WORK/$2")"
    elif [ -n "$peak_kb" ] && [ "$peak_kb" -gt "$PEAK_KB" ]; then
        fail "$what: peak memory $peak_kb KB, above $PEAK_KB KB"
    else
        pass "$what: size message, status 1, ${peak_kb:-unmeasured} KB at most"
    fi
}

# 1. /dev/zero as TCF file.
ln -s /dev/zero "$WORK/zero.tcf"
run zero "$WORK/zero.tcf"
refused "/dev/zero as TCF file" zero

# 2. A pipe fed with TCF entries forever; the feeder ends with the pipe.
mkfifo "$WORK/feed.tcf"
yes 'entry = 1;' >"$WORK/feed.tcf" 2>/dev/null &
FEEDER=$!
run feed "$WORK/feed.tcf"
refused "pipe fed forever as TCF file" feed
kill "$FEEDER" 2>/dev/null
wait "$FEEDER" 2>/dev/null
FEEDER=""

# 3. At the cap and one byte above it: a real configuration padded with
# blanks. At the cap the split is the one of the configuration unpadded.
run plain "$FIXTURES/faults.tcf"
if [ "$status" != 0 ] || [ -s "$WORK/plain.err" ] || [ ! -f "$WORK/plain/kel0002.tdf" ]; then
    fail "the run on the fixture ended with status $status:"; cat "$WORK/plain.err"
fi
for size in $CAP $((CAP + 1)); do
    name=pad$size
    padding=$((size - $(wc -c <"$FIXTURES/faults.tcf")))
    { cat "$FIXTURES/faults.tcf"; head -c "$padding" /dev/zero | tr '\0' ' '; } >"$WORK/$name.tcf"
    run "$name" "$WORK/$name.tcf"
    if [ "$size" = "$CAP" ]; then
        if [ -n "$killed" ]; then
            fail "TCF file of $size bytes: killed, $killed"
        elif [ "$status" != 0 ] || [ -s "$WORK/$name.err" ]; then
            fail "TCF file of $size bytes: status $status"; head -c 2000 "$WORK/$name.err"
        elif ! diff -r "$WORK/plain" "$WORK/$name" >/dev/null; then
            fail "TCF file of $size bytes: the parts differ from those of the unpadded file"
        else
            pass "TCF file of exactly $size bytes: read, the same parts as unpadded"
        fi
    else
        refused "TCF file of $size bytes" "$name"
    fi
    rm -f "$WORK/$name.tcf"
done

[ -n "$RUNSTAT" ] || echo "note: no kelsplit-runstat, the peak memory was not measured"
exit $((failures > 0))
