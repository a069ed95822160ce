#!/bin/bash
# Benchmark of kelsplit against a line splitter and a plain read of the same file.
#
# For every size it generates a trace with kelsplit-gentrace, then times, in
# rounds that alternate the commands (the order rotates from round to round):
#   cat FILE > /dev/null          reading the file (page cache)
#   split -C 1000k FILE           a line splitter that keeps no context
#   kelsplit-floor FILE           the least work of a split that keeps the
#                                 context (live instances, open calls), one thread
#   kelsplit-floor -j 4 FILE      the same with the records read on 4 threads
#   kelsplit (default limit)      1000 KB parts
#   kelsplit -s 100               100 KB parts: ten times more cuts and heads
#   kelsplit -progress            (with --progress) the progress line drawn
#                                 twice a second, and the summary
#   kelsplit-reference            (with --reference) the reference engine of
#                                 the tests at the default limit, the engine
#                                 the product's was proved against
# and prints the median wall time of the rounds, MB/s, peak resident memory,
# the ratio kelsplit / split, then a scaling table over all sizes.
#
# Usage: bench/run.sh [options]     (bench/run.sh -h lists them)

set -u
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=$repo/build
kelsplit=
sizes="100M 250M 500M 1G"
runs=3
seed=1
workroot=${TMPDIR:-/tmp}
genopts=
small_limit=1
progress=0
reference=
keep_parts=0

usage() {
    cat <<EOF
Usage: bench/run.sh [options]
  --build DIR       build directory holding kelsplit and bench/ (default $repo/build)
  --kelsplit PATH   the kelsplit binary (default BUILD/kelsplit)
  --sizes "LIST"    trace sizes, K/M/G = powers of 1024 (default "$sizes")
  --big             add the sizes 4G and 5G (needs about 3 x 5 GB of free disk)
  --runs N          rounds per size, the median is reported (default $runs, at least 3)
  --seed N          seed of the generated traces (default $seed)
  --gen "OPTIONS"   more options for kelsplit-gentrace, e.g.
                    "--min-alive 8000 --max-alive 10000 --max-depth 200"
  --no-small-limit  leave out the runs with -s 100 (for traces whose start
                    context does not fit in 100 KB)
  --progress        add the runs with -progress, to measure what the progress
                    line and the summary cost
  --reference       add the runs of BUILD/reference/kelsplit-reference (the
                    reference engine) at the default limit, beside kelsplit's
  --work DIR        where the traces and parts are written (default $workroot);
                    a temporary directory is made there and removed at the end
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --kelsplit) kelsplit=$2; shift 2 ;;
        --sizes) sizes=$2; shift 2 ;;
        --big) sizes="$sizes 4G 5G"; shift ;;
        --runs) runs=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --gen) genopts=$2; shift 2 ;;
        --no-small-limit) small_limit=0; shift ;;
        --progress) progress=1; shift ;;
        --reference) reference=$build/reference/kelsplit-reference; shift ;;
        --work) workroot=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done

[ -n "$kelsplit" ] || kelsplit=$build/kelsplit
gen=$build/bench/kelsplit-gentrace
meter=$build/bench/kelsplit-runstat
floor=$build/bench/kelsplit-floor
# --build may come after --reference.
[ -z "$reference" ] || reference=$build/reference/kelsplit-reference
for tool in "$kelsplit" "$gen" "$meter" "$floor" $reference; do
    [ -x "$tool" ] || { echo "run.sh: $tool not found; build first (cmake --build $build)" >&2; exit 1; }
done
[ "$runs" -ge 3 ] 2>/dev/null || { echo "run.sh: --runs must be 3 or more" >&2; exit 2; }
export VORNEXDIR=${VORNEXDIR:-$build/vornex}
unset LANG LANGUAGE

bytes_of() {   # 100M -> bytes
    local n=${1%[KkMmGgTt]} unit=${1#"${1%[KkMmGgTt]}"}
    case $unit in
        K|k) echo $((n << 10)) ;; M|m) echo $((n << 20)) ;;
        G|g) echo $((n << 30)) ;; T|t) echo $((n << 40)) ;; *) echo "$n" ;;
    esac
}

