#!/bin/sh
# Runs while they run: a signal in the middle of a split (SIGINT, SIGTERM,
# SIGHUP, two signals, -remove_last) or while the definition files are read,
# a standard output that goes away in the middle of a split, and a second run
# on the prefix of a run in progress.
#
# A run is held in the middle of its split without any timing: its standard
# output (-vw) is a FIFO that this script keeps open without reading it, and
# its part names are long, so that the "Writting:" lines of all its parts are
# more than a pipe holds. Such a run cannot end before the script reads its
# output: whatever the script does once the first part is on disk (a signal,
# closing the output, a second run) happens while the run is splitting.
#   running.sh KELSPLIT VORNEXDIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib.sh"
setup "$@"
TCF="$FIXTURES/faults.tcf"
TSF="$FIXTURES/faults.tsf"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelsplit-running-XXXXXX")
STARTED=""
cleanup() {
    for p in $STARTED; do kill -KILL "$p" 2>/dev/null; done
    cd /
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A job started in the background by a script starts with SIGINT ignored,
# and the program leaves an ignored signal ignored: the runs get the default
# dispositions back.
if env --default-signal=INT true 2>/dev/null; then
    DEFAULTS="env --default-signal=INT,TERM,HUP"
else
    DEFAULTS=""
fi

# About 1200 parts of 1 KB, with names of 208 characters: their "Writting:"
# lines (about 265 KB) are more than a pipe holds (64 KB).
TRACE="$WORK/trace.tdf"
trace 24000 >"$TRACE"
SMALL="$WORK/small.tdf"
trace 100 >"$SMALL"
P=$(printf '%0200d' 0 | tr 0 p)
REFERENCE="$WORK/reference"
mkdir "$REFERENCE"
(cd "$REFERENCE" && exec "$KELSPLIT" "$TCF" "$TSF" "$TRACE" -s 1 -p "$P") >/dev/null 2>&1 </dev/null
reference_parts=$(ls "$REFERENCE" | grep -c '\.tdf$')
if [ "$reference_parts" -lt 1000 ]; then
    echo "FAIL: the run without a signal wrote $reference_parts parts, not about 1200"
    exit 1
fi

part() { printf '%s%04d.tdf' "$P" "$1"; }

# hold DIR ARGS...: starts the split of the trace in DIR with -s 1 -vw, the
# long prefix and ARGS, its standard output held in the FIFO DIR.fifo, and
# returns once its first part is there (or, as -remove_last may have removed
# it already, its run log); sets $pid.
hold() {
    dir=$1
    shift
    mkdir "$dir"
    mkfifo "$dir.fifo"
    exec 3<>"$dir.fifo"
    (cd "$dir" && exec $DEFAULTS "$KELSPLIT" "$TCF" "$TSF" "$TRACE" -s 1 -vw -p "$P" "$@") \
        >"$dir.fifo" 2>"$dir.err" 3<&- </dev/null &
    pid=$!
    STARTED="$STARTED $pid"
    tries=0
    while [ ! -e "$dir/$(part 1)" ] && [ ! -e "$dir/run.log" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 6000 ] || { echo "  no first part after a minute"; return 1; }
        sleep 0.01
    done
}

# release DIR: lets the held output through into DIR.out and waits for the
# run; sets $status.
release() {
    exec 4<"$1.fifo"
    cat <&4 >"$1.out" 3<&- 4<&- &
    reader=$!
    exec 3<&- 4<&-
    wait "$pid"
    status=$?
    wait "$reader"
}

# stopped_cleanly DIR N ONLY_LAST OUTPUT: the run in DIR stopped after part N,
# in the middle of the trace. Its run log names parts 1 to N, and so does its
# standard output when OUTPUT is "yes"; the parts on disk are 1 to N (only
# N when ONLY_LAST is "yes"), nothing else is left (no lock file); the parts
# before N are those of the run without a signal, and part N is a beginning
# of its own, up to the end of a line.
stopped_cleanly() {
    dir=$1 last=$2 only_last=$3 output=$4
    if [ -z "$last" ] || [ "$last" -lt 1 ] || [ "$last" -ge "$reference_parts" ]; then
        echo "  stopped after part ${last:-?} of $reference_parts"
        return 1
    fi
    : >"$dir.log-expected"
    : >"$dir.out-expected"
    : >"$dir.files-expected"
    k=1
    while [ "$k" -le "$last" ]; do
        echo "TDF $(part "$k")" >>"$dir.log-expected"
        echo "Writting: \"$(part "$k")\"" >>"$dir.out-expected"
        if [ "$only_last" != yes ] || [ "$k" = "$last" ]; then
            part "$k" >>"$dir.files-expected"
            echo >>"$dir.files-expected"
        fi
        k=$((k + 1))
    done
    echo run.log >>"$dir.files-expected"
    cmp -s "$dir/run.log" "$dir.log-expected" || { echo "  the run log does not name parts 1 to $last"; return 1; }
    if [ "$output" = yes ] && ! cmp -s "$dir.out" "$dir.out-expected"; then
        echo "  standard output does not name parts 1 to $last"
        return 1
    fi
    ls "$dir" | sort | cmp -s - "$dir.files-expected" ||
        { echo "  the files on disk are not parts 1 to $last and the run log:"; ls "$dir" | grep -v "^$P" ; return 1; }
    k=1
    while [ "$k" -lt "$last" ]; do
        if [ "$only_last" != yes ] && ! cmp -s "$dir/$(part "$k")" "$REFERENCE/$(part "$k")"; then
            echo "  part $k differs from the run without a signal"
            return 1
        fi
        k=$((k + 1))
    done
    name=$(part "$last")
    size=$(wc -c <"$dir/$name")
    if [ "$size" -eq 0 ] || ! cmp -s -n "$size" "$dir/$name" "$REFERENCE/$name" ||
        [ "$(tail -c 1 "$dir/$name" | od -An -c | tr -d ' ')" != '\n' ]; then
        echo "  part $last is not a beginning of its own up to the end of a line"
        return 1
    fi
}

# 1. A signal in the middle of a split: the part in hand is closed after the
# line being written, the run log names exactly the parts on disk, one line
# says after which part the split stopped, and the status is 128 + the
# signal number. A second signal changes nothing (which of two signals sent
# at once counts is up to the system); with -remove_last the last part stays.
#   interrupted WHAT NUMBERS SIGNALS ARGS...
interrupted() {
    what=$1 numbers=$2 signals=$3
    shift 3
    case " $signals " in
    *" INT "*) [ -n "$DEFAULTS" ] || { skip "$what: no env --default-signal to undo an ignored SIGINT"; return; } ;;
    esac
    dir="$WORK/signal-$what"
    hold "$dir" -studio_log run.log "$@" || { fail "$what: the run did not start"; return; }
    for s in $signals; do
        kill -s "$s" "$pid"
    done
    release "$dir"
    last=$(sed -n 's/^Error: split interrupted after part \([0-9]*\)\.$/\1/p' "$dir.err")
    others=$(grep -v -c -e '^Error: split interrupted after part' -e ':removed [0-9]*\[[0-9]*\] bytes (-remove_last)$' "$dir.err")
    only_last=no
    case " $* " in *" -remove_last "*) only_last=yes ;; esac
    expected=""
    for n in $numbers; do
        [ "$status" = $((128 + n)) ] && expected=$status
    done
    if [ -z "$expected" ]; then
        fail "$what: status $status, not 128 + one of $numbers"; cat "$dir.err"
    elif [ -z "$last" ] || [ "$others" != 0 ] || [ "$(tail -n 1 "$dir.err" | grep -c interrupted)" != 1 ]; then
        fail "$what: standard error does not end with the one line of the interrupt:"; tail -n 3 "$dir.err"
    elif ! stopped_cleanly "$dir" "$last" "$only_last" yes; then
        fail "$what: the run did not stop cleanly"
    else
        pass "$what: status $status, stopped after part $last of $reference_parts, log and parts agree"
    fi
}
interrupted SIGINT 2 INT
interrupted SIGTERM 15 TERM
interrupted SIGHUP 1 HUP
interrupted "second-signal" "2 15" "INT TERM"
interrupted "remove-last" 15 TERM -remove_last

