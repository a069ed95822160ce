#!/bin/sh
# The source folders form layers: each may include only its own headers and
# those of the folders below it. A include that goes up (or sideways into a
# folder that is not below) fails the check, naming the file and line.
#   run -> split -> tdf -> tcf -> base
# The reference engine (reference/, beside src/) sits above them all: it may
# include any of them, and none of them may include it.
set -u
root=${1:?usage: includes.sh SOURCE_DIR}
src=$root/src
layers="base tcf tdf split run"

rank() {
    n=0
    for layer in $layers; do
        [ "$layer" = "$1" ] && { echo $n; return; }
        n=$((n + 1))
    done
    echo -1
}

status=0
for dir in $layers; do
    own=$(rank "$dir")
    for file in "$src/$dir"/*; do
        [ -f "$file" ] || continue
        grep -n '^#include "' "$file" | while IFS= read -r hit; do
            line=${hit%%:*}
            target=${hit#*\"}
            target=${target%%/*}
            r=$(rank "$target")
            if [ "$r" -lt 0 ] || [ "$r" -gt "$own" ]; then
                echo "${file#$src/}:$line: $dir includes $target"
                echo bad
            fi
        done
    done
done | { bad=0; while IFS= read -r l; do
        if [ "$l" = bad ]; then bad=1; else echo "$l"; fi
    done; exit $bad; } || status=1

# The reference's includes: its own headers and those of the layers.
for file in "$root"/reference/*; do
    [ -f "$file" ] || continue
    grep -n '^#include "' "$file" | while IFS= read -r hit; do
        target=${hit#*\"}
        target=${target%%/*}
        if [ "$target" != reference ] && [ "$(rank "$target")" -lt 0 ]; then
            echo "reference/${file##*/}:${hit%%:*}: reference includes $target"
            echo bad
        fi
    done
done | { bad=0; while IFS= read -r l; do
        if [ "$l" = bad ]; then bad=1; else echo "$l"; fi
    done; exit $bad; } || status=1

# Every folder of the sources is one of the layers, so none escapes the check.
for dir in "$src"/*/; do
    name=$(basename "$dir")
    if [ "$(rank "$name")" -lt 0 ]; then
        echo "src/$name: a folder outside the layers"
        status=1
    fi
done
[ $status -eq 0 ] && echo "includes run one way: $layers (bottom to top), then reference"
exit $status
