#!/bin/sh
# Times --import of the generated BibTeX of N references (see
# bench/shelf_scale.sh, which makes it) into a new shelf, R times, each
# into a fresh folder. Every line gives wall and cpu seconds and the peak
# resident memory. With a reference shelf given, each result is compared
# byte for byte with it (the shelf title is the file's stem, so the
# reference must be named refsN.zeshelf; the added dates are today's).
# Usage: bench/import_scale.sh [N] [R] [path/to/zemlo-cite] [reference.zeshelf]
set -eu

n=${1:-100000}
runs=${2:-3}
exe=${3:-$(dirname "$0")/../build/zemlo-cite}
reference=${4:-}
bib=/tmp/zemlo-bench-scale/refs$n.bib
if [ ! -f "$bib" ]; then
    echo "no $bib: run bench/shelf_scale.sh $n first" >&2
    exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run=1
while [ "$run" -le "$runs" ]; do
    /usr/bin/time -f "--import $n: %e s wall, %U + %S s cpu, %M KB peak" \
        "$exe" --import "$bib" "$out/refs$n.zeshelf" >/dev/null
    if [ -n "$reference" ]; then
        cmp "$out/refs$n.zeshelf" "$reference" && echo "same bytes as $reference"
    fi
    rm -f "$out/refs$n.zeshelf"
    run=$((run + 1))
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
