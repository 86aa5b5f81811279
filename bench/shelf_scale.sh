#!/bin/sh
# Times the jobs that load a whole shelf, on a generated shelf of N
# references with an abstract each (100,000 give about 40 MB of shelf text,
# 1,000,000 about 400 MB), next to `cat` of the same file:
#   --import of the generated BibTeX into a new shelf (once, timed),
#   --check, --list and --export of that shelf, three times each.
# Every line gives wall and cpu seconds and the peak resident memory.
# Usage: bench/shelf_scale.sh [N] [path/to/zemlo-cite] [work folder]
# The data is generated once per N into the work folder (default
# /tmp/zemlo-bench-scale) and reused on later runs.
set -eu

n=${1:-100000}
exe=${2:-$(dirname "$0")/../build/zemlo-cite}
work=${3:-/tmp/zemlo-bench-scale}
mkdir -p "$work"
bib="$work/refs$n.bib"
shelf="$work/refs$n.zeshelf"
timed() {
    label=$1
    shift
    /usr/bin/time -f "$label: %e s wall, %U + %S s cpu, %M KB peak" "$@" >/dev/null
}

if [ ! -f "$bib" ]; then
    python3 "$(dirname "$0")/genbib.py" "$bib" "$n"
fi
if [ ! -f "$shelf" ]; then
    timed "--import $n" "$exe" --import "$bib" "$shelf"
fi

echo "shelf: $(wc -c <"$shelf") bytes, $(unzip -p "$shelf" shelf | wc -c) bytes of shelf text"
for run in 1 2 3; do
    timed "cat" cat "$shelf"
    timed "--check" "$exe" --check "$shelf"
    timed "--list" "$exe" --list "$shelf"
    timed "--export" "$exe" --export "$shelf"
done