# 2. A signal while the definition files are read (a FIFO that brings
# nothing): nothing is written yet, so the line and the status only; the
# progress lines printed so far are not lost.
EARLY="$WORK/early"
mkdir "$EARLY"
mkfifo "$EARLY/defs.tsf"
(cd "$EARLY" && exec $DEFAULTS "$KELSPLIT" "$TCF" defs.tsf "$TRACE" -s 1 -v -studio_log run.log) \
    >"$EARLY.out" 2>"$EARLY.err" </dev/null &
pid=$!
STARTED="$STARTED $pid"
# Opening the FIFO waits for the run to open it: then it is reading it.
exec 5>"$EARLY/defs.tsf"
kill -s HUP "$pid"
wait "$pid"
status=$?
exec 5>&-
printf 'reading "%s" ...\nreading "defs.tsf" ...\n' "$TCF" >"$EARLY.out-expected"
if [ "$status" != 129 ]; then
    fail "signal while a TSF file is read: status $status, not 129"; cat "$EARLY.err"
elif [ "$(cat "$EARLY.err")" != "Error: split interrupted before the first part." ]; then
    fail "signal while a TSF file is read: standard error is not the line alone:"; cat "$EARLY.err"
elif ! cmp -s "$EARLY.out" "$EARLY.out-expected"; then
    fail "signal while a TSF file is read: progress lines lost:"; cat "$EARLY.out"
