# What the window tests on a virtual X display share; sourced by them after
# they set EXE. need_tools skips (exit 77, ctest's SKIP_RETURN_CODE) when a
# tool is missing; start_display starts Xvfb on a display of its own;
# open_window starts the program on a shelf and gives its window the keys.
# The temporary folder, Xvfb and the program go when the test ends.

need_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
SHELF=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*"
    [ -f "$WORK/app.log" ] && sed 's/^/  app: /' "$WORK/app.log"
    [ -n "$SHELF" ] && [ -f "$SHELF" ] && unzip -p "$SHELF" shelf 2>/dev/null | sed 's/^/  shelf: /'
    exit 1
}

# The preferences folder goes to the temporary folder, never the real home.
export XDG_DATA_HOME="$WORK/data"
mkdir -p "$XDG_DATA_HOME"
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER
export SDL_RENDER_DRIVER=software

# Xvfb writes the number of the display it took to fd 3.
start_display() {
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
    XVFB_PID=$!
    i=0
    while [ ! -s "$WORK/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$WORK/display" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    export DISPLAY=":$(head -n 1 "$WORK/display")"
}

# No window manager: the window goes to the top left and gets the keys.
open_window() {
    "$EXE" --no-splash "$1" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    WIN=$(xdotool search --sync --onlyvisible --name '^zemlo cite$' 2>/dev/null | head -n 1)
    [ -n "$WIN" ] || fail "no window appeared"
    xdotool windowmove --sync "$WIN" 0 0 windowfocus --sync "$WIN" 2>/dev/null
}
