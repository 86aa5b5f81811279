#!/bin/bash
# Saves and exports onto a full disk: a 1 MiB tmpfs when this may mount one
# (root), else a file size limit. Each failure must print the program's
# message, exit 1, keep the previous file byte for byte and leave no
# temporary file; once there is room again the same jobs succeed.
#
# Usage: full_disk.sh <zemlo-cite>
set -u
exe=${1:?usage: full_disk.sh <zemlo-cite>}
work=$(mktemp -d /tmp/zemlo-full.XXXXXX)
disk="$work/disk"
mkdir -p "$disk"
mounted=0
cleanup() {
    [ $mounted = 1 ] && umount "$disk"
    rm -rf "$work"
}
trap cleanup EXIT

limit=""
if mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
    mounted=1
    echo "on a 1 MiB tmpfs"
else
    limit="trap '' XFSZ; ulimit -f 1024;"
    echo "no tmpfs; with a file size limit of 1 MiB"
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
job() { bash -c "$limit exec \"\$0\" \"\$@\"" "$exe" "$@"; }
only() {  # the folder holds exactly these names
    local got want
    got=$(cd "$disk" && ls -A | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "$1: the disk holds [$got], expected [$want]"
}

head -c 300000 /dev/urandom >"$work/first.pdf"
head -c 700000 /dev/urandom >"$work/second.pdf"
shelf="$disk/s.zeshelf"
job --add "$shelf" "$work/first.pdf" >/dev/null || fail "the first paper does not fit"
cp "$shelf" "$work/before.zeshelf"

# The shelf with both papers needs more room than is left beside the old one.
err=$(job --add "$shelf" "$work/second.pdf" 2>&1 >/dev/null)
code=$?
[ $code = 1 ] || fail "add on a full disk exited $code"
if [ $mounted = 1 ]; then want="no space left on the device"; else want="the file is too large for its limit"; fi
[ "$err" = "cannot write $shelf: $want" ] || fail "add on a full disk said: $err"
cmp -s "$shelf" "$work/before.zeshelf" || fail "the failed add changed the shelf"
"$exe" --check "$shelf" >/dev/null 2>&1 || fail "the shelf no longer loads"
only s.zeshelf
echo "add: refused, shelf kept"

# An export over an earlier one, with the disk filled up to a few KiB.
for i in $(seq 0 1999); do
    printf '@misc{m%d, title = {Entry number %d with a longer title}}\n' "$i" "$i"
done >"$work/many.bib"
"$exe" --import "$work/many.bib" "$work/many.zeshelf" >/dev/null || fail "cannot build the export shelf"
printf '%% notes kept by hand\n' >"$disk/out.bib"
if [ $mounted = 1 ]; then
    head -c 2000000 /dev/zero >"$disk/filler" 2>/dev/null
    err=$("$exe" --export "$work/many.zeshelf" "$disk/out.bib" 2>&1 >/dev/null)
    code=$?
else
    touch "$disk/filler"
    err=$(bash -c "trap '' XFSZ; ulimit -f 16; exec \"\$0\" \"\$@\"" "$exe" --export "$work/many.zeshelf" \
        "$disk/out.bib" 2>&1 >/dev/null)
    code=$?
fi
[ $code = 1 ] || fail "export on a full disk exited $code"
[ "$err" = "cannot write" ] || fail "export on a full disk said: $err"
[ "$(cat "$disk/out.bib")" = "% notes kept by hand" ] || fail "the failed export changed the earlier file"
only filler out.bib s.zeshelf
echo "export: refused, earlier export kept"

# With room again both succeed.
rm -f "$disk/filler" "$disk/out.bib"
job --export "$work/many.zeshelf" "$disk/out.bib" >/dev/null || fail "export with room failed"
grep -q '@misc{m1999,' "$disk/out.bib" || fail "the export is incomplete"
rm -f "$disk/out.bib"
head -c 200000 /dev/urandom >"$work/third.pdf"
job --add "$shelf" "$work/third.pdf" >/dev/null || fail "add with room failed"
"$exe" --check "$shelf" 2>/dev/null | grep -q '^ok  2 references, 2 papers' || fail "the shelf after the add is wrong"
only s.zeshelf
echo ok
