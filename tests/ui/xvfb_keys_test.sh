#!/bin/sh
# The keyboard as a new user meets it, on a virtual X display: ":" typed into
# the empty search bar opens the command line (also right after a command,
# so ":collect x" then ":w" saves), while ":" inside a search is searched
# for; F10 and Alt alone open the menus, which the arrows and Return work;
# F2 and Tab reach every field an entry holds (date, location) and setting
# the year moves the date with it; quitting with unsaved changes offers
# "save and quit", which Return takes. What happened is read back from the
# shelf file's text.
#
# Usage: xvfb_keys_test.sh <path to zemlo-cite>
# Exit 0 when it passed, 1 when it failed, 77 when Xvfb, xdotool, xwininfo
# or unzip are missing (ctest's SKIP_RETURN_CODE).
set -u

EXE=${1:?usage: xvfb_keys_test.sh <zemlo-cite>}
. "$(dirname "$0")/xvfb_lib.sh"
need_tools Xvfb xdotool xwininfo unzip

# Newest first on screen: moss, Thanh:TB18, anders.
cat >"$WORK/three.bib" <<'BIB'
@article{anders2019, author = {Anders, Eva}, title = {Tides and tables}, year = 2019}
@inproceedings{Thanh:TB18, author = {Thanh, Han The}, title = {Micro-typography}, year = 1998,
  date = {1998-05-03}, location = {Brno}, maintitle = {Collected papers}}
@article{moss2021, author = {Moss, Ida}, title = {Quiet rooms}, year = 2021}
BIB
SHELF="$WORK/three.zeshelf"
"$EXE" --import "$WORK/three.bib" "$SHELF" >/dev/null || fail "--import did not make the shelf"

start_display
open_window "$SHELF"
sleep 1

keys() { xdotool key --delay 80 "$@"; sleep 0.3; }
typed() { xdotool type --delay 80 "$1"; sleep 0.3; }
shelf_text() { unzip -p "$SHELF" shelf; }
# Waits until the shelf file has been written again (a save replaces it).
saved_after() {
    i=0
    while [ "$(stat -c %i "$SHELF")" = "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ "$(stat -c %i "$SHELF")" != "$1" ]
}
# The block of one entry in the shelf text.
entry_of() { shelf_text | awk -v key="$1" '/^entry / { on = $2 == key } on'; }

# 1. ":" from the empty search bar, twice in a row; ":" inside a search.
typed "thanh:tb"                  # finds only Thanh:TB18
keys Down                         # the list has the keys
keys shift+semicolon
typed "tag colon"
keys Return
keys Escape                       # the search is emptied and has the focus
BEFORE=$(stat -c %i "$SHELF")
typed ":collect x"
keys Return
typed ":w"                        # straight after a command: not a search
keys Return
saved_after "$BEFORE" || fail ":w after :collect did not save"
shelf_text | grep -q '^collection x$' || fail "the collection x is not on the saved shelf"
entry_of Thanh:TB18 | grep -q '^  @tag colon$' || fail "\"thanh:tb\" was not searched for as typed"
[ "$(shelf_text | grep -c '^  @tag colon$')" = 1 ] || fail "the tag went to more than one entry"

# 2. The menus from the keyboard: F10, the shelf menu's "save" (third item).
keys ctrl+r                       # an unsaved change: Thanh:TB18 read
BEFORE=$(stat -c %i "$SHELF")
keys F10
keys Down Down
keys Return
saved_after "$BEFORE" || fail "F10, Down, Down, Return did not save"
entry_of Thanh:TB18 | grep -q '^  @read$' || fail "the read mark was not saved"
# Alt alone, then Right to the entry menu, Down to "mark read / unread"
# (over a separator), Return; then the save by the menus again.
keys alt
keys Right Down Down Down Down Down
keys Return
BEFORE=$(stat -c %i "$SHELF")
keys alt Down Down Return
saved_after "$BEFORE" || fail "Alt, Down, Down, Return did not save"
entry_of Thanh:TB18 | grep -q '^  @read$' && fail "the entry menu's read / unread did not run"

# 3. Every field: F2 edits the title, Tab walks on to year, date, location.
keys F2 Tab                       # year
keys BackSpace BackSpace BackSpace BackSpace
typed "2001"
keys Tab                          # date: moved to 2001 with the year
keys Tab End                      # location
typed " Moravia"
keys Return

# 4. Quitting with unsaved changes: Return in the question saves and quits.
keys ctrl+q
# The question is a window of its own, titled as the main one but without
# its class (xdotool's search does not see it; xwininfo does).
BOX=
i=0
while [ -z "$BOX" ] && [ $i -lt 50 ]; do
    BOX=$(xwininfo -root -tree 2>/dev/null | awk '$2 == "\"zemlo" && $3 == "cite\":" && $4 == "()" { print $1; exit }')
    [ -z "$BOX" ] && sleep 0.1
    i=$((i + 1))
done
[ -n "$BOX" ] || fail "ctrl Q with unsaved changes asked nothing"
xdotool windowfocus --sync "$BOX" 2>/dev/null
sleep 0.5
xdotool key Return
i=0
while kill -0 "$APP_PID" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
kill -0 "$APP_PID" 2>/dev/null && fail "save and quit did not end the program"
wait "$APP_PID"
code=$?
APP_PID=
[ $code -eq 0 ] || fail "the program exited with $code"

ENTRY=$(entry_of Thanh:TB18)
echo "$ENTRY" | grep -q '^  year = 2001$' || fail "the year typed after Tab was not saved"
echo "$ENTRY" | grep -q '^  date = 2001-05-03$' || fail "the date did not follow the year"
echo "$ENTRY" | grep -q '^  location = Brno Moravia$' || fail "Tab did not reach the location"
echo "$ENTRY" | grep -q '^  maintitle = Collected papers$' || fail "the maintitle was lost"
echo "passed"
exit 0
