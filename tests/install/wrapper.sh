# Sourced by install.sh and package.sh: the checks of the installed wrapper.
#
# check_wrapper WRAPPER PROGRAM DIR: WRAPPER (bin/kelsplit) must be a POSIX
# sh script that runs PROGRAM, the real binary, in its own place (exec) with
# every argument and standard input unchanged, and with VORNEXDIR naming the
# installed tree when it is unset or empty, as in a shell that read no login
# profile; a VORNEXDIR set by the caller must reach the program. DIR is a
# scratch directory. Every fault is reported through `problem`.
check_wrapper() {
    w=$1 real=$2 dir=$3
    [ -x "$w" ] || problem "$w is not executable"
    [ "$(head -n 1 "$w")" = '#!/bin/sh' ] || problem "$w is not a sh script: $(head -c 60 "$w")"

    for how in unset empty; do
        case $how in
        unset) set -- env -u VORNEXDIR ;;
        empty) set -- env VORNEXDIR= ;;
        esac
        "$@" LANG=C "$w" -h >/dev/null 2>"$dir/err"
        status=$?
        [ "$status" = 1 ] || problem "wrapper -h, VORNEXDIR $how: status $status"
        head -n 1 "$dir/err" | grep -q '^Usage: kelsplit ' ||
            problem "wrapper -h, VORNEXDIR $how: no usage text: $(head -n 2 "$dir/err")"
    done

    # The caller's VORNEXDIR wins: the program itself refuses this one.
    VORNEXDIR=$dir/elsewhere LANG=C "$w" -h >/dev/null 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] &&
        [ "$(cat "$dir/err")" = "Fatal Error: directory doesn't exist '$dir/elsewhere/lib/locale'" ] ||
        problem "wrapper with VORNEXDIR=$dir/elsewhere: status $status, $(head -n 2 "$dir/err")"

    # Arguments word for word (blanks and a pattern kept), options from
    # standard input.
    env -u VORNEXDIR LANG=C "$w" 'a  b*' >/dev/null 2>"$dir/err"
    [ "$(cat "$dir/err")" = 'kelsplit:unknown file type "a  b*"' ] ||
        problem "wrapper changed the argument 'a  b*': $(head -n 2 "$dir/err")"
    printf '%s\n' -version | env -u VORNEXDIR LANG=C "$w" -fopt /dev/stdin >/dev/null 2>"$dir/err"
    grep -q '^Vornex kelsplit ' "$dir/err" ||
        problem "wrapper -fopt /dev/stdin did not read -version: $(head -n 2 "$dir/err")"

    # The process started as the wrapper becomes the program: held at the
    # opening of an option file that is a pipe, it is PROGRAM.
    rm -f "$dir/fifo"
    mkfifo "$dir/fifo"
    env -u VORNEXDIR LANG=C "$w" -fopt "$dir/fifo" >/dev/null 2>"$dir/err" &
    pid=$!
    exe=""
    tries=0
    while [ "$tries" -lt 100 ]; do
        exe=$(readlink "/proc/$pid/exe")
        [ "$exe" = "$(readlink -f "$real")" ] && break
        sleep 0.05
        tries=$((tries + 1))
    done
    [ "$exe" = "$(readlink -f "$real")" ] ||
        problem "the process of the wrapper runs '$exe', not $real"
    # Bounded: a wrapper that never opens the pipe must not hang the check.
    timeout 10 sh -c 'printf "%s\n" -h >"$1"' sh "$dir/fifo" || problem "the wrapper never read $dir/fifo"
    wait "$pid"
    status=$?
    [ "$status" = 1 ] && head -n 1 "$dir/err" | grep -q '^Usage: kelsplit ' ||
        problem "wrapper -fopt <pipe holding -h>: status $status, $(head -n 2 "$dir/err")"
}
