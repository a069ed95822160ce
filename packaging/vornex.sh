# Login shells: point kelsplit at its installed product tree (the message
# catalogues live in $VORNEXDIR/lib/locale). A value set by the user stays.
if [ -z "${VORNEXDIR:-}" ]; then
    VORNEXDIR=/usr/lib/vornex
    export VORNEXDIR
fi
