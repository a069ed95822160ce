#!/bin/bash
# Input shapes that a reader with a list walk, a fixed hash table or a
# duplicate check by search would take in time growing with the square of
# their size. Each shape is generated at two sizes N and 4N (and at size 0,
# whose time is the fixed cost of a run: loading, catalogues, the process),
# split by kelsplit and timed by kelsplit-runstat; a default generated trace
# gives the time per line to compare with.
#
#   live N        N instances alive at once (NI records, never deleted)
#   bucket N      N instances alive whose identifiers are congruent modulo 16381
#   sf-old N      N definition blocks, then N SF records that bind the oldest one
#   ni-late N     a block of N static instances, then N NI records (each with its
#                 DI) of the last one
#   mr-none N     N calls waiting for their return, then N/2.5 MR records that
#                 answer none of them
#   tcf-types N   a TCF file with N instance types, a block of N static
#                 instances of the last type
#   tcf-styles N  a TCF file with N styles, N ST records of the last one
#   tcf-models N  a TCF file with N thread states and N glyph models
#   tcf-configs N a TCF file with N configurations, N blocks of the last one
#   tsf-block N   one block of N static instances, N message models and N texts,
#                 all with identifiers from 4096 on
#   tsf-sparse N  N blocks, each with one static instance, one model and one
#                 text numbered just below 4096 (memory, rather than time)
#   sf-numbers N  N blocks each bound to an SF number of its own and used by an
#                 instance (NI, DI), then N CS records that select the first number
#   nt-blocks N   N definition blocks, then N new traces (NT), each binding
#                 the first block and creating an instance
#   nt-live N     N instances alive at once, then N new traces (NT), each
#                 creating an instance
#
# Usage: bench/shapes.sh [options] [SHAPE[=N] ...]   (bench/shapes.sh -h)

set -u
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$repo/build
kelsplit=
runs=3
workroot=${TMPDIR:-/tmp}
baseline=100M

# Shape and its default N; the second size is 4N.
all_shapes="live=750000 bucket=7500 sf-old=25000 ni-late=25000 mr-none=25000 \
tcf-types=12500 tcf-styles=12500 tcf-models=12500 tcf-configs=12500 tsf-block=25000 \
tsf-sparse=5000 sf-numbers=25000 nt-blocks=25000 nt-live=25000"

usage() {
    cat <<EOF
Usage: bench/shapes.sh [options] [SHAPE[=N] ...]
Times kelsplit on each shape at sizes 0, N and 4N (default: every shape at its
default N) and prints the time per input line, its ratio to the time per line of
a default generated trace, and the ratio between the two sizes (1.00 = linear).
  --build DIR       build directory holding kelsplit and bench/ (default $repo/build)
  --kelsplit PATH   the kelsplit binary (default BUILD/kelsplit)
  --runs N          rounds per size, the median is reported (default $runs)
  --baseline SIZE   size of the default trace that gives the time per line
                    (default $baseline; "none" leaves it out)
  --work DIR        where the files are written (default $workroot); a temporary
                    directory is made there and removed at the end
  --generate DIR    only write the files of each shape at size N into
                    DIR/SHAPE-N/ (shape.tcf, shape.tsf, shape.tdf), time nothing
Shapes and their default N:
$(for s in $all_shapes; do printf '  %-12s %s\n' "${s%=*}" "${s#*=}"; done)
EOF
}

selected=
generate=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --kelsplit) kelsplit=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --baseline) baseline=$2; shift 2 ;;
        --work) workroot=$2; shift 2 ;;
        --generate) generate=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        -*) echo "shapes.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) selected="$selected $1"; shift ;;
    esac
done
[ -n "$kelsplit" ] || kelsplit=$build/kelsplit
gen=$build/bench/kelsplit-gentrace
meter=$build/bench/kelsplit-runstat
for tool in "$kelsplit" "$gen" "$meter"; do
    [ -x "$tool" ] || { echo "shapes.sh: $tool not found; build first (cmake --build $build)" >&2; exit 1; }
done
[ "$runs" -ge 1 ] 2>/dev/null || { echo "shapes.sh: --runs must be 1 or more" >&2; exit 2; }
export VORNEXDIR=${VORNEXDIR:-$build/vornex}
unset LANG LANGUAGE

