#!/usr/bin/env bash
# The terminal front end end to end: murrelin inside a tmux server of our own. A tap on the
# subject box (an xterm SGR mouse report), a task typed in (Latin and Japanese), the right soft
# key (F2); the task must be listed on the screen tmux captures and stored; a resize redraws the
# screen; CTRL+C closes the program as its Exit does, with the terminal restored.
#
#   terminal_frontend_test.sh MURRELIN MURRELIN_STORE
set -euo pipefail
murrelin=$1
store_tool=$2

if ! command -v tmux >/dev/null; then
  echo "terminal front end test: tmux is missing (Debian package tmux); skipped" >&2
  exit 77
fi

work=$(mktemp -d)
socket="$work/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "terminal front end test: $*" >&2
  echo "--- the terminal:" >&2
  tmux -S "$socket" capture-pane -p -t murrelin 2>/dev/null >&2 || true
  exit 1
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

screen() { tmux -S "$socket" capture-pane -p -t murrelin; }
screen_shows() { screen | grep -qF -- "$1"; }

# The program runs in the pane; when it ends, its exit code and the terminal's modes are kept.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# A task whose subject carries terminal controls (OSC to set the title, CSI, DEL) is in the store.
printf '%s\n' '{"subject":"evil\u001b]0;owned\u0007 \u009b31m \u007f end","categories":"Home"}' \
  | "$store_tool" --store "$work/tasks.db" import
tmux -S "$socket" -f /dev/null new-session -d -s murrelin -x 100 -y 40 \
  "XDG_STATE_HOME='$work/state' '$murrelin' --frontend terminal --clock '2026-03-14 09:30:00' --store '$work/tasks.db' 2>'$work/err.txt';
   echo \$? >'$work/exit'; stty -a >'$work/stty'; echo ENDED; sleep 60"
wait_for 30 screen_shows "Menu" || fail "the form's soft keys never showed"
# The controls in the task's subject reach no terminal: each shows as U+FFFD.
wait_for 5 screen_shows "evil�]0;owned�" || fail "the subject with controls is not shown with U+FFFD in their place"
[ "$(tmux -S "$socket" display -p -t murrelin '#{pane_title}')" != owned ] || fail "a task's text set the terminal's title"

# The stylus on the subject box: cell (3, 3) stands for device pixel (15, 30).
tmux -S "$socket" send-keys -t murrelin -l $'\e[<0;4;4M\e[<0;4;4m'
tmux -S "$socket" send-keys -t murrelin -l "Buy milk 牛乳"
wait_for 5 screen_shows "Buy milk 牛乳" || fail "the typed text never showed in the subject box"
# The terminal's cursor stands at the caret: visible, on the subject's row, after its text.
subject_row=$(screen | grep -nF "Buy milk 牛乳" | head -1 | cut -d: -f1)
read -r cursor_flag cursor_y cursor_x <<<"$(tmux -S "$socket" display -p -t murrelin '#{cursor_flag} #{cursor_y} #{cursor_x}')"
[ "$cursor_flag" = 1 ] && [ "$((cursor_y + 1))" = "$subject_row" ] && [ "$cursor_x" -ge 10 ] \
  || fail "the cursor is not at the subject's caret (flag $cursor_flag, row $((cursor_y + 1)), column $cursor_x; the subject is on row $subject_row)"
tmux -S "$socket" send-keys -t murrelin F2
has_task() { "$store_tool" --store "$work/tasks.db" list | grep -qF '"subject":"Buy milk 牛乳"'; }
wait_for 20 has_task || fail "the task typed in is not in the store"
listed() { screen | grep -F "Buy milk 牛乳" | grep -qvF "Menu"; screen | grep -qF "No Categories"; }
wait_for 5 listed || fail "the task is not listed under its category"
# The list as the terminal shows it: a task row is no struck-through line, the list's frame is
# whole on the left (heavy while the list has the focus).
screen >"$work/list.txt"
task_line=$(grep -F "Buy milk 牛乳" "$work/list.txt" | grep -vF "Menu" | head -1)
case "$task_line" in *─*) fail "the task row is drawn struck through: $task_line" ;; esac
grep -qE "(│|┃)No Categories" "$work/list.txt" || fail "the list's left frame is missing: $(cat "$work/list.txt")"
# The task form (Details, from the menu, with the stylus): its fields, and nothing left over
# from the main form under it.
task_row=$(grep -nF "Buy milk 牛乳" "$work/list.txt" | grep -vF "Menu" | head -1 | cut -d: -f1)
tmux -S "$socket" send-keys -t murrelin -l $'\e[<0;8;'"$task_row"$'M\e[<0;8;'"$task_row"'m'
tmux -S "$socket" send-keys -t murrelin F1
wait_for 5 screen_shows "Details" || fail "the menu did not open"
details_row=$(screen | grep -nF "Details" | head -1 | cut -d: -f1)
tmux -S "$socket" send-keys -t murrelin -l $'\e[<0;6;'"$details_row"$'M\e[<0;6;'"$details_row"'m'
wait_for 5 screen_shows "Subject:" || fail "the task form did not open: $(screen)"
sleep 0.3
screen >"$work/taskform.txt"
for field in "Subject:" "Priority:" "Due date:" "Categories:" "Buy milk 牛乳"; do
  grep -qF "$field" "$work/taskform.txt" || fail "the task form does not show $field: $(cat "$work/taskform.txt")"
