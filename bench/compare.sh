#!/bin/bash
# Runs two kelsplit binaries on the same generated traces and compares what they
# did: exit status, standard output, standard error and every part file, byte for
# byte. By default the two are the build's kelsplit-reference (the program with the
# reference engine doing the split) and its kelsplit: the product's engine must
# write what the reference writes. A speed change must leave all of them the same;
# the end-to-end cases cover the small inputs (CTest runs them against the
# reference as e2e-reference/<case>, and against another build with
# KELSPLIT_E2E_BINARY).
set -u

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build
workroot=${TMPDIR:-/tmp}
size=20M

usage() {
    cat <<EOF
usage: bench/compare.sh [options] [[OLD] NEW]
Runs the kelsplit binaries OLD and NEW on generated traces of several shapes,
each with several option sets, and reports every run whose status, standard
output, standard error or part files differ. Exit status 0 when none differs.
OLD defaults to BUILD/reference/kelsplit-reference, NEW to BUILD/kelsplit.
  --build DIR   build directory holding bench/kelsplit-gentrace and the default
                binaries (default $repo/build)
  --size SIZE   size of the largest traces, K/M/G as powers of 1024 (default $size)
  --work DIR    where traces and parts are written (default $workroot)
EOF
}

while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --work) workroot=$2; shift 2 ;;
        -h|--help) usage; exit 0 ;;
        -*) echo "compare.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
        *) break ;;
    esac
done
# Absolute, since the runs happen in a directory of their own (VORNEXDIR too).
build=$(cd "$build" && pwd) || exit 2
old=$build/reference/kelsplit-reference new=$build/kelsplit
case $# in
    0) ;;
    1) new=$1 ;;
    2) old=$1 new=$2 ;;
    *) usage >&2; exit 2 ;;
esac
old=$(realpath "$old") && new=$(realpath "$new") || exit 2
gen=$build/bench/kelsplit-gentrace
for tool in "$old" "$new" "$gen"; do
    [ -x "$tool" ] || { echo "compare.sh: $tool not found or not executable" >&2; exit 2; }
done
export VORNEXDIR=${VORNEXDIR:-$build/vornex}
unset LANG LANGUAGE
echo "old: $old"
echo "new: $new"

bytes=$(numfmt --from=iec "$size") || { echo "compare.sh: bad size $size" >&2; exit 2; }
work=$(mktemp -d "$workroot/kelsplit-compare.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# name, size divisor, generator options
shapes=(
    "default 1 --seed 1"
    "threads 2 --seed 2 --threads 8 --switch-rate 100"
    "live10k 1 --seed 3 --min-alive 8000 --max-alive 10000 --deep 1000"
    "blocks 2 --seed 4 --blocks 12 --id-length 1 --tsf-files 3"
    "few 4 --seed 5 --min-alive 1 --max-alive 40 --max-depth 30"
    "mutated 4 --seed 6"
    "addresses 1 --seed 7 --first-id 4026531840"
    "mutated-addresses 4 --seed 8 --first-id 16777216"
)

# The "mutated" traces: one line in 40 damaged in a way chosen by a seeded random
# number (cut short, a byte replaced by a letter, a blank, a tab, NUL or CR, a
# number in hexadecimal, a number or a word added, the line doubled), so that
# the error paths and the unusual forms of every record are compared too.
mutate() {   # file
    perl -e '
        srand(7);
        while (my $line = <STDIN>) {
            if (int(rand(40)) == 0) {
                chomp $line;
                my $k = int(rand(7));
                my $at = length($line) ? int(rand(length($line))) : 0;
                if ($k == 0) { $line = substr($line, 0, $at); }
                elsif ($k == 1) { substr($line, $at, 1) = ("x", " ", "\t", "\0", "\r")[int(rand(5))] if length($line); }
                elsif ($k == 2) { $line =~ s/(\d+)/sprintf("%xh", $1)/e; }
                elsif ($k == 3) { $line .= " " . int(rand(5000)); }
                elsif ($k == 4) { $line .= " \"word\""; }
                elsif ($k == 5) { $line = "$line\n$line"; }
                else { $line =~ s/ /  /; }
                $line .= "\n";
            }
            print $line;
        }' < "$1" > "$1.mutated" && mv "$1.mutated" "$1"
}
optsets=("" "-s 100" "-s 150 -v" "-nt" "-vw -s 300" "-s 20 -nt")

# Both binaries run in the same directory, so that paths in their messages agree.
run_files() {   # binary, "TCF TSF... TDF", options...
    local bin=$1 files=$2; shift 2
    rm -rf "$work/run"; mkdir "$work/run"
    (cd "$work/run" && "$bin" $files -p part "$@" \
        > ../stdout 2> ../stderr < /dev/null; echo $? > ../status)
    mv "$work/stdout" "$work/stderr" "$work/status" "$work/run/"
}
cases=0 differ=0
compare_runs() {   # files, label, options...
    local files=$1 label=$2; shift 2
    cases=$((cases + 1))
    run_files "$old" "$files" "$@"
    rm -rf "$work/old"; mv "$work/run" "$work/old"
    run_files "$new" "$files" "$@"
    label="$label${*:+ $*}"
    if diff -r -q "$work/old" "$work/run" > "$work/diff"; then
        echo "same       $label ($(ls "$work/run" | grep -c '^part') parts, status $(cat "$work/run/status"))"
    else
        differ=$((differ + 1))
        echo "DIFFERENT  $label:"
        sed 's/^/    /' "$work/diff" | head -5
    fi
}

for shape in "${shapes[@]}"; do
    set -- $shape
    name=$1 div=$2; shift 2
    tdir=$work/trace-$name
    mkdir "$tdir"
    "$gen" -o "$tdir" --size $((bytes / div)) "$@" > /dev/null ||
        { echo "compare.sh: the generator failed for $name" >&2; exit 2; }
    if [ "${name#mutated}" != "$name" ]; then
        mutate "$tdir/bench.tdf" || { echo "compare.sh: the mutation failed" >&2; exit 2; }
    fi
    t=$tdir/bench
    for opts in "${optsets[@]}"; do
        compare_runs "$t.tcf $(echo "$t"_*.tsf) $t.tdf" "$name" $opts
    done
    rm -rf "$tdir" "$work/old" "$work/run"
done

# The input shapes of shapes.sh, small enough for a reader that walks its
# lists: at their own limit (one part), and at limits that cut them into
# parts or stop at a start context that does not fit.
"$repo/bench/shapes.sh" --generate "$work/shapes" live=20000 bucket=2000 sf-old=2000 ni-late=2000 \
    mr-none=2000 tcf-types=2000 tcf-styles=2000 tcf-models=2000 tcf-configs=2000 tsf-block=2000 \
    sf-numbers=2000 > /dev/null || { echo "compare.sh: the shapes failed" >&2; exit 2; }
for dir in "$work"/shapes/*; do
    for opts in "-s $(cat "$dir/limit")" "-s 20 -v" "-s 4 -nt"; do
        compare_runs "$dir/shape.tcf $dir/shape.tsf $dir/shape.tdf" "shape $(basename "$dir")" $opts
    done
done
rm -rf "$work/shapes" "$work/old" "$work/run"
echo "$cases runs compared, $differ differ"
[ "$differ" -eq 0 ]