jobs=
for s in ${selected:-$all_shapes}; do
    name=${s%%=*}
    default=$(for d in $all_shapes; do [ "${d%=*}" = "$name" ] && echo "${d#*=}"; done)
    [ -n "$default" ] || { echo "shapes.sh: unknown shape $name" >&2; usage >&2; exit 2; }
    n=$default
    [ "$s" != "$name" ] && n=${s#*=}
    [ "$n" -ge 1 ] 2>/dev/null || { echo "shapes.sh: bad size in $s" >&2; exit 2; }
    jobs="$jobs $name=$n"
done

work=$(mktemp -d "$workroot/kelsplit-shapes.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

lines_of() { cat "$1"/shape.tcf "$1"/shape.tsf "$1"/shape.tdf | wc -l; }

# kelsplit leaves a file smaller than the limit as it is, and stops at a cut
# whose start context does not fit in the limit, as that of a million live
# instances does not. So the limit is twice the size of the records, and the
# TDF file is made larger than it by a definition block at its end whose lines
# are comments (CA), which are neither written nor checked. DIR/lines counts
# the lines of the three files before that block, DIR/limit is the limit in KB.
pad_tdf() {   # dir configuration-name
    local d=$1 cfg=$2 bytes
    lines_of "$d" > "$d/lines"
    bytes=$(stat -c %s "$d/shape.tdf")
    echo $((bytes * 2 / 1024 + 64)) > "$d/limit"
    awk -v cfg="$cfg" -v bytes=$(( ($(cat "$d/limit") + 1) * 1024 )) 'BEGIN {
        for (filler = "x"; length(filler) < 60000; ) filler = filler filler
        filler = substr(filler, 1, 60000)
        printf "DB \"%s\"\nID 4000000000\n", cfg
        for (k = 0; k < bytes; k += 60004) printf "CA %s\n", filler
        print "ED" }' >> "$d/shape.tdf"
}

# ---- The files of a shape: DIR/shape.tcf, DIR/shape.tsf, DIR/shape.tdf.
# One configuration "shape" of one identification value, an instance type,
# a style, a thread state; a block identified by 1 with a static instance 1
# and the models 101 and 102 (the TCF shapes and tsf-block replace parts).

tcf_head() {
    cat <<'EOF'
tcf {
    name = "shape"
    id_length = 1
    control_flow = NESTED
    style { name = "plain"  id = 1 }
    instance_type { id = obj }
    thread_state { id = 1  name = "running"  is_active_state = true }
EOF
}

plain_block() {   # identification value
    printf 'DB "shape"\nID %s\nIN "obj" 1 "A"\nMS 101 "run"\nMS 102 "stop"\nED\n' "$1"
}

make_shape() {   # name n dir
    local name=$1 n=$2 d=$3
    local tcf=$d/shape.tcf tsf=$d/shape.tsf tdf=$d/shape.tdf
    { tcf_head; echo "}"; } > "$tcf"
    plain_block 1 > "$tsf"
    printf 'SF 1 1\nNI 1 1000\n' > "$tdf"
    local cfg=shape
    [ "$name" = tcf-configs ] && [ "$n" -gt 0 ] && cfg=c$n
    [ "$n" = 0 ] || shape_files "$name" "$n" "$d"
    pad_tdf "$d" "$cfg"
}

shape_files() {   # name n dir
    local name=$1 n=$2 d=$3
    local tcf=$d/shape.tcf tsf=$d/shape.tsf tdf=$d/shape.tdf
    case $name in
    live)
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) printf "NI 1 %d\n", 1000 + k }' > "$tdf" ;;
    bucket)
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) printf "NI 1 %d\n", 7 + 16381 * k }' > "$tdf" ;;
    sf-old)
        for k in $(seq 2 "$n"); do plain_block "$k"; done >> "$tsf"
        awk -v n="$n" 'BEGIN { for (k = 0; k < n; k++) print "SF 1 1"; print "NI 1 1000" }' > "$tdf" ;;
    ni-late)
        awk -v n="$n" 'BEGIN { print "DB \"shape\"\nID 1"; for (k = 1; k <= n; k++) printf "IN \"obj\" %d \"S%d\"\n", k, k
                               print "ED" }' > "$tsf"
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) printf "NI %d %d\nDI %d\n", n, 1000 + k, 1000 + k }' > "$tdf" ;;
    mr-none)
        awk -v n="$n" 'BEGIN { print "SF 1 1\nNI 1 1000"; for (k = 0; k < n; k++) print "ME 101 1000"
                               for (k = 0; k < int(n / 2.5); k++) print "MR 102" }' > "$tdf" ;;
    tcf-types)
        { tcf_head; awk -v n="$n" 'BEGIN { for (k = 1; k <= n; k++) printf "    instance_type { id = t%d }\n", k; print "}" }'; } > "$tcf"
        awk -v n="$n" 'BEGIN { print "DB \"shape\"\nID 1\nIN \"obj\" 1 \"A\""
                               for (k = 1; k <= n; k++) printf "IN \"t%d\" %d \"S%d\"\n", n, k + 1, k; print "ED" }' > "$tsf" ;;
    tcf-styles)
        { tcf_head; awk -v n="$n" 'BEGIN { for (k = 2; k <= n + 1; k++) printf "    style { name = \"s%d\"  id = %d }\n", k, k; print "}" }'; } > "$tcf"
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) printf "ST %d\n", n + 1; print "NI 1 1000" }' > "$tdf" ;;
    tcf-models)
        { tcf_head; awk -v n="$n" 'BEGIN { for (k = 2; k <= n + 1; k++) printf "    thread_state { id = %d  name = \"t%d\" }\n", k, k
                                           for (k = 1; k <= n; k++) printf "    glyph { id = %d  name = \"g%d\" }\n", k, k; print "}" }'; } > "$tcf" ;;
    tcf-configs)
        awk -v n="$n" 'BEGIN { for (k = 1; k <= n; k++) printf "tcf { name = \"c%d\"  instance_type { id = obj } }\n", k }' > "$tcf"
        awk -v n="$n" 'BEGIN { for (k = 1; k <= n; k++) printf "DB \"c%d\"\nID %d\nIN \"obj\" 1 \"A\"\nED\n", n, k }' > "$tsf" ;;
    tsf-block)
        awk -v n="$n" 'BEGIN { print "DB \"shape\"\nID 1\nIN \"obj\" 1 \"A\""
                               for (k = 0; k < n; k++) printf "IN \"obj\" %d \"S%d\"\n", 4096 + k, k
                               for (k = 0; k < n; k++) printf "MS %d \"m%d\"\n", 4096 + n + k, k
                               for (k = 0; k < n; k++) printf "TX %d \"x%d\"\n", 4096 + 2 * n + k, k
                               print "ED" }' > "$tsf" ;;
    tsf-sparse)
        awk -v n="$n" 'BEGIN { for (k = 2; k <= n; k++) printf "DB \"shape\"\nID %d\nIN \"obj\" 4093 \"S\"\nMS 4094 \"m\"\nTX 4095 \"x\"\nED\n", k }' >> "$tsf" ;;
    sf-numbers)
        for k in $(seq 2 "$n"); do plain_block "$k"; done >> "$tsf"
        awk -v n="$n" 'BEGIN { for (k = 1; k <= n; k++) printf "SF %d %d\nNI 1 %d\nDI %d\n", k, k, 1000 + k, 1000 + k
                               for (k = 0; k < n; k++) print "CS 1"; print "NI 1 1000" }' > "$tdf" ;;
    nt-blocks)
        for k in $(seq 2 "$n"); do plain_block "$k"; done >> "$tsf"
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) print "NT\nSF 1 1\nNI 1 1000" }' > "$tdf" ;;
    nt-live)
        awk -v n="$n" 'BEGIN { print "SF 1 1"; for (k = 0; k < n; k++) printf "NI 1 %d\n", 1000 + k
                               for (k = 0; k < n; k++) print "NT\nSF 1 1\nNI 1 1000" }' > "$tdf" ;;
    esac
}

