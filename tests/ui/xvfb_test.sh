#!/bin/sh
# The window as a person uses it, on a virtual X display: start zemlo-cite
# on a shelf, let another program write a newer copy over the open shelf
# file in place, type a search and edit it with the caret keys and Delete
# (which must not delete an entry), type another search, move with the arrow
# keys, mark two entries with Space, tag them on the ":" command line, tag
# again and undo that with ctrl Z, save with ctrl S, take a picture of the
# screen and quit with ctrl Q. Then the saved shelf is exported with --export and checked, and
# the picture is checked at places the layout fixes.
#
# Usage: xvfb_test.sh <path to zemlo-cite>
# Exit 0 when it passed, 1 when it failed, 77 when Xvfb or xdotool are
# missing (ctest's SKIP_RETURN_CODE).
set -u

EXE=${1:?usage: xvfb_test.sh <zemlo-cite>}
. "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool

# Three references; "an" finds the first two (Anders and Hanna).
cat >"$WORK/three.bib" <<'EOF'
@article{anders2019, author = {Anders, Eva}, title = {Tides and tables}, year = 2019}
@article{hanna2020, author = {Hanna, Ole}, title = {Glass shelves}, year = 2020}
@article{moss2021, author = {Moss, Ida}, title = {Quiet rooms}, year = 2021}
EOF
SHELF="$WORK/three.zeshelf"
"$EXE" --import "$WORK/three.bib" "$SHELF" >/dev/null || fail "--import did not make the shelf"

start_display
open_window "$SHELF"
sleep 0.5

# Another program writes a newer copy of the shelf over the open file in
# place (cp keeps the file and cuts it short first): the window merges it,
# so the reference the copy added is there after the window's save too. The
# window looks at its file about once a second.
echo '@misc{other, title = {Newer copy}}' >"$WORK/other.bib"
cp "$SHELF" "$WORK/newer.zeshelf"
"$EXE" --import "$WORK/other.bib" "$WORK/newer.zeshelf" >/dev/null || fail "--import did not make the newer shelf"
cp "$WORK/newer.zeshelf" "$SHELF" || fail "cp over the open shelf failed"
cmp -s "$WORK/newer.zeshelf" "$SHELF" || fail "cp did not rewrite the open shelf"
sleep 3

keys() { xdotool key --delay 60 "$@"; sleep 0.3; }
typed() { xdotool type --delay 60 "$1"; sleep 0.3; }