done
for leftover in "Deadline" "Alarm" "No Categories"; do
  grep -qF "$leftover" "$work/taskform.txt" && fail "the task form shows $leftover, left over from the main form: $(cat "$work/taskform.txt")"
done
grep -qE '\[[ x]\]|☐|☒' "$work/taskform.txt" || fail "the task form's check boxes show no state: $(cat "$work/taskform.txt")"
[ -n "${MURRELIN_TERMINAL_CAPTURES:-}" ] && cp "$work/list.txt" "$work/taskform.txt" "$MURRELIN_TERMINAL_CAPTURES/"
tmux -S "$socket" send-keys -t murrelin Escape
wait_for 5 screen_shows "No Categories" || fail "the task form did not close"

# A smaller terminal: the screen is drawn again, cut to fit.
tmux -S "$socket" resize-window -t murrelin -x 30 -y 20
wait_for 5 screen_shows "No Categories" || fail "the screen was not redrawn after the resize"
tmux -S "$socket" resize-window -t murrelin -x 100 -y 40

# The cells at 40 x 27, 80 x 30 and 120 x 40, in colour and without (NO_COLOR), in a window of
# their own: the keys line fits the width; a selected row shows white on blue, or in reverse
# video; a category row, blue or bold and underlined; the focused list's frame heavy.
for size in 40x27 80x30 120x40; do
  for colour in colour none; do
    name="c$size$colour"
    env=""
    [ "$colour" = none ] && env="NO_COLOR=1"
    tmux -S "$socket" new-window -d -t murrelin -n "$name" \
      "env $env TERM=tmux-256color '$murrelin' --frontend terminal --store '$work/tasks.db' 2>/dev/null; sleep 60"
    tmux -S "$socket" resize-window -t "murrelin:$name" -x "${size%x*}" -y "${size#*x}" 2>/dev/null || true
    shows() { tmux -S "$socket" capture-pane -p -t "murrelin:$name" | grep -qF "No Categories"; }
    wait_for 30 shows || fail "the $size $colour window never showed the list"
    tmux -S "$socket" send-keys -t "murrelin:$name" Down Down
    sleep 0.5
    plain=$(tmux -S "$socket" capture-pane -p -t "murrelin:$name")
    styled=$(tmux -S "$socket" capture-pane -e -p -t "murrelin:$name")
    keys=$(printf '%s\n' "$plain" | grep -F "F1/F2" || true)
    # (Below the screen's 27 rows, when there is room.)
    if [ "${size#*x}" -gt 27 ]; then
      [ -n "$keys" ] && [ "${#keys}" -le "${size%x*}" ] || fail "$size $colour: the keys line does not fit: '$keys'"
    fi
    printf '%s\n' "$plain" | grep -qF "┃No Categories" || fail "$size $colour: the focused list's frame is not heavy: $plain"
    if [ "$colour" = none ]; then
      printf '%s\n' "$styled" | grep -qF $'\e[7m Buy milk' || fail "$size: the selected row is not in reverse video: $(printf '%s' "$styled" | cat -v)"
      printf '%s\n' "$styled" | grep -qE $'\e\\[(1;4|4;1)mNo Categories' || fail "$size: the category row is not bold and underlined: $(printf '%s' "$styled" | cat -v)"
    else
      printf '%s\n' "$styled" | grep -F " Buy milk" | grep -qF "48;5;25" || fail "$size: the selected row is not on blue: $(printf '%s' "$styled" | cat -v)"
    fi
    tmux -S "$socket" kill-window -t "murrelin:$name"
  done
done