if [ -n "$generate" ]; then
    for job in $jobs; do
        d=$generate/${job%=*}-${job#*=}
        mkdir -p "$d" && make_shape "${job%=*}" "${job#*=}" "$d" || exit 1
        echo "$d: $(cat "$d/lines") lines, limit $(cat "$d/limit") KB"
    done
    exit 0
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs kelsplit on the files of DIR `runs` times; prints "median-wall peak-rss-kb status".
time_dir() {   # dir
    local d=$1 walls= rss=0 status=0 line code
    for round in $(seq 1 "$runs"); do
        rm -rf "$d/out"; mkdir "$d/out"
        line=$("$meter" -o "$d/stdout" -e "$d/stderr" -- "$kelsplit" "$d/shape.tcf" "$d/shape.tsf" \
            "$d/shape.tdf" -p "$d/out/part" -s "$(cat "$d/limit")")
        code=$?
        walls="$walls $(echo "$line" | sed 's/.*wall=\([^ ]*\).*/\1/')"
        r=$(echo "$line" | sed 's/.*maxrss_kb=\([^ ]*\).*/\1/')
        [ "$r" -gt "$rss" ] && rss=$r
        status=$code
    done
    ls "$d/out" | wc -l > "$d/parts"
    rm -rf "$d/out"
    echo "$(echo $walls | tr ' ' '\n' | median) $rss $status"
}

echo "kelsplit input shapes: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kelsplit: $kelsplit; $runs rounds per size, the median"
echo

base_ns=
if [ "$baseline" != none ]; then
    b=$work/baseline
    mkdir "$b"
    "$gen" -o "$b" -n trace --size "$baseline" --seed 1 || { echo "shapes.sh: the generator failed" >&2; exit 1; }
    cat "$b/trace.tdf" > /dev/null
    lines=$(cat "$b"/trace.tcf "$b"/trace_*.tsf "$b"/trace.tdf | wc -l)
    walls=
    for round in $(seq 1 "$runs"); do
        rm -rf "$b/out"; mkdir "$b/out"
        line=$("$meter" -o /dev/null -e "$b/stderr" -- "$kelsplit" "$b/trace.tcf" "$b"/trace_*.tsf "$b/trace.tdf" -p "$b/out/kel")
        walls="$walls $(echo "$line" | sed 's/.*wall=\([^ ]*\).*/\1/')"
    done
    wall=$(echo $walls | tr ' ' '\n' | median)
    base_ns=$(awk -v t="$wall" -v l="$lines" 'BEGIN { printf "%.1f", t / l * 1e9 }')
    echo "default trace of $baseline: $lines lines in $wall s, $base_ns ns per line"
    echo
    rm -rf "$b"
fi

# The time of a size is its median minus that of size 0 (the fixed cost),
# per line of input beyond those of size 0 (all three files).
printf "%-12s %9s %10s %10s %10s %9s %9s %8s %7s\n" shape N lines "median s" "net s" "ns/line" "x default" "4N/N" "RSS MB"
for job in $jobs; do
    name=${job%=*}
    n=${job#*=}
    per0=
    for size in 0 "$n" $((4 * n)); do
        d=$work/$name-$size
        mkdir "$d"
        make_shape "$name" "$size" "$d"
        lines=$(cat "$d/lines")
        read -r wall rss status < <(time_dir "$d")
        if [ "$size" = 0 ]; then
            wall0=$wall lines0=$lines
            rm -rf "$d"
            continue
        fi
        net=$(awk -v t="$wall" -v t0="$wall0" 'BEGIN { printf "%.3f", t - t0 }')
        ns=$(awk -v t="$net" -v l="$lines" -v l0="$lines0" 'BEGIN { printf "%.1f", t / (l - l0) * 1e9 }')
        xdef=-
        [ -n "$base_ns" ] && xdef=$(awk -v a="$ns" -v b="$base_ns" 'BEGIN { printf "%.2f", a / b }')
        ratio=
        [ -n "$per0" ] && ratio=$(awk -v a="$ns" -v b="$per0" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
        per0=$ns
        note=
        [ "$status" != 0 ] && note=" status $status"
        [ -s "$d/stderr" ] && note="$note, $(wc -l < "$d/stderr") lines on stderr"
        [ "$(cat "$d/parts")" != 1 ] && note="$note, $(cat "$d/parts") parts"
        printf "%-12s %9s %10s %10.3f %10s %9s %9s %8s %7.1f%s\n" "$name" "$size" "$lines" "$wall" "$net" "$ns" "$xdef" \
            "${ratio:--}" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$note"
        rm -rf "$d"
    done
done