work=$(mktemp -d "$workroot/kelsplit-bench.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
results=$work/results   # size_bytes command wall maxrss_kb user sys, one line per run
: > "$results"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

commands="cat split floor floor-j4 kelsplit"
[ "$small_limit" = 1 ] && commands="$commands kelsplit-s100"
[ "$progress" = 1 ] && commands="$commands kelsplit-prog"
[ -n "$reference" ] && commands="$commands kelsplit-ref"
ncommands=$(echo $commands | wc -w)

run_one() {   # command-name trace-prefix out-dir
    local name=$1 t=$2 out=$3
    case $name in
        cat) "$meter" -o /dev/null -- cat "$t.tdf" ;;
        split) "$meter" -- split -a 4 -C 1000k "$t.tdf" "$out/x" ;;
        floor) "$meter" -o /dev/null -- "$floor" "$t.tdf" "$out/p" ;;
        floor-j4) "$meter" -o /dev/null -- "$floor" -j 4 "$t.tdf" "$out/p" ;;
        kelsplit) "$meter" -e "$out/stderr" -- "$kelsplit" "$t.tcf" "$t"_*.tsf "$t.tdf" -p "$out/kel" ;;
        kelsplit-s100) "$meter" -e "$out/stderr" -- "$kelsplit" "$t.tcf" "$t"_*.tsf "$t.tdf" -p "$out/kel" -s 100 ;;
        kelsplit-prog) "$meter" -o /dev/null -e "$out/stderr" -- "$kelsplit" "$t.tcf" "$t"_*.tsf "$t.tdf" -p "$out/kel" -progress ;;
        kelsplit-ref) "$meter" -e "$out/stderr" -- "$reference" "$t.tcf" "$t"_*.tsf "$t.tdf" -p "$out/kel" ;;
    esac
}

# Whether a standard error holds anything but the progress line: the runs
# with -progress must print nothing else there either.
more_than_progress() {
    tr '\r' '\n' < "$1" | grep -v -e '^ *$' -e '^[0-9.]*/[0-9.]* MB ([0-9]*%), parts ' | grep -q .
}

echo "kelsplit benchmark: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "kelsplit: $kelsplit"
[ -z "$reference" ] || echo "reference: $reference"
echo "sizes: $sizes; $runs rounds; seed $seed; generator options: ${genopts:-none}"
echo

