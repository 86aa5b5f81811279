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
    python3 - "$bib" "$n" <<'PY'
import random, sys
rnd = random.Random(7)
words = ("graph learning signal sparse quantum protein model network optimal "
         "bayesian inference stochastic robust adaptive kernel spectral manifold "
         "neural dynamic convex flow lattice entropy channel coding").split()
surnames = ("Smith M{\\\"u}ller Garc{\\'i}a Nguyen Lind Berg Novak Kowalski "
            "Rossi Dubois Tanaka Okafor Hansen Silva Ivanova").split()
with open(sys.argv[1], "w") as f:
    f.write("% generated for the shelf scale benchmark\n@string{jt = \"Journal of Things\"}\n\n")
    for i in range(int(sys.argv[2])):
        a = rnd.sample(surnames, 3)
        title = " ".join(rnd.choice(words) for _ in range(9)).capitalize()
        abstract = " ".join(rnd.choice(words) for _ in range(12))
        f.write("@article{key%07d,\n"
                "  author   = {%s, Anna and %s, Bo and %s, C.},\n"
                "  title    = {%s},\n"
                "  journal  = jt,\n"
                "  year     = {%d},\n"
                "  volume   = {%d},\n"
                "  number   = {%d},\n"
                "  pages    = {%d--%d},\n"
                "  doi      = {10.%d/bench.%07d},\n"
                "  abstract = {%s},\n"
                "}\n\n" % (i, a[0], a[1], a[2], title, 1950 + i % 70, i % 60 + 1,
                            i % 12 + 1, i % 900, i % 900 + 14, 1000 + i % 9000, i, abstract))
PY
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