# A paste is typed text, not keys: its line break is no ENTER that would end the program but a
# space.
tmux -S "$socket" send-keys -t murrelin -l $'\e[<0;4;4M\e[<0;4;4m'
tmux -S "$socket" set-buffer -b pasted $'Jam\nand tea'
tmux -S "$socket" paste-buffer -p -b pasted -t murrelin
wait_for 5 screen_shows "Jam and tea" || fail "the pasted text never showed in the subject box"
tmux -S "$socket" send-keys -t murrelin F2
has_pasted() { "$store_tool" --store "$work/tasks.db" list | grep -qF '"subject":"Jam and tea"'; }
wait_for 20 has_pasted || fail "the pasted task is not in the store: $("$store_tool" --store "$work/tasks.db" list)"

# A store that refuses a write while the terminal shows the screen: the line that says so goes
# to the log, not over the screen, and to standard error once the terminal is given back.
chmod 0400 "$work/tasks.db"
tmux -S "$socket" send-keys -t murrelin -l $'\e[<0;4;4M\e[<0;4;4m'
tmux -S "$socket" send-keys -t murrelin -l "refused"
wait_for 5 screen_shows "refused" || fail "the second subject never showed"
tmux -S "$socket" send-keys -t murrelin F2
wait_for 10 screen_shows "Add Task Error!" || fail "the refused add showed no box"
screen_shows "murrelin:" && fail "a diagnostic line was drawn over the device's screen"
log="$work/state/murrelin/murrelin.log"
grep -qF "refused a new task" "$log" || fail "the refusal is not in the log $log"
[ "$(stat -c %a "$log")" = 600 ] || fail "the log's mode is $(stat -c %a "$log"), not 600"
chmod 0600 "$work/tasks.db"

# CTRL+C while the box is open: the box takes its only button, then the program closes as its
# Exit does.
tmux -S "$socket" send-keys -t murrelin C-c
wait_for 10 test -s "$work/exit" || fail "CTRL+C did not end the program while a box was open"
grep -qF "refused a new task" "$work/err.txt" || fail "the logged line was not printed on standard error at the end"
[ "$(cat "$work/exit")" = 0 ] || fail "murrelin ended with exit code $(cat "$work/exit"): $(cat "$work/err.txt")"
grep -qP '[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]' "$work/err.txt" && fail "standard error carries control characters"
grep -qE '(^| )icanon( |$)' "$work/stty" && grep -qE '(^| )echo( |$)' "$work/stty" \
  || fail "the terminal was left in raw mode: $(cat "$work/stty")"
wait_for 5 screen_shows "ENDED" || fail "the terminal's own screen did not come back"
screen_shows "Menu" && fail "the device screen stayed on the terminal after the end"
has_task || fail "the task is gone from the store after the close"
# A crash: the terminal is given back all the same, before the program dies of its signal.
rm -f "$work/exit" "$work/stty"
tmux -S "$socket" new-window -d -t murrelin -n crash \
  "'$murrelin' --frontend terminal --store '$work/tasks.db' 2>/dev/null;
   echo \$? >'$work/exit'; stty -a >'$work/stty'; sleep 60"
shell_pid=$(tmux -S "$socket" list-panes -t murrelin:crash -F '#{pane_pid}')
crash_screen() { tmux -S "$socket" capture-pane -p -t murrelin:crash | grep -qF "Menu"; }
wait_for 30 crash_screen || fail "the second run never showed its screen"
program_pid=$(pgrep -P "$shell_pid")
kill -SEGV "$program_pid"
wait_for 10 test -s "$work/exit" || fail "the crashed program did not end"
[ "$(cat "$work/exit")" = 139 ] || fail "the crash ended with exit code $(cat "$work/exit"), expected 139 (SIGSEGV)"
grep -qE '(^| )icanon( |$)' "$work/stty" || fail "the crash left the terminal in raw mode: $(cat "$work/stty")"
# SIGTERM closes the program as its Exit does: exit code 0, the terminal given back.
rm -f "$work/exit" "$work/stty"
tmux -S "$socket" new-window -d -t murrelin -n term \
  "'$murrelin' --frontend terminal --store '$work/tasks.db' 2>/dev/null;
   echo \$? >'$work/exit'; stty -a >'$work/stty'; sleep 60"
shell_pid=$(tmux -S "$socket" list-panes -t murrelin:term -F '#{pane_pid}')
term_screen() { tmux -S "$socket" capture-pane -p -t murrelin:term | grep -qF "Menu"; }
wait_for 30 term_screen || fail "the third run never showed its screen"
kill -TERM "$(pgrep -P "$shell_pid")"
wait_for 10 test -s "$work/exit" || fail "SIGTERM did not end the program"
[ "$(cat "$work/exit")" = 0 ] || fail "SIGTERM ended the program with exit code $(cat "$work/exit"), not as its Exit does"
grep -qE '(^| )icanon( |$)' "$work/stty" || fail "SIGTERM left the terminal in raw mode"
echo "terminal front end test: passed"
