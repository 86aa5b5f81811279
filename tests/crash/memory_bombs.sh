#!/bin/bash
# Memory and time bombs against the readers, at full size, each measured with
# /usr/bin/time -v. Every job must end (within its time limit) with a result
# or a message, and its peak resident size must stay under the stated bound.
# Each run gets an address space cap, so a bomb that goes off fails the case
# instead of taking the machine down. Not part of the CI tests: the files are
# hundreds of megabytes.
#
# The zip bomb is a shelf made by Python's zipfile whose one paper unpacks
# to 4 GiB of zeros (about 4 MB packed): the jobs that read only the shelf
# text check it in pieces, the others refuse it, all within a few hundred MB
# under a 1 GiB address space cap.
#
# Usage: memory_bombs.sh <zemlo-cite> [bib MB (500)] [pdf MB (256)] [members (1000000)]
set -u
exe=${1:?usage: memory_bombs.sh <zemlo-cite> [bib MB] [pdf MB] [members]}
bibMb=${2:-500}
pdfMb=${3:-256}
members=${4:-1000000}
python=/usr/bin/python3
work=$(mktemp -d /tmp/zemlo-bombs.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# case <name> <bound MB> <seconds> <command...>: runs the command under an
# address space cap ($cap KiB, 6 GiB unless set) and reports exit code, peak
# RSS and time.
case_() {
    local name=$1 bound=$2 seconds=$3
    shift 3
    local log="$work/time.log"
    ( ulimit -v "${cap:-6291456}"; timeout "$seconds" /usr/bin/time -v "$@" >"$work/out" 2>"$log" )
    local code=$?
    local rss=$(awk '/Maximum resident set size/ {print int($6 / 1024)}' "$log")
    local took=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log")
    local said=$(grep -v -E '^\s|^Command' "$log" | head -1)
    local verdict=ok
    if [ "$code" = 124 ]; then verdict="FAIL (still running after ${seconds}s)";
    elif [ "$code" -gt 3 ]; then verdict="FAIL (exit $code)";
    elif [ -n "$rss" ] && [ "$rss" -gt "$bound" ]; then verdict="FAIL (over ${bound} MB)"; fi
    case $verdict in FAIL*) failures=$((failures + 1)) ;; esac
    printf '%-44s exit %-3s peak %5s MB (bound %5s MB) %8s  %s  %s\n' "$name" "$code" "${rss:-?}" "$bound" \
        "${took:-?}" "$verdict" "${said:0:70}"
}

"$python" - "$work" "$bibMb" "$pdfMb" "$members" <<'PY'
import os, struct, sys, zlib
work, bib_mb, pdf_mb, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
p = lambda n: os.path.join(work, n)
chunk = b"a" * (1 << 20)
with open(p("oneline.bib"), "wb") as f:
    f.write(b"@misc{long, title = {")
    for _ in range(bib_mb):
        f.write(chunk)
    f.write(b"}}")
depth = (pdf_mb << 20) // 7  # "<</A " opens, ">>" closes: 7 bytes a level
with open(p("nested.pdf"), "wb") as f:
    f.write(b"%PDF-1.4\n1 0 obj\n")
    for piece in (b"<</A ", b">>"):
        block = piece * (1 << 16)
        for _ in range(depth >> 16):
            f.write(block)
    f.write(b"\nendobj\n%%EOF\n")
