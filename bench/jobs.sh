#!/bin/sh
# Times two command-line jobs end to end with the built executable:
#   --import of a generated 100,000-entry BibTeX file (about 40 MB) into a new
#            shelf (target: under 1.5 s);
#   --read   of a generated 100 MB PDF whose DOI is only in its last
#            compressed stream (target: under 0.5 s).
# Usage: bench/jobs.sh [path/to/zemlo-cite] [work folder]
# The data is generated once into the work folder (default /tmp/zemlo-bench-jobs)
# and reused on later runs; each job runs three times and every time is shown.
set -eu

exe=${1:-$(dirname "$0")/../build/zemlo-cite}
work=${2:-/tmp/zemlo-bench-jobs}
mkdir -p "$work"
py=python3

if [ ! -f "$work/big.bib" ]; then
    "$py" "$(dirname "$0")/genbib.py" "$work/big.bib" 100000 6
fi

if [ ! -f "$work/big.pdf" ]; then
    "$py" - "$work/big.pdf" <<'PY'
import os, random, sys, zlib
rnd = random.Random(11)
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n")
n = 3
def obj(body):
    global n
    out.extend(b"%d 0 obj\n" % n + body + b"\nendobj\n")
    n += 1
pages = 40
words = b"the of and a shelf paper stream model result figure table method data".split()
for p in range(pages):
    # A page: its compressed content (about 200 KB of text operators) and
    # an uncompressed 2.3 MB image.
    lines = []
    for k in range(4000):
        text = b" ".join(rnd.choice(words) for _ in range(6))
        lines.append(b"BT /F1 9 Tf 72 %d Td (%s) Tj ET" % (k % 700, text))
    if p == pages - 1:
        lines.append(b"BT /F1 9 Tf 72 40 Td (https://doi.org/10.5281/) Tj (zenodo.1234567) Tj ET")
    content = zlib.compress(b"\n".join(lines))
    obj(b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources << /XObject << /Im0 %d 0 R >> >> >>" % (n + 1, n + 2))
    obj(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream")
    image = os.urandom(2_400_000)
    obj(b"<< /Type /XObject /Subtype /Image /Width 800 /Height 1000 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Length %d >>\nstream\n" % len(image) + image + b"\nendstream")
out.extend(b"2 0 obj\n<< /Type /Pages /Count %d >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%%%EOF\n" % pages)
open(sys.argv[1], "wb").write(out)
PY
fi

ls -l "$work/big.bib" "$work/big.pdf"

# Wall-clock time, and the processor time (user + system) that is less
# disturbed by other programs on a busy machine.
timeit() {
    label=$1
    shift
    for run in 1 2 3; do
        /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || true
        read -r wall user sys <"$work/time.txt"
        echo "$label run $run: ${wall} s wall, ${user} s user + ${sys} s system"
    done
    head -c 400 "$work/out.txt"
    head -c 400 "$work/err.txt"
}

timeit "--import 100000 entries" sh -c 'rm -f "$1" && exec "$2" --import "$3" "$1"' sh "$work/new.zeshelf" "$exe" "$work/big.bib"
timeit "--read 100 MB PDF" "$exe" --read "$work/big.pdf"
