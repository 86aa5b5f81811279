#!/bin/sh
# Figures for shelves carried by git:
#  1. --merge of three shelves of N references (default 100,000): base is
#     the generated shelf, ours and theirs each change the tags of 1% of its
#     entries, the title of 0.1% and add 500 entries of their own; three
#     runs, each on a fresh copy of ours, with wall and cpu seconds and peak
#     memory.
#  2. What one tag costs in a git repository holding a shelf with about
#     100 MB of papers (20 random, incompressible "PDFs" of 5 MB): the pack
#     size after `git gc` before and after a commit in which the window
#     (the --shot run, saving with "w") tagged one entry.
# Usage: bench/sync_scale.sh [N] [path/to/zemlo-cite] [work folder]
set -eu

n=${1:-100000}
exe=$(realpath "${2:-$(dirname "$0")/../build/zemlo-cite}")
work=${3:-/tmp/zemlo-bench-sync}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
timed() {
    label=$1
    shift
    /usr/bin/time -f "$label: %e s wall, %U + %S s cpu, %M KB peak" "$@" >/dev/null
}

# 1. The merge.
bib="$work/refs$n.bib"
base="$work/base$n.zeshelf"
[ -f "$bib" ] || python3 "$here/genbib.py" "$bib" "$n"
[ -f "$base" ] || "$exe" --import "$bib" "$base" >/dev/null
# One side's edits, made on the shelf text with Python's zipfile (stored
# members, which the program reads like its own).
side() {
    python3 - "$base" "$1" "$2" <<'EOF'
import random, sys, zipfile
src, out, name = sys.argv[1], sys.argv[2], sys.argv[3]
rnd = random.Random(name)
text = zipfile.ZipFile(src).read("shelf").decode()
cut = text.find("\n\ncollection ")
entries, collections = (text, "") if cut < 0 else (text[:cut], text[cut:])
head, *blocks = entries.split("\n\nentry ")
for i in rnd.sample(range(len(blocks)), len(blocks) // 100):
    lines = blocks[i].split("\n")
    lines.insert(2, "  @tag " + name)
    blocks[i] = "\n".join(lines)
for i in rnd.sample(range(len(blocks)), len(blocks) // 1000):
    blocks[i] = blocks[i].replace("\n  title = ", "\n  title = " + name + " ", 1)
blocks += ["%s%d\n  @type article\n  title = added by %s\n  year = 2025" % (name, k, name) for k in range(500)]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    z.writestr("shelf", "\n\nentry ".join([head] + blocks) + "\n" + collections)
EOF
}
[ -f "$work/ours$n.zeshelf" ] || side "$work/ours$n.zeshelf" ours
[ -f "$work/theirs$n.zeshelf" ] || side "$work/theirs$n.zeshelf" theirs
echo "merge: three shelves of $(unzip -p "$base" shelf | wc -c) bytes of shelf text"
for run in 1 2 3; do
    cp "$work/ours$n.zeshelf" "$work/merged.zeshelf"
    timed "--merge $n" "$exe" --merge "$base" "$work/merged.zeshelf" "$work/theirs$n.zeshelf"
done
"$exe" --check "$work/merged.zeshelf"

# 2. The pack growth of a one-tag change.
repo="$work/repo"
rm -rf "$repo"
mkdir -p "$repo"
shelf="$repo/papers.zeshelf"
"$exe" --import "$work/refs$n.bib" "$shelf" >/dev/null
for i in $(seq 1 20); do
    pdf="$work/paper$i.pdf"
    [ -f "$pdf" ] || { printf '%%PDF-1.4\n%% paper %d\n' "$i"; head -c 5000000 /dev/urandom; printf '\n%%%%EOF\n'; } >"$pdf"
    "$exe" --add "$shelf" "$pdf" >/dev/null
done
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@example.org GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@example.org
git -C "$repo" init -q
(cd "$repo" && "$exe" --git-setup >/dev/null)
git -C "$repo" add -A
git -C "$repo" commit -qm papers
git -C "$repo" gc -q
pack() { du -cb "$repo"/.git/objects/pack/*.pack | tail -1 | cut -f1; }
before=$(pack)
SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software "$exe" --shot "$work/shot.png" "$shelf" --do "tag reviewed;w" >/dev/null
git -C "$repo" commit -qam "one tag"
git -C "$repo" show --stat HEAD | tail -1
git -C "$repo" diff HEAD~1 HEAD | grep '^[-+] ' || true
git -C "$repo" gc -q
after=$(pack)
echo "shelf: $(wc -c <"$shelf") bytes; pack after gc: $before bytes, after the one-tag commit and gc: $after bytes; growth $((after - before)) bytes"