elif [ "$(ls "$EARLY")" != defs.tsf ]; then
    fail "signal while a TSF file is read: files written:"; ls "$EARLY"
else
    pass "signal while a TSF file is read: the line alone, status 129, nothing written"
fi

# 3. Standard output closed in the middle of a split (a pipe whose reader
# went away, as with "| head -1"): reported, status 1, the part in hand
# closed after its line, as for a failed part.
CLOSED="$WORK/closed"
if hold "$CLOSED" -studio_log run.log; then
    exec 3<&-
    wait "$pid"
    status=$?
    last=$(grep -c . "$CLOSED/run.log")
    if [ "$status" != 1 ]; then
        fail "standard output closed: status $status, not 1"; cat "$CLOSED.err"
    elif [ "$(cat "$CLOSED.err")" != "Error: can't write standard output." ]; then
        fail "standard output closed: standard error is not the message alone:"; cat "$CLOSED.err"
    elif ! stopped_cleanly "$CLOSED" "$last" no no; then
        fail "standard output closed: the run did not stop cleanly"
    else
        pass "standard output closed: the message, status 1, stopped after part $last"
    fi
else
    fail "standard output closed: the run did not start"
fi

# 4. One run per prefix. While a run is splitting, a second one on its prefix
# (on another trace, whose parts would differ) ends at once with the message
# and status 1, writing nothing; one on another prefix in the same directory
# is not held up. The first run ends as if alone, and leaves no lock file.
LOCKED="$WORK/locked"
if hold "$LOCKED"; then
    (cd "$LOCKED" && exec "$KELSPLIT" "$TCF" "$TSF" "$SMALL" -s 1 -p "$P" -studio_log second.log) \
        >"$LOCKED.second" 2>&1 </dev/null
    second=$?
    (cd "$LOCKED" && exec "$KELSPLIT" "$TCF" "$TSF" "$SMALL" -s 1 -p other) >"$LOCKED.third" 2>&1 </dev/null
    third=$?
    other_parts=$(ls "$LOCKED" | grep -c '^other[0-9]*\.tdf$')
    release "$LOCKED"
    rm -f "$LOCKED"/other*.tdf
    if [ "$second" != 1 ] || [ "$(cat "$LOCKED.second")" != "Error: another run is writing the parts of prefix \"$P\"." ]; then
        fail "second run on the prefix: status $second:"; cat "$LOCKED.second"
    elif [ "$third" != 0 ] || [ "$other_parts" -lt 2 ]; then
        fail "run on another prefix beside it: status $third, $other_parts parts"; cat "$LOCKED.third"
    elif [ "$status" != 0 ]; then
        fail "first run on the prefix: status $status"; cat "$LOCKED.err"
    elif ! diff -r -q "$REFERENCE" "$LOCKED" >/dev/null; then
        fail "first run on the prefix: its parts are not those of a run alone (or a file is left)"
    else
        pass "second run on the prefix refused, another prefix beside it not held up, the first run whole"
    fi
else
    fail "second run on the prefix: the first run did not start"
fi

# The lock held by another program (flock of util-linux) on <prefix>.lock;
# a dump left whole writes no part and takes no lock.
if command -v flock >/dev/null 2>&1; then
    FLOCKED="$WORK/flocked"
    mkdir "$FLOCKED"
    (cd "$FLOCKED" && exec flock kel.lock "$KELSPLIT" "$TCF" "$TSF" "$SMALL" -s 1) >"$FLOCKED.out" 2>&1 </dev/null
    held=$?
    (cd "$FLOCKED" && exec flock kel.lock "$KELSPLIT" "$TCF" "$TSF" "$SMALL" -s 1000) >"$FLOCKED.whole" 2>&1 </dev/null
    whole=$?
    if [ "$held" != 1 ] || [ "$(cat "$FLOCKED.out")" != 'Error: another run is writing the parts of prefix "kel".' ]; then
        fail "lock held by flock: status $held:"; cat "$FLOCKED.out"
    elif [ "$(ls "$FLOCKED")" != kel.lock ]; then
        fail "lock held by flock: files written:"; ls "$FLOCKED"
    elif [ "$whole" != 0 ] || [ -s "$FLOCKED.whole" ]; then
        fail "lock held by flock, dump left whole: status $whole:"; cat "$FLOCKED.whole"
    else
        pass "lock held by flock: refused, nothing written; a dump left whole is not held up"
    fi
else
    skip "lock held by another program: no flock"
fi

finish running