status=0
for size in $sizes; do
    bytes=$(bytes_of "$size")
    avail=$(df -B1 --output=avail "$work" | tail -1)
    # The trace, the parts of one command (kelsplit's parts are a little
    # larger than the trace) and some room.
    need=$((bytes * 3 + (1 << 30)))
    if [ "$avail" -lt "$need" ]; then
        echo "== $size: skipped, $((avail >> 20)) MB free on $(df --output=target "$work" | tail -1), $((need >> 20)) MB needed"
        continue
    fi
    t=$work/trace
    gstat=$("$meter" -o /dev/null -- "$gen" -o "$work" -n trace --size "$size" --seed "$seed" $genopts) ||
        { echo "run.sh: the generator failed ($gstat)" >&2; exit 1; }
    real=$(stat -c %s "$t.tdf")
    gwall=$(echo "$gstat" | sed 's/.*wall=\([^ ]*\).*/\1/')
    echo "== $size: trace of $real bytes, $(wc -l < "$t.tdf") lines, generated at $(awk -v b="$real" -v s="$gwall" 'BEGIN { printf "%.0f", b / 1e6 / s }') MB/s"
    cat "$t.tdf" > /dev/null   # into the page cache before the first round

    for round in $(seq 1 "$runs"); do
        # Rotate the order of the commands so that none always runs first.
        set -- $commands
        k=$(( (round - 1) % ncommands ))
        order="${*:k+1} ${*:1:k}"
        for name in $order; do
            out=$work/out
            rm -rf "$out"; mkdir "$out"; sync
            line=$(run_one "$name" "$t" "$out")
            code=$?
            wall=$(echo "$line" | sed 's/.*wall=\([^ ]*\).*/\1/')
            rss=$(echo "$line" | sed 's/.*maxrss_kb=\([^ ]*\).*/\1/')
            cpu=$(echo "$line" | sed 's/.*user=\([^ ]*\) sys=\([^ ]*\).*/\1 \2/')
            failed=$code
            if [ "$name" = kelsplit-prog ]; then
                more_than_progress "$out/stderr" && failed=1
            elif [ -s "$out/stderr" ] && [ "${name#kelsplit}" != "$name" ]; then
                failed=1
            fi
            if [ $failed -ne 0 ]; then
                echo "   $name failed (status $code) in round $round:"
                [ -f "$out/stderr" ] && head -5 "$out/stderr" | sed 's/^/     /'
                status=1
                echo "$bytes $name FAIL $rss" >> "$results"
            else
                echo "$bytes $name $wall $rss $cpu" >> "$results"
            fi
            if [ "$round" -eq 1 ] && [ "${name#kelsplit}" != "$name" ]; then
                parts=$(ls "$out" | grep -c '^kel')
                psize=$(cat "$out"/kel* 2>/dev/null | wc -c)
                echo "$bytes $name $parts $psize" >> "$work/parts"
            fi
            rm -rf "$out"
        done
    done

    split_t=$(awk -v b="$bytes" '$1 == b && $2 == "split" && $3 != "FAIL" { print $3 }' "$results" | median)
    printf "   %-14s %10s %9s %12s %9s %7s %9s\n" command "median s" "MB/s" "peak RSS MB" "x split" parts "parts MB"
    for name in $commands; do
        walls=$(awk -v b="$bytes" -v n="$name" '$1 == b && $2 == n && $3 != "FAIL" { print $3 }' "$results")
        nok=$(echo "$walls" | grep -c .)
        if [ "$nok" -lt "$runs" ]; then
            printf "   %-14s %10s\n" "$name" "failed"
            continue
        fi
        med=$(echo "$walls" | median)
        umed=$(awk -v b="$bytes" -v n="$name" '$1 == b && $2 == n && $3 != "FAIL" { print $5 }' "$results" | median)
        smed=$(awk -v b="$bytes" -v n="$name" '$1 == b && $2 == n && $3 != "FAIL" { print $6 }' "$results" | median)
        rss=$(awk -v b="$bytes" -v n="$name" '$1 == b && $2 == n { if ($4 > m) m = $4 } END { print m }' "$results")
        pinfo=$(awk -v b="$bytes" -v n="$name" '$1 == b && $2 == n { printf "%d %.1f", $3, $4 / 1e6 }' "$work/parts" 2>/dev/null)
        printf "   %-14s %10.3f %9.0f %12.1f %9s %7s %9s\n" "$name" "$med" \
            "$(awk -v b="$real" -v s="$med" 'BEGIN { print b / 1e6 / s }')" \
            "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
            "$(awk -v a="$med" -v s="$split_t" 'BEGIN { if (s > 0) printf "%.2f", a / s; else print "-" }')" \
            "${pinfo% *}" "${pinfo#* }"
        echo "$bytes $real $name $med $rss $umed $smed" >> "$work/medians"
    done
    rm -f "$t".*
    echo
done

if [ -s "$work/medians" ]; then
    first=$(head -1 "$work/medians" | cut -d' ' -f1)
    # title, awk expression of t (median s), r (trace bytes), t0, r0, m (RSS KB);
    # the optional third argument picks the time column (4 wall, 6 user, 7 system).
    table() {
        echo "== $1"
        printf "   %-14s" command
        for size in $sizes; do printf " %15s" "$size"; done
        echo
        for name in $commands; do
            printf "   %-14s" "$name"
            for size in $sizes; do
                awk -v b="$(bytes_of "$size")" -v n="$name" -v f="$first" -v c="${3:-4}" '
                    $3 == n && $1 == f { t0 = $c; r0 = $2 }
                    $3 == n && $1 == b { t = $c; r = $2; m = $5 }
                    END { if (t == "") printf " %15s", "-"; else '"$2"' }' "$work/medians"
            done
            echo
        done
    }
    table "scaling: median wall time in s (time per byte relative to the first size; 1.00 = linear)" \
        'printf " %8.3f (%4.2f)", t, (t / r) / (t0 / r0)'
    # Wall time includes the kernel's work for the parts' pages, which on some
    # machines costs more per byte the more is written; these two show which
    # part of the time grew.
    table "scaling: median CPU time in user mode in s (per byte relative to the first size)" \
        'printf " %8.3f (%4.2f)", t, (t0 > 0 ? (t / r) / (t0 / r0) : 0)' 6
    table "scaling: median CPU time in system mode in s (per byte relative to the first size)" \
        'printf " %8.3f (%4.2f)", t, (t0 > 0 ? (t / r) / (t0 / r0) : 0)' 7
    table "peak resident memory in MB" 'printf " %15.1f", m / 1024'
fi
exit $status
