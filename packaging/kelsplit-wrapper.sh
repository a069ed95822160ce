#!/bin/sh
# kelsplit, as installed: the program needs VORNEXDIR to find its message
# catalogues, and shells that read no login profile (cron, ssh with a
# command, scripts) have none, so an unset or empty one names the installed
# product tree here. A VORNEXDIR set by the caller stays. exec: the program
# gets every argument, standard input and output, signals and its exit
# status as if it had been started directly.
if [ -z "${VORNEXDIR:-}" ]; then
    VORNEXDIR='/usr/lib/vornex'
    export VORNEXDIR
fi
exec '/usr/lib/vornex/bin/kelsplit' "$@"
