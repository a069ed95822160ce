#!/bin/sh
# Faults of the environment, end to end, where a case folder cannot set them
# up: a file system that fills up under the part files, a run log that can no
# longer be opened, or no longer written, in the middle of a run, input files
# without read permission, a standard output on a full device, and part files
# or a run log that are links to an input. Every fault must end the run with
# its message and status 1, and every part written before it must still be on
# disk, byte for byte as a run without the fault writes it.
#   faults.sh KELSPLIT VORNEXDIR SOURCE_DIR FAILOPEN_LIBRARY
# Checks that need root (mounting a small tmpfs) or a user without root
# (permissions) say why they are skipped; exit 77 when nothing could run.
set -u
. "$(dirname "$0")/lib.sh"
setup "$@"
FAILOPEN=$(absolute "$4")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelsplit-faults-XXXXXX")
MOUNTS=""
cleanup() {
    cd /
    for m in $MOUNTS; do umount "$m" 2>/dev/null; done
    chmod -R u+rwx "$WORK" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Runs kelsplit in directory $1 with the remaining arguments after the inputs;
# sets $status, and leaves standard output and error in $1.out (or the file
# that $STDOUT names) and $1.err.
split_in() {
    dir=$1
    shift
    (cd "$dir" && exec "$KELSPLIT" "$FIXTURES/faults.tcf" "$FIXTURES/faults.tsf" "$TRACE" "$@") \
        >"${STDOUT:-$dir.out}" 2>"$dir.err" </dev/null
    status=$?
}

# Every part before number $2 in directory $1 equals the reference part; part
# $2, if there, is a beginning of the reference part; no part comes after it.
parts_kept() {
    dir=$1
    last=$2
    n=1
    while [ "$n" -lt "$last" ]; do
        name=$(printf 'kel%04d.tdf' "$n")
        cmp -s "$dir/$name" "$REFERENCE/$name" || { echo "  $name differs from the run without fault"; return 1; }
        n=$((n + 1))
    done
    name=$(printf 'kel%04d.tdf' "$last")
    if [ -f "$dir/$name" ]; then
        size=$(wc -c <"$dir/$name")
        cmp -s -n "$size" "$dir/$name" "$REFERENCE/$name" ||
            { echo "  $name is not what the run without fault began to write"; return 1; }
    fi
    next=$(printf 'kel%04d.tdf' $((last + 1)))
    [ ! -e "$dir/$next" ] || { echo "  $next was written after the fault"; return 1; }
}

# The number of the part that a message "...kel<NNNN>.tdf..." names.
part_number() { sed -n 's/.*kel\([0-9][0-9][0-9][0-9]\)\.tdf.*/\1/p' "$1" | head -n 1 | sed 's/^0*//'; }

mount_tmpfs() {
    [ "$(id -u)" = 0 ] || return 1
    mkdir -p "$1" && mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
    MOUNTS="$1 $MOUNTS"
}

TRACE="$WORK/trace.tdf"
trace 300 >"$TRACE"
REFERENCE="$WORK/reference"
mkdir "$REFERENCE"
split_in "$REFERENCE" -s 1 -p kel
reference_parts=$(ls "$REFERENCE" | grep -c '^kel[0-9]*\.tdf$')
if [ "$status" != 0 ] || [ "$reference_parts" -lt 6 ]; then
    echo "FAIL: the run without fault ended with status $status and $reference_parts parts:"
    cat "$REFERENCE.err"
    exit 1
fi

# 1. The file system of the parts fills up: two pages hold two parts.
FULL="$WORK/full"
if mount_tmpfs "$FULL" size=8k; then
    split_in "$FULL" -s 1 -p kel
    k=$(part_number "$FULL.err")
    expected=$(printf 'Error: can'"'"'t write file "kel%04d.tdf".' "${k:-0}")
    if [ "$status" != 1 ]; then
        fail "full file system: status $status, not 1"
    elif [ -z "$k" ] || [ "$(cat "$FULL.err")" != "$expected" ]; then
        fail "full file system: standard error is not the write error:"; cat "$FULL.err"
    elif [ "$k" -lt 2 ]; then
        fail "full file system: the error came at part $k, before anything fitted"
    elif ! parts_kept "$FULL" "$k"; then
        fail "full file system: the parts written before the error are not kept"
    else
        pass "full file system: \"$expected\", status 1, parts 1 to $((k - 1)) kept whole"
    fi
else
    skip "full file system: needs root and a tmpfs mount"
fi

# 2. The run log cannot be opened any more when the third part begins.
LOGOPEN="$WORK/logopen"
mkdir "$LOGOPEN"
status=0
(cd "$LOGOPEN" && LD_PRELOAD="$FAILOPEN" KELSPLIT_FAIL_OPEN=run.log KELSPLIT_FAIL_OPEN_AFTER=2 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    exec "$KELSPLIT" "$FIXTURES/faults.tcf" "$FIXTURES/faults.tsf" "$TRACE" -s 1 -p kel \
    -studio_log run.log) >"$LOGOPEN.out" 2>"$LOGOPEN.err" </dev/null || status=$?
if [ "$status" != 1 ]; then
    fail "run log unopenable mid-run: status $status, not 1"; cat "$LOGOPEN.err"
elif [ "$(cat "$LOGOPEN.err")" != 'Error: can'"'"'t open log file "run.log"' ]; then
    fail "run log unopenable mid-run: standard error is not the open error:"; cat "$LOGOPEN.err"
elif [ "$(cat "$LOGOPEN/run.log")" != "$(printf 'TDF kel0001.tdf\nTDF kel0002.tdf')" ]; then
    fail "run log unopenable mid-run: the log lost its first lines:"; cat "$LOGOPEN/run.log"
elif ! parts_kept "$LOGOPEN" 3; then
    fail "run log unopenable mid-run: the parts written before the error are not kept"
else
    pass "run log unopenable mid-run: open error, status 1, log and parts 1 and 2 kept"
fi

# 3. The file system of the run log fills up after some dozens of lines.
LOGFULL="$WORK/logfull"
if mount_tmpfs "$LOGFULL.fs" size=4k; then
    mkdir "$LOGFULL"
    saved_trace=$TRACE
    TRACE="$WORK/long.tdf"
    trace 3000 >"$TRACE"
    # Long part names make long log lines: the page fills after about 70.
    split_in "$LOGFULL" -s 1 -p "$LOGFULL/kel" -studio_log "$LOGFULL.fs/run.log"
    # The line of the part whose start failed may be there in part.
    lines=$(tr -cd '\n' <"$LOGFULL.fs/run.log" | wc -c)
    k=$((lines + 1))
    if [ "$status" != 1 ]; then
        fail "run log on a full file system: status $status, not 1"
    elif [ "$(cat "$LOGFULL.err")" != "Error: can't write file \"$LOGFULL.fs/run.log\"." ]; then
        fail "run log on a full file system: standard error is not the write error:"; cat "$LOGFULL.err"
    elif [ "$lines" -lt 10 ]; then
        fail "run log on a full file system: only $lines lines reached the log"
    else
        REFERENCE_SAVED=$REFERENCE
        REFERENCE="$WORK/long-reference"
        mkdir "$REFERENCE"
        split_in "$REFERENCE" -s 1 -p kel
        if ! parts_kept "$LOGFULL" "$k"; then
            fail "run log on a full file system: the parts written before the error are not kept"
        else
            pass "run log on a full file system: write error after $lines lines, status 1, parts kept"
        fi
        REFERENCE=$REFERENCE_SAVED
    fi
    TRACE=$saved_trace
else
    skip "run log on a full file system: needs root and a tmpfs mount"
fi

# 4. A part that cannot be written (a link to /dev/full) while the next part
# is already being filled: the run stops at that part as if its write had
# been waited for. No message of a later line comes before the write error
# (the trace has a faulty record early in the next part), no later part is
# created, and -v names no later part.
if [ -c /dev/full ] && [ -w /dev/full ]; then
    # The round that opens part 3 in the run without fault.
    first=$(sed -n 's/^NO "note \([0-9]*\) of the fault trace"$/\1/p' "$REFERENCE/kel0003.tdf" | head -n 1)
    saved_trace=$TRACE
    TRACE="$WORK/late-error.tdf"
    trace 300 | awk -v at=$(( ${first:-40} + 1 )) '{ print } /^NO "note / { if (++n == at) print "DI 99" }' >"$TRACE"
    for verbose in "" -v; do
        FULLPART="$WORK/fullpart$verbose"
        mkdir "$FULLPART"
        ln -s /dev/full "$FULLPART/kel0002.tdf"
        split_in "$FULLPART" -s 1 -p kel $verbose
        what="part on a full device${verbose:+ with $verbose}"
        if [ "$status" != 1 ]; then
            fail "$what: status $status, not 1"; cat "$FULLPART.err"
        elif [ "$(cat "$FULLPART.err")" != 'Error: can'"'"'t write file "kel0002.tdf".' ]; then
            fail "$what: standard error is not the write error alone:"; cat "$FULLPART.err"
        elif ! cmp -s "$FULLPART/kel0001.tdf" "$REFERENCE/kel0001.tdf"; then
            fail "$what: part 1 is not kept whole"
        elif [ -e "$FULLPART/kel0003.tdf" ]; then
            fail "$what: kel0003.tdf was written after the fault"
        elif grep -q kel0003 "$FULLPART.out"; then
            fail "$what: standard output names a part after the fault:"; cat "$FULLPART.out"
        else
            pass "$what: write error of kel0002.tdf alone, status 1, part 1 kept, no part 3"
        fi
    done
    TRACE=$saved_trace
else
    skip "part on a full device: no writable /dev/full"
fi

# 5. No thread to be had (a system at its limit of processes): the run reads
# and writes on its own thread and its parts are those of the run without fault.
# The trace (about 2 MB) fills the reading batches several times over.
saved_trace=$TRACE
TRACE="$WORK/nothread.tdf"
trace 40000 >"$TRACE"
THREADED="$WORK/threaded"
mkdir "$THREADED"
split_in "$THREADED" -s 50 -p kel
NOTHREAD="$WORK/nothread"
mkdir "$NOTHREAD"
status=0
(cd "$NOTHREAD" && LD_PRELOAD="$FAILOPEN" KELSPLIT_FAIL_THREADS=1 \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    exec "$KELSPLIT" "$FIXTURES/faults.tcf" "$FIXTURES/faults.tsf" "$TRACE" -s 50 -p kel) \
    >"$NOTHREAD.out" 2>"$NOTHREAD.err" </dev/null || status=$?
if [ "$status" != 0 ] || [ -s "$NOTHREAD.err" ]; then
    fail "no thread to be had: status $status"; cat "$NOTHREAD.err"
elif [ "$(ls "$THREADED" | wc -l)" -lt 20 ] || ! diff -r -q "$THREADED" "$NOTHREAD" >/dev/null; then
    fail "no thread to be had: the parts differ from those of a run with threads"
else
    pass "no thread to be had: status 0, the parts of a run with threads"
fi
TRACE=$saved_trace

# 6. Input files without read permission (root reads them all the same; the
# e2e cases cover unreadable inputs with directories in their place).
if [ "$(id -u)" != 0 ]; then
    PERM="$WORK/perm"
    mkdir "$PERM"
    cp "$FIXTURES/faults.tsf" "$PERM/locked.tsf"
    cp "$TRACE" "$PERM/locked.tdf"
    chmod 000 "$PERM/locked.tsf" "$PERM/locked.tdf"
    # locked_run WHAT TSF TDF MESSAGE: one locked input and its message.
    locked_run() {
        (cd "$PERM" && exec "$KELSPLIT" "$FIXTURES/faults.tcf" "$2" "$3" -s 1 -p kel) \
            >"$PERM.out" 2>"$PERM.err" </dev/null
        status=$?
        if [ "$status" = 1 ] && [ "$(cat "$PERM.err")" = "$4" ]; then
            pass "$1 file without read permission"
        else
            fail "$1 file without read permission: status $status"; cat "$PERM.err"
        fi
    }
    locked_run TSF locked.tsf "$TRACE" 'error:Can'"'"'t open file "locked.tsf"'
    locked_run TDF "$FIXTURES/faults.tsf" locked.tdf 'Error: can'"'"'t open file "locked.tdf"'
else
    skip "files without read permission: root reads them anyway"
fi

# 7. Standard output on a full device. Output is buffered, so the failure
# shows when it is flushed: after each progress line of -v, so that the run
# ends before it writes anything; after each "Writting:" line of -vw, so that
# the run ends once the head of that part is written; at the end for the
# line of a dump left whole, whose run-log line is then written already.
if [ -c /dev/full ] && [ -w /dev/full ]; then
    STDOUT=/dev/full
    # full_output WHAT PARTS LOG ARGS...: status 1 and the message alone, PARTS
    # parts kept (the last one a beginning of its reference part), the run log LOG.
    full_output() {
        what=$1 parts=$2 log=$3
        shift 3
        dir="$WORK/fullout-$what"
        mkdir "$dir"
        split_in "$dir" -studio_log run.log "$@"
        on_disk=$(ls "$dir" | grep -c '^kel[0-9]*\.tdf$')
        if [ "$status" != 1 ]; then
            fail "standard output full, $what: status $status, not 1"
        elif [ "$(cat "$dir.err")" != "Error: can't write standard output." ]; then
            fail "standard output full, $what: standard error is not the message alone:"; cat "$dir.err"
        elif [ "$on_disk" != "$parts" ] || ! parts_kept "$dir" "$parts"; then
            fail "standard output full, $what: $on_disk parts on disk, not $parts whole ones"
        elif [ "$(cat "$dir/run.log" 2>/dev/null)" != "$log" ]; then
            fail "standard output full, $what: the run log is not \"$log\":"; cat "$dir/run.log"
        else
            pass "standard output full, $what: the message, status 1, $parts parts"
        fi
    }
    full_output verbose 0 "" -s 1 -v
    full_output written-parts 1 "TDF kel0001.tdf" -s 1 -vw
    full_output left-whole 0 "TDF $TRACE" -s 100000 -v
    unset STDOUT
else
    skip "standard output on a full device: no writable /dev/full"
fi

# 8. A part file or the run log is a link to an input (hard or symbolic):
# refused before it is opened, the inputs unchanged, nothing written.
LINKS="$WORK/links"
mkdir "$LINKS"
cp "$TRACE" "$WORK/trace-copy.tdf"
cp "$FIXTURES/faults.tsf" "$WORK/defs-copy.tsf"
for kind in hard symbolic log; do
    rm -f "$LINKS"/*
    cp "$WORK/trace-copy.tdf" "$LINKS/trace.tdf"
    cp "$WORK/defs-copy.tsf" "$LINKS/defs.tsf"
    log=""
    target=kel0001.tdf
    case $kind in
    hard) ln "$LINKS/trace.tdf" "$LINKS/kel0001.tdf" ;;
    symbolic) ln -s trace.tdf "$LINKS/kel0001.tdf" ;;
    log) ln -s defs.tsf "$LINKS/run.log"; log="-studio_log run.log"; target=run.log ;;
    esac
    before=$(ls "$LINKS")
    (cd "$LINKS" && exec "$KELSPLIT" "$FIXTURES/faults.tcf" defs.tsf trace.tdf -s 1 $log) \
        >"$LINKS.out" 2>"$LINKS.err" </dev/null
    status=$?
    expected="Error: can't write file \"$target\": it is one of the input files."
    if [ "$status" != 1 ] || [ "$(cat "$LINKS.err")" != "$expected" ]; then
        fail "$kind link to an input: status $status, standard error:"; cat "$LINKS.err"
    elif ! cmp -s "$LINKS/trace.tdf" "$WORK/trace-copy.tdf" || ! cmp -s "$LINKS/defs.tsf" "$WORK/defs-copy.tsf"; then
        fail "$kind link to an input: an input was changed"
    elif [ "$(ls "$LINKS")" != "$before" ]; then
        fail "$kind link to an input: files were created:"; ls "$LINKS"
    else
        pass "$kind link to an input: refused, status 1, inputs unchanged"
    fi
done

finish faults
