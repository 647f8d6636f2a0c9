#!/usr/bin/env bash
# Makes the screenshots shown in the README again: the program at 240x320 (96 dpi) and at 480x640
# (192 dpi), run headless from scripts against a store seeded here, on a fixed date.
#
#   bash tools/make_screenshots.sh [BUILD_DIR]     (default: build; it must hold murrelin and
#                                                   murrelin-store, e.g. after `ninja -C build`)
# The pictures go to docs/screenshots/.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
OUT="$ROOT/docs/screenshots"
MURRELIN="$BUILD/murrelin"
STORE_TOOL="$BUILD/murrelin-store"
for exe in "$MURRELIN" "$STORE_TOOL"; do
    [[ -x "$exe" ]] || { echo "make_screenshots: $exe is missing; build first (ninja -C $BUILD)" >&2; exit 1; }
done

WORK="$(mktemp -d)"
SETTINGS="$BUILD/murrelin.ini"
SAVED_SETTINGS=""
if [[ -e "$SETTINGS" ]]; then SAVED_SETTINGS="$WORK/murrelin.ini.saved"; cp "$SETTINGS" "$SAVED_SETTINGS"; fi
restore() {
    if [[ -n "$SAVED_SETTINGS" ]]; then cp "$SAVED_SETTINGS" "$SETTINGS"; else rm -f "$SETTINGS"; fi
    [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$WORK"
}
trap restore EXIT

# Completed tasks shown, due dates shown.
printf 'DefaultViewComplete=TRUE\r\nViewDueDate=TRUE\r\nDebugMode=FALSE\r\nDefaultFocus=0\r\nAlarmTime=0900\r\n' >"$SETTINGS"

DB="$WORK/tasks.db"
add() { "$STORE_TOOL" --store "$DB" add "$@" >/dev/null; }
add --subject "Buy milk" --categories Home --due "2026-12-20 00:00:00"
add --subject "Water plants" --categories Home --due "2026-12-28 00:00:00"
add --subject "Pay rent" --categories Home --due "2026-12-01 00:00:00" --complete
add --subject "Send report" --categories Work --due "2026-12-21 00:00:00"
add --subject "Book flights" --categories Work
add --subject "Call the plumber" --categories Work --due "2027-01-05 00:00:00"

CLOCK="2026-12-21 10:00:00"
mkdir -p "$OUT"

# $1 size name, $2 screen, $3 dpi, $4 the y of the "Book flights" row, $5 the y of the subject
# field; the rest: further options.
shoot() {
    local name="$1" screen="$2" dpi="$3" rowY="$4" subjectY="$5"
    shift 5
    local script="$WORK/$name.script"
    cat >"$script" <<SCRIPT
# The list: category rows, a grey completed task, red overdue tasks, black tasks; one selected.
tap 40 $rowY
screenshot $OUT/$name-list.png
# The left soft key's menu, open.
softkey left
screenshot $OUT/$name-menu.png
key ESCAPE
# A message box kept open for the picture, then answered.
hold
menu Ver. Info
screenshot $OUT/$name-messagebox.png
answer OK
# The input panel up, typing into the subject field.
tap 20 $subjectY
sip on
type Buy bread
screenshot $OUT/$name-sip.png
sip off
# The screen turned a quarter turn, and back.
rotate
screenshot $OUT/$name-rotated.png
rotate
rotate
rotate
# The task form of the selected task.
tap 40 $rowY
menu Details
screenshot $OUT/$name-taskform.png
SCRIPT
    "$MURRELIN" --store "$DB" --clock "$CLOCK" --screen "$screen" --dpi "$dpi" "$@" --script "$script" >/dev/null

    # The store's log-on failing: its error box, in Japanese, kept open for the picture.
    printf 'hold\nscreenshot %s\nanswer OK\n' "$OUT/$name-messagebox-ja.png" >"$WORK/$name-ja.script"
    "$MURRELIN" --store "$DB" --clock "$CLOCK" --screen "$screen" --dpi "$dpi" --fault logon \
        --script "$WORK/$name-ja.script" >/dev/null
}

shoot qvga 240x320 96 152 36
shoot vga 480x640 192 266 72

# The terminal front end on the same store, in a tmux of its own: the list, and the task form
# of the row tapped, as tmux's capture-pane gives them.
if command -v tmux >/dev/null; then
    SOCKET="$WORK/tmux.sock"
    capture() { tmux -S "$SOCKET" capture-pane -p -t shots | sed -e 's/[[:space:]]*$//' -e '/^F1\/F2 /d'; }
    tmux -S "$SOCKET" -f /dev/null new-session -d -s shots -x 60 -y 30 \
        "LANG=C.UTF-8 '$MURRELIN' --frontend terminal --store '$DB' --clock '$CLOCK'; sleep 30"
    for _ in $(seq 50); do capture | grep -qF Menu && break; sleep 0.1; done
    row=$(capture | grep -nF "Water plants" | head -1 | cut -d: -f1)
    tmux -S "$SOCKET" send-keys -t shots -l $'\e[<0;6;'"$row"$'M\e[<0;6;'"$row"'m'
    sleep 0.5
    capture | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$OUT/terminal-list.txt"
    tmux -S "$SOCKET" send-keys -t shots F1
    sleep 0.5
    row=$(capture | grep -nF "Details" | head -1 | cut -d: -f1)
    tmux -S "$SOCKET" send-keys -t shots -l $'\e[<0;6;'"$row"$'M\e[<0;6;'"$row"'m'
    sleep 0.8
    capture | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$OUT/terminal-taskform.txt"
    tmux -S "$SOCKET" kill-server
fi
echo "make_screenshots: wrote $(ls "$OUT" | wc -l) pictures to $OUT"
