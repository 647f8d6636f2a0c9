#!/usr/bin/env bash
# A tour of Murrelin without a display: the program runs headless on a store of its own in a
# fresh folder, driven by tour.script (tasks added through the entry row, one completed with the
# action soft key, the completed ones shown, one deleted through the menu), and each step's list
# is told here as a person would read it. The screenshot of the last screen is left in that
# folder.
#
#   bash examples/tour.sh [MURRELIN]     (default: build/murrelin beside this checkout)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
murrelin=${1:-$here/../build/murrelin}
if [ ! -x "$murrelin" ]; then
  echo "tour: $murrelin is not built yet (bash tools/quickstart.sh run builds it)" >&2
  exit 2
fi
murrelin=$(cd "$(dirname "$murrelin")" && pwd)/$(basename "$murrelin")
folder=$(mktemp -d "${TMPDIR:-/tmp}/murrelin-tour-XXXXXX")

steps=(
  "Murrelin starts on an empty task store:"
  "\"Buy milk\" typed into the entry row with the category Home, and the Add soft key pressed:"
  "\"Call the plumber\" added the same way, without a category:"
  "\"Call the plumber\" selected in the list; the action soft key now reads Complete, and pressing it hides the completed task:"
  "ViewComplete in the left soft key's menu lists completed tasks too:"
  "\"Buy milk\" selected and Delete chosen in the menu:"
)

# One line of the automation's output: a dump becomes its list, a message box its question.
tell() {
  local line=$1
  case "$line" in
    '{"event":"dump"'*)
      local rows
      rows=$(grep -o '{"texts":\["[^"]*","[^"]*","[^"]*"' <<<"$line" || true)
      if [ -z "$rows" ]; then
        echo "    (the list is empty)"
      fi
      while IFS= read -r row; do
        [ -z "$row" ] && continue
        local subject oid state
        subject=$(sed 's/^{"texts":\["\([^"]*\)".*/\1/' <<<"$row")
        oid=$(sed 's/^{"texts":\["[^"]*","\([^"]*\)".*/\1/' <<<"$row")
        state=$(sed 's/.*,"\([^"]*\)"$/\1/' <<<"$row")
        if [ -z "$oid" ]; then
          echo "    $subject"
        elif [ "$state" = Complete ]; then
          echo "      ${subject# } (completed)"
        else
          echo "      ${subject# }"
        fi
      done <<<"$rows"
      ;;
    '{"event":"messagebox"'*)
      local text
      text=$(sed 's/.*"text":"\([^"]*\)".*/\1/' <<<"$line")
      echo "    The program asks \"$text\", and the tour answers OK."
      ;;
  esac
}

cd "$folder"
output=$("$murrelin" --store "$folder/tasks.db" --clock "2026-12-22 09:00:00" --script "$here/tour.script")
step=0
asked=""  # a box belongs to the step whose list comes after it
while IFS= read -r line; do
  case "$line" in
    '{"event":"dump"'*)
      [ $step -lt ${#steps[@]} ] && echo "${steps[$step]}"
      step=$((step + 1))
      [ -n "$asked" ] && echo "$asked"
      asked=""
      tell "$line"
      echo
      ;;
    '{"event":"messagebox"'*) asked=$(tell "$line") ;;
    '{"event":"exit"'*) ;;
  esac
done <<<"$output"
echo "The last screen is in $folder/murrelin-tour.png (the store of the tour: $folder/tasks.db)."