# Many members, really there: an archive of `count` empty papers.
shelf = b"zemlo cite 1\n\nentry k\n  @type misc\n"
with open(p("members.zeshelf"), "wb") as f:
    central, off = [], 0
    names = [b"shelf"] + [b"docs/%d" % i for i in range(count)]
    for i, n in enumerate(names):
        data = shelf if i == 0 else b""
        crc = zlib.crc32(data)
        rec = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, len(data), len(data), len(n), 0) + n + data
        f.write(rec)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc, len(data), len(data),
                                   len(n), 0, 0, 0, 0, 0, off) + n)
        off += len(rec)
    cd = b"".join(central)
    f.write(cd)
    z64 = off + len(cd)
    f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(names), len(names), len(cd), off))
    f.write(struct.pack("<IIQI", 0x07064B50, 0, z64, 1))
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
# A member of 1 GiB of zeros declared as 1000 bytes.
c = zlib.compressobj(9, zlib.DEFLATED, -15)
bomb = b"".join(c.compress(chunk) for _ in range(1024)) + c.flush()
with open(p("inflate.zeshelf"), "wb") as f:
    n = b"docs/bomb.pdf"
    f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, 0, len(bomb), 1000, len(n), 0) + n + bomb)
    cd = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, 0, len(bomb), 1000, len(n), 0, 0, 0, 0, 0, 0) + n
    f.write(cd)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(cd), 30 + len(n) + len(bomb), 0))
# Forty string macros, each twice the one before.
with open(p("macros.bib"), "w") as f:
    f.write('@string{s0 = "xxxxxxxxxxxxxxxx"}\n')
    for i in range(1, 40):
        f.write("@string{s%d = s%d # s%d}\n" % (i, i - 1, i - 1))
    f.write("@misc{bomb, title = s39}\n")
# One entry with 200000 distinct fields (2 MB).
with open(p("fields.bib"), "w") as f:
    f.write("@misc{k," + ",".join("f%d=1" % i for i in range(200000)) + "}\n")
PY
"$python" - "$work/zipbomb.zeshelf" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('shelf', b'zemlo cite 1\n\nentry bomb\n  @type misc\n  @doc bomb.pdf\n')
    with z.open('docs/bomb.pdf', 'w', force_zip64=True) as f:
        zeros = bytes(1 << 20)
        for _ in range(4096):
            f.write(zeros)
PY
printf '@misc{one, title = {One}}\n' >"$work/one.bib"
printf '%%PDF-1.4\n%%%%EOF\n' >"$work/small.pdf"
ls -l "$work" | awk 'NR > 1 {printf "  %-20s %8.1f MB\n", $9, $5 / 1048576}'

case_ "BibTeX of one ${bibMb} MB line (--import)" $((bibMb * 5 + 64)) 600 \
    "$exe" --import "$work/oneline.bib" "$work/oneline.zeshelf"
case_ "PDF of ${pdfMb} MB nested dictionaries (--read)" $((pdfMb * 2 + 64)) 600 \
    "$exe" --read "$work/nested.pdf"
case_ "archive of $members members (--check)" 1024 600 "$exe" --check "$work/members.zeshelf"
case_ "member of 1 GiB declared 1000 B (--extract)" 64 60 "$exe" --extract "$work/inflate.zeshelf" "$work/out"
cap=1048576 case_ "zip bomb, 4 GiB in 4 MB (--check)" 300 600 "$exe" --check "$work/zipbomb.zeshelf"
cap=1048576 case_ "zip bomb (--list)" 300 60 "$exe" --list "$work/zipbomb.zeshelf"
cap=1048576 case_ "zip bomb (--import of a .bib into it)" 300 60 \
    "$exe" --import "$work/one.bib" "$work/zipbomb.zeshelf"
cap=1048576 case_ "zip bomb (--import of it into another)" 300 60 \
    "$exe" --import "$work/zipbomb.zeshelf" "$work/other.zeshelf"
cap=1048576 case_ "zip bomb (--extract)" 300 60 "$exe" --extract "$work/zipbomb.zeshelf" "$work/out"
cap=1048576 case_ "zip bomb (--add)" 300 60 "$exe" --add "$work/zipbomb.zeshelf" "$work/small.pdf"
case_ "40 doubling string macros, 1 KB (--import)" 256 120 \
    "$exe" --import "$work/macros.bib" "$work/macros.zeshelf"
case_ "one entry of 200000 fields, 2 MB (--import)" 256 60 \
    "$exe" --import "$work/fields.bib" "$work/fields.zeshelf"
[ $failures = 0 ] && echo "all bounded" || echo "$failures bombs went off"
[ $failures = 0 ]