typed "glass"         # a search being typed is edited as text:
keys Left Delete      # Delete takes the last letter, never an entry
keys BackSpace Home Delete End
keys ctrl+l           # clears the search
typed "an"            # just type: the search finds two
keys Down             # the cursor to the second row, the list takes the keys
keys space            # mark it (the cursor stays on the last row)
keys Up space         # mark the first row too
keys shift+semicolon  # the command line
typed "tag x"
keys Return           # runs it; the search has the keys again
keys Up               # back to the list, where ":" opens the command line
keys shift+semicolon
typed "tag y"
keys Return
keys ctrl+z           # takes "tag y" back
# Setting the window's minimum size once its fonts are loaded moves it back
# to where SDL last knew it, which a slow build does after the move above.
xdotool windowmove --sync "$WIN" 0 0 2>/dev/null
BEFORE_SAVE=$(stat -c %i "$SHELF")
keys ctrl+s
# A slow build (the sanitizers) may still be working through the keys: wait
# until the save has replaced the file.
i=0
while [ "$(stat -c %i "$SHELF")" = "$BEFORE_SAVE" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
sleep 0.5

grab() {
    /usr/bin/python3 -c 'import sys
from PIL import ImageGrab
ImageGrab.grab(xdisplay=sys.argv[1]).save(sys.argv[2])' "$DISPLAY" "$1" 2>"$WORK/grab.log"
}
SHOT=
IDLE_SHOT="$WORK/idle.png"
if command -v /usr/bin/python3 >/dev/null 2>&1 &&
    /usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null; then
    SHOT="${XVFB_TEST_SHOT:-$WORK/screen.png}"
    # The picture is taken again until the saved message shows, for at most
    # the message's own 4.5 seconds.
    i=0
    while grab "$SHOT" && [ $i -lt 8 ] && ! /usr/bin/python3 -c 'import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
sys.exit(0 if any(im.getpixel((x, y))[0] > 140 and im.getpixel((x, y))[1] > 105
                  for x in range(700, 1340) for y in range(812, 840)) else 1)' "$SHOT"; do
        sleep 0.5
        i=$((i + 1))
    done
    [ -f "$SHOT" ] || SHOT=
    # Left alone, the window draws again only when the status message
    # ("saved ...") has had its 4.5 seconds: six seconds on, it must be gone.
    [ -n "$SHOT" ] && { sleep 6; grab "$IDLE_SHOT" || SHOT=; }
fi

keys ctrl+q
i=0
while kill -0 "$APP_PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$APP_PID" 2>/dev/null && fail "ctrl Q did not end the program"
wait "$APP_PID"
code=$?
APP_PID=
[ $code -eq 0 ] || fail "the program exited with $code"

# The saved shelf: the two marked references carry the tag x, not y; the
# third carries none.
"$EXE" --export "$SHELF" "$WORK/out.bib" >/dev/null || fail "--export failed"
tags_of() {
    awk -v key="$1" '
        /^@/ { inside = index($0, "{" key ",") > 0 }
        inside && /keywords/ { sub(/.*= *\{/, ""); sub(/\},?$/, ""); print }' "$WORK/out.bib"
}
[ "$(tags_of anders2019)" = "x" ] || fail "anders2019 keywords: '$(tags_of anders2019)'"
[ "$(tags_of hanna2020)" = "x" ] || fail "hanna2020 keywords: '$(tags_of hanna2020)'"
[ -z "$(tags_of moss2021)" ] || fail "moss2021 keywords: '$(tags_of moss2021)'"
grep -q '^@misc{other,' "$WORK/out.bib" || fail "the reference of the newer copy is gone"
grep -q '^@article{moss2021,' "$WORK/out.bib" || fail "moss2021 is missing from the export"
[ "$(grep -c '^@article{' "$WORK/out.bib")" = 3 ] || fail "Delete in the search bar deleted an entry"
for title in "Tides and tables" "Glass shelves" "Quiet rooms"; do
    grep -q "title *= *{$title}" "$WORK/out.bib" || fail "the title $title did not outlive the rewrite of the file"
done

# The picture: the window (1340 x 840) at the top left of the screen. The
# menu bar and the status line are panel; in the list, between the sidebar
# and the detail pane, the two marked rows are tinted oxblood and the rest
# of the list is the window's background; below the window is the screen.
# The status message is gold at the right of the status line, and six idle
# seconds later the same place holds only the dim hint.
if [ -n "$SHOT" ]; then
    /usr/bin/python3 - "$SHOT" "$IDLE_SHOT" <<'EOF' || fail "the picture does not show the window as laid out"
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
idle = Image.open(sys.argv[2]).convert("RGB")
def gold_in_status(picture):
    return sum(1 for x in range(700, 1340) for y in range(812, 840)
               if picture.getpixel((x, y))[0] > 140 and picture.getpixel((x, y))[1] > 105)
assert gold_in_status(im) > 20, "no status message after saving"
assert gold_in_status(idle) == 0, "the status message outlived its time"
assert idle.getpixel((640, 836)) == (0x13, 0x12, 0x18), idle.getpixel((640, 836))
panel, background = (0x13, 0x12, 0x18), (0x0C, 0x0B, 0x0E)
assert im.size == (1600, 1000), im.size
assert im.getpixel((640, 3)) == panel, im.getpixel((640, 3))
assert im.getpixel((640, 836)) == panel, im.getpixel((640, 836))
assert im.getpixel((640, 900)) == (0, 0, 0), im.getpixel((640, 900))
column = [im.getpixel((640, y)) for y in range(840)]
tinted = [y for y, p in enumerate(column) if p[0] > p[2] + 10]
assert len(tinted) > 60, "no marked rows: %d" % len(tinted)
assert max(tinted) < 300, "tint below the two rows at %d" % max(tinted)
assert column[600] == background, column[600]
print("picture ok")
EOF
else
    echo "no screen grabber (python3-pil with X support): picture not checked"
fi
echo "passed"
exit 0
