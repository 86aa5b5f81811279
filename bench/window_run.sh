#!/bin/bash
# The window's two wall-clock targets, measured on the sample shelf:
#   start-up  CPU time (user + system) and wall time of whole `--shot` runs
#             on the software renderer. A --shot run starts exactly like the
#             window (SDL, window, renderer, fonts, shelf) and then draws two
#             frames, reads the second back, encodes and writes a PNG and the
#             settings, so its time is an upper bound for start-up to the
#             first frame.
#   window    the real window on the sample shelf under Xvfb: wall time from
#             starting it to its first frame on the screen and to the first
#             frame that shows the shelf's rows (a large shelf is still
#             opening at the first frame), then the CPU it uses left alone
#             for a number of seconds (utime + stime from /proc/<pid>/stat).
# Usage: bench/window_run.sh [build folder] [runs] [idle seconds] [shelf]
# The shelf is the sample shelf unless one is given (`make sample`); the
# real window needs Xvfb, and /usr/bin/python3 with PIL to time its frames.
set -u
BUILD=${1:-build}
RUNS=${2:-7}
IDLE=${3:-5}
EXE=$BUILD/zemlo-cite
SHELF=${4:-$BUILD/sample.zeshelf}
[ -x "$EXE" ] || { echo "no $EXE: build first"; exit 1; }
[ -f "$SHELF" ] || { echo "no $SHELF (the sample shelf comes from make sample)"; exit 1; }

WORK=$(mktemp -d)
XVFB_PID=
APP_PID=
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
export XDG_DATA_HOME="$WORK/data"
mkdir -p "$XDG_DATA_HOME"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Start-up: median and best of RUNS.
for i in $(seq "$RUNS"); do
    SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software \
        /usr/bin/time -f "%U %S %e" -o "$WORK/time" \
        "$EXE" --no-splash --shot "$WORK/shot.png" "$SHELF" >/dev/null 2>"$WORK/err" ||
        { echo "--shot failed:"; cat "$WORK/err"; exit 1; }
    awk '{ printf "%d %d\n", ($1 + $2) * 1000 + 0.5, $3 * 1000 + 0.5 }' "$WORK/time" >>"$WORK/startup"
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d ms median, %d ms best", v[int((NR + 1) / 2)], v[1] }'; }
echo "start-up (--shot, $RUNS runs): cpu $(cut -d' ' -f1 "$WORK/startup" | median);" \
    "wall $(cut -d' ' -f2 "$WORK/startup" | median)"

# Idle: the real window on the software renderer under Xvfb.
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "idle: skipped, Xvfb is not installed"
    exit 0
fi
# A screen the size of the window, which SDL centres on it: the window
# covers it exactly.
Xvfb -displayfd 3 -screen 0 1340x840x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "idle: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$WORK/display")"
# The window is started from Python, which watches one pixel of the status
# line (panel colour once a frame is on screen) to time the first frame and
# one pixel of the list's cursor bar (accent colour once the first row is
# drawn) to time the first frame with rows, then leaves the window alone and
# reads its CPU ticks.
if /usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null; then
    SDL_RENDER_DRIVER=software /usr/bin/python3 - "$EXE" "$SHELF" "$IDLE" <<'PY'
import os, subprocess, sys, time
from PIL import ImageGrab
exe, shelf, idle = sys.argv[1], sys.argv[2], float(sys.argv[3])
panel = (0x13, 0x12, 0x18)
accent = (157, 52, 54)
hz = os.sysconf("SC_CLK_TCK")
def ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime
start = time.monotonic()
app = subprocess.Popen([exe, "--no-splash", shelf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    def pixel(x, y):
        try:
            return ImageGrab.grab(bbox=(x, y, x + 1, y + 1), xdisplay=os.environ["DISPLAY"]).convert("RGB").getpixel((0, 0))
        except OSError:
            return None
    first = rows = None
    while time.monotonic() - start < 30 and app.poll() is None and rows is None:
        if first is None and pixel(640, 836) == panel:
            first = time.monotonic() - start
            cpu = ticks(app.pid) * 1000 / hz
        if first is not None and pixel(229, 85) == accent:
            rows = time.monotonic() - start
            rowsCpu = ticks(app.pid) * 1000 / hz
        time.sleep(0.002)
    if first is None:
        sys.exit("window: no frame within 30 s")
    print("window start-up to first frame (Xvfb): %.0f ms wall, %.0f ms cpu by then" % (first * 1000, cpu))
    if rows is None:
        sys.exit("window: no rows within 30 s")
    print("window start-up to first frame with rows (Xvfb): %.0f ms wall, %.0f ms cpu by then" % (rows * 1000, rowsCpu))
    time.sleep(2)
    t0, a = ticks(app.pid), time.monotonic()
    time.sleep(idle)
    t1, b = ticks(app.pid), time.monotonic()
    print("idle (Xvfb, %.1f s): %.0f ms cpu, %.2f %% of one core" % (b - a, (t1 - t0) * 1000 / hz, 100 * (t1 - t0) / hz / (b - a)))
finally:
    app.terminate()
    app.wait()
PY
    exit $?
fi
echo "first frame: not timed without python3-pil"
SDL_RENDER_DRIVER=software "$EXE" --no-splash "$SHELF" >"$WORK/app.log" 2>&1 &
APP_PID=$!
sleep 2  # let it open, draw and settle
ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
HZ=$(getconf CLK_TCK)
T0=$(ticks)
START=$(date +%s.%N)
sleep "$IDLE"
T1=$(ticks)
END=$(date +%s.%N)
kill -0 "$APP_PID" 2>/dev/null || { echo "idle: the window exited:"; cat "$WORK/app.log"; exit 1; }
awk -v t="$((T1 - T0))" -v hz="$HZ" -v a="$START" -v b="$END" 'BEGIN {
    printf "idle (Xvfb, %.1f s): %.0f ms cpu, %.2f %% of one core\n", b - a, t * 1000 / hz, 100 * t / hz / (b - a)
}'
