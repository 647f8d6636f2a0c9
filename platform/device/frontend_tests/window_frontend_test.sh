#!/usr/bin/env bash
# The window front end end to end: murrelin in its own Xvfb display, driven with xdotool. A task
# is typed into the entry row and added with the right soft key; the store tool must list it, the
# window must show exactly the screen the headless device draws for the same input, and closing
# (SIGTERM, which the window turns into a close) must end the program with exit code 0.
#
#   window_frontend_test.sh MURRELIN MURRELIN_STORE
set -euo pipefail
murrelin=$1
store_tool=$2
here=$(cd "$(dirname "$0")" && pwd)
# xdotool reads the text it types in the locale's encoding: UTF-8, whatever the caller had.
export LC_ALL=C.UTF-8

for tool in Xvfb xdotool python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "window front end test: $tool is missing (Debian packages xvfb, xdotool); skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "window front end test: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# An X server of our own on a free display number; its screen is kept as a file (-fbdir). An X
# server resets when its last client leaves, and refuses connections while it does: -noreset, so
# that the program does not come in during the reset that follows the test's own first client.
mkdir "$work/fb"
Xvfb -displayfd 3 -nolisten tcp -noreset -fbdir "$work/fb" -screen 0 640x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
# The number comes once the server listens; on a loaded machine a client may still find it not
# answering for a moment, so the test waits until one does.
wait_for 20 xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer: $(cat "$work/xvfb.log")"

# Under LeakSanitizer: libdbus (which SDL uses for the desktop's input methods) keeps one buffer
# for the life of the process; the suppressions already given are kept and that one is added.
given=
case "${LSAN_OPTIONS:-}" in
  *suppressions=*) given=${LSAN_OPTIONS#*suppressions=}; given=${given%%:*} ;;
esac
{ [ -n "$given" ] && [ -f "$given" ] && cat "$given"; echo "leak:libdbus-1.so"; } >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp:print_suppressions=0"

clock="2026-03-14 09:30:00"
start_program() {
  "$murrelin" --clock "$clock" --store "$work/tasks.db" >"$work/out.txt" 2>"$work/err.txt" &
  program_pid=$!
}
window_or_end() { xdotool search --name '^Murrelin$' || ! kill -0 "$program_pid"; }
has_window() { wait_for 30 window_or_end && xdotool search --name '^Murrelin$' >/dev/null 2>&1; }
# What the X server was doing when the program could not reach it, for the line that says so.
server_state() {
  local answers=no
  xdotool getdisplaygeometry >/dev/null 2>&1 && answers=yes
  echo "Xvfb on $DISPLAY running: $(kill -0 "$xvfb_pid" 2>/dev/null && echo yes || echo no), answering: $answers; its log: $(cat "$work/xvfb.log")"
}
start_program
if ! has_window && grep -q 'the window cannot be opened' "$work/err.txt"; then
  # A loaded machine has been seen to refuse the program's first connection to a server that had
  # just answered; said on stderr, then one more start.
  echo "window front end test: the first start did not reach the X server: $(cat "$work/err.txt"); $(server_state); started again" >&2
  wait "$program_pid" 2>/dev/null || true
  sleep 1
  start_program
  has_window || fail "no window titled Murrelin: $(cat "$work/err.txt"); $(server_state)"
fi
xdotool search --name '^Murrelin$' >/dev/null 2>&1 || fail "no window titled Murrelin: $(cat "$work/err.txt"); $(server_state)"
window=$(xdotool search --name '^Murrelin$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 480 ] && [ "$HEIGHT" = 640 ] || fail "the window is ${WIDTH}x${HEIGHT}, expected 480x640 (240x320 at scale 2)"

# The subject box of the entry row, at device pixel (20, 36); the mouse is the stylus.
xdotool mousemove --window "$window" 40 72 click 1
# Characters of the keyboard map only: xdotool types others by changing the map for a moment,
# which a loaded machine can lose. Japanese text input is tested in-process (device_test,
# FrontEndFrames.WindowTextInputTypesJapanese), through the same SDL text input.
xdotool type --delay 50 "Buy bread and milk"
sleep 0.3
xdotool key F2
has_task() { "$store_tool" --store "$work/tasks.db" list | grep -qF '"subject":"Buy bread and milk"'; }
wait_for 20 has_task || fail "the task typed in is not in the store: $("$store_tool" --store "$work/tasks.db" list)"

# The same input headless, for the screen the window must show.
cat >"$work/same.script" <<SCRIPT
tap 20 36
type Buy bread and milk
softkey right
screenshot $work/device.png
SCRIPT
"$murrelin" --script "$work/same.script" --clock "$clock" --store "$work/headless.db" >/dev/null \
  || fail "the headless run of the same input failed"

xdotool mousemove 639 799  # the pointer away from the window
shows_device_screen() { python3 "$here/compare_screens.py" "$work/fb/Xvfb_screen0" "$X" "$Y" 2 "$work/device.png"; }
wait_for 15 shows_device_screen || { shows_device_screen; fail "the window does not show the device screen"; }

# The desktop's CTRL+X and CTRL+V cut and paste in the subject box, through the clipboard.
xdotool mousemove --window "$window" 40 72 click 1
xdotool type --delay 50 "milk"
sleep 0.3
xdotool key --delay 100 shift+Home ctrl+x ctrl+v ctrl+v
sleep 0.3
xdotool key F2
has_pasted() { "$store_tool" --store "$work/tasks.db" list | grep -qF '"subject":"milkmilk"'; }
wait_for 20 has_pasted || fail "cut and paste did not give milkmilk: $("$store_tool" --store "$work/tasks.db" list)"

# Closing ends the program as its Exit does.
kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" = 0 ] || fail "murrelin ended with exit code $status after the close: $(cat "$work/err.txt")"
has_task || fail "the task is gone from the store after the close"
echo "window front end test: passed"
