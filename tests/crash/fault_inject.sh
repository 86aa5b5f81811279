#!/bin/bash
# Fails each write, pwrite, fsync, fdatasync, rename and copy_file_range of a
# save in turn, with strace's fault injection and several error numbers: an
# --import and an --add into a shelf that holds a paper, each run again and
# again with the N-th call of one kind failing (N = 1, 2, ... until a run
# makes fewer than N such calls). After every run
# the shelf must be byte for byte the old shelf or the new one, load with
# --check, and have no temporary file beside it; a job that left the old
# shelf must have exited non-zero, and one that exited non-zero must have
# said "cannot write <shelf>: " and the error's plain words. Prints the figures: faults injected, shelves
# in a third state, misreported outcomes.
#
# Usage: fault_inject.sh <zemlo-cite>   (exit 77 when strace is missing or
# cannot trace here)
set -u
exe=${1:?usage: fault_inject.sh <zemlo-cite>}
command -v strace >/dev/null || { echo "strace is missing"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }

work=$(mktemp -d /tmp/zemlo-faults.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/shelf" "$work/spare"
shelf="$work/shelf/s.zeshelf"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A shelf with references and a paper larger than one write of the saver,
# and the two saves tried on it: an import of one reference, and an add of
# a second paper. What each save makes of the shelf is written on a copy
# under the same name elsewhere (the writer is deterministic).
for i in $(seq 1 200); do
    printf '@article{base%d, author = {Author %d}, title = {Title %d}, year = {2001}}\n' "$i" "$i" "$i"
done >"$work/base.bib"
head -c 40000000 /dev/urandom | { printf '%%PDF-1.4\n'; cat; } >"$work/paper.pdf"
head -c 300000 /dev/urandom | { printf '%%PDF-1.4\n'; cat; } >"$work/second.pdf"
printf '@misc{incoming, title = {The incoming reference}, year = {2024}}\n' >"$work/new.bib"
"$exe" --import "$work/base.bib" "$shelf" >/dev/null || fail "cannot build the shelf"
"$exe" --add "$shelf" "$work/paper.pdf" >/dev/null || fail "cannot add the paper"
cp "$shelf" "$work/old.zeshelf"
saves=("--import $work/new.bib $shelf" "--add $shelf $work/second.pdf")
for s in 0 1; do
    cp "$shelf" "$work/spare/s.zeshelf"
    # shellcheck disable=SC2086
    "$exe" ${saves[$s]//$shelf/$work/spare/s.zeshelf} >/dev/null || fail "the clean save ${saves[$s]} failed"
    cp "$work/spare/s.zeshelf" "$work/new$s.zeshelf"
    cmp -s "$work/old.zeshelf" "$work/new$s.zeshelf" && fail "the save ${saves[$s]} changed nothing"
done

# The words each error number is reported with.
declare -A reason=([ENOSPC]="no space left on the device" [EDQUOT]="the disk quota is full"
                   [EFBIG]="the file is too large for its limit" [EIO]="the device reports an input/output error")

injected=0 third=0 misreported=0 failedRuns=0
declare -A perCall
calls="write:ENOSPC write:EDQUOT write:EFBIG write:EIO pwrite64:ENOSPC pwrite64:EIO fsync:EIO fsync:ENOSPC
       fdatasync:EIO rename:EIO rename:EDQUOT copy_file_range:ENOSPC copy_file_range:EIO"
for s in 0 1; do
for call in $calls; do
    sc=${call%%:*} errno=${call#*:}
    perCall[$sc]=${perCall[$sc]:-0}
    for ((n = 1; ; n++)); do
        cp "$work/old.zeshelf" "$shelf"
        # shellcheck disable=SC2086
        strace -f -qq -o "$work/trace" -e trace="$sc" -e inject="$sc:error=$errno:when=$n" \
            "$exe" ${saves[$s]} >"$work/out" 2>"$work/err"
        code=$?
        grep -q INJECTED "$work/trace" || break
        injected=$((injected + 1))
        perCall[$sc]=$((perCall[$sc] + 1))
        what="${saves[$s]%% *} with $sc call $n failing with $errno"
        if cmp -s "$shelf" "$work/old.zeshelf"; then
            state=old
        elif cmp -s "$shelf" "$work/new$s.zeshelf"; then
            state=new
        else
            state=third
            third=$((third + 1))
            echo "third state: $what" >&2
        fi
        [ $code = 0 ] || failedRuns=$((failedRuns + 1))
        if [ $state = old ] && [ $code = 0 ]; then
            misreported=$((misreported + 1))
            echo "said it saved, shelf unchanged: $what" >&2
        elif [ $code != 0 ] && [ "$(cat "$work/err")" != "cannot write $shelf: ${reason[$errno]}" ]; then
            misreported=$((misreported + 1))
            echo "failed saying [$(cat "$work/err")]: $what" >&2
        elif [ $state = new ] && [ $code != 0 ]; then
            misreported=$((misreported + 1))
            echo "said it failed, shelf saved: $what" >&2
        fi
        if [ $state != third ]; then
            "$exe" --check "$shelf" >/dev/null 2>&1 || fail "the shelf no longer loads: $what"
        fi
        left=$(cd "$work/shelf" && ls -A | grep -v '^s\.zeshelf$')
        [ -z "$left" ] && continue
        echo "left beside the shelf after $what: $left" >&2
        third=$((third + 1))
        (cd "$work/shelf" && ls -A | grep -v '^s\.zeshelf$' | xargs -r rm -f)
    done
done
done

for sc in write pwrite64 fsync fdatasync rename copy_file_range; do
    printf '%-16s %d faults\n' "$sc" "${perCall[$sc]}"
done
echo "$injected faults injected, $failedRuns saves failed, $third shelves in a third state" \
     "(or temporary files left), $misreported outcomes misreported"
[ $third = 0 ] && [ $misreported = 0 ] || exit 1
[ $injected -gt 0 ] || fail "no fault was injected"
