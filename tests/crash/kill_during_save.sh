#!/bin/bash
# Kills `zemlo-cite --import` with SIGKILL at random moments while it saves a
# large shelf, many times over. After every kill the shelf file must load
# (--check) and be byte for byte either the shelf before that import or the
# shelf the import would have written: never a mix, never a truncated file.
# After the last kill one import runs to the end; then no temporary file of
# the shelf may be left in its folder.
#
# Usage: kill_during_save.sh <zemlo-cite> [kills (default 20)] [paper MB (default 2)]
set -u
exe=${1:?usage: kill_during_save.sh <zemlo-cite> [kills] [paper MB]}
kills=${2:-20}
paperMb=${3:-2}
python=/usr/bin/python3

work=$(mktemp -d /tmp/zemlo-kill.XXXXXX)
trap 'rm -rf "$work"' EXIT
shelf="$work/shelf/big.zeshelf"
mkdir -p "$work/shelf" "$work/spare"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A large shelf: a few thousand references and three papers of random bytes,
# so a save writes many megabytes and takes long enough to be hit midway.
"$python" - "$work" "$paperMb" <<'PY'
import os, random, sys
work, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
with open(os.path.join(work, "base.bib"), "w") as f:
    for i in range(3000):
        f.write("@article{base%d,\n  author = {Author%d, Ann and Other, B.},\n"
                "  title = {A study of things number %d},\n  journal = {Journal %d},\n"
                "  year = {%d}, doi = {10.5555/base.%d}\n}\n" % (i, i, i, i % 50, 1950 + i % 70, i))
for n in range(3):
    with open(os.path.join(work, "paper%d.pdf" % n), "wb") as f:
        f.write(b"%PDF-1.4\n" + rnd.randbytes(mb << 20))
PY
"$exe" --import "$work/base.bib" "$shelf" >/dev/null || fail "cannot build the shelf"
for n in 0 1 2; do
    "$exe" --add "$shelf" "$work/paper$n.pdf" >/dev/null || fail "cannot add paper $n"
done

# How long one import takes, to spread the kills over it.
printf '@misc{probe, title = {Probe}}\n' >"$work/probe.bib"
cp "$shelf" "$work/spare/big.zeshelf"
start=$(date +%s%N)
"$exe" --import "$work/probe.bib" "$work/spare/big.zeshelf" >/dev/null || fail "probe import failed"
span=$(( ($(date +%s%N) - start) / 1000 ))  # microseconds
echo "one import: $((span / 1000)) ms; $kills kills"

caught=0
for ((i = 1; i <= kills; i++)); do
    printf '@misc{kill%d, title = {Kill number %d}, year = {2024}}\n' "$i" "$i" >"$work/step.bib"
    # The shelf this import would write, made on a copy under the same name
    # in another folder (the writer is deterministic, so the bytes match).
    cp "$shelf" "$work/old.zeshelf"
    cp "$shelf" "$work/spare/big.zeshelf"
    "$exe" --import "$work/step.bib" "$work/spare/big.zeshelf" >/dev/null || fail "import $i failed on the copy"
    cp "$work/spare/big.zeshelf" "$work/new.zeshelf"

    delay=$(( RANDOM * 32768 + RANDOM ))
    delay=$(( delay % (span + span / 4 + 1) ))
    "$exe" --import "$work/step.bib" "$shelf" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    if kill -KILL "$pid" 2>/dev/null; then caught=$((caught + 1)); fi
    wait "$pid" 2>/dev/null

    "$exe" --check "$shelf" >/dev/null 2>&1 || fail "kill $i (after ${delay} us): the shelf no longer loads"
    if cmp -s "$shelf" "$work/old.zeshelf"; then
        state=old
    elif cmp -s "$shelf" "$work/new.zeshelf"; then
        state=new
    else
        fail "kill $i (after ${delay} us): the shelf is neither the old nor the new one"
    fi
    echo "kill $i after $((delay / 1000)) ms: $state"
done
echo "$caught of $kills imports were killed while running"

printf '@misc{final, title = {After the kills}}\n' >"$work/final.bib"
"$exe" --import "$work/final.bib" "$shelf" >/dev/null || fail "the import after the kills failed"
"$exe" --check "$shelf" >/dev/null 2>&1 || fail "the shelf does not load after the last import"
left=$(find "$work/shelf" -mindepth 1 ! -name big.zeshelf)
[ -z "$left" ] || fail "files left beside the shelf after a successful save:
$left"
echo "ok"
