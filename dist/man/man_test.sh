#!/usr/bin/env bash
# The man pages against the programs: each page renders without a warning from man (groff), and
# says the same as --help: the same options for murrelin, the same commands and options for
# murrelin-store (its --help and every COMMAND --help together). Whoever adds an option or a
# command adds it to both.
#   man_test.sh MURRELIN MURRELIN_STORE MAN_DIR SOURCE_DIR   (MAN_DIR empty: scdoc is missing)
set -uo pipefail
murrelin=$1 store=$2 man_dir=$3 source_dir=$4
skip() { echo "skipped: $1"; exit 77; }
[ -n "$man_dir" ] || skip "scdoc is missing, so the man pages were not built (Debian package scdoc)"
command -v man >/dev/null || skip "man is missing (Debian package man-db)"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for page in murrelin murrelin-store; do
  [ -s "$man_dir/$page.1" ] || { fail "$man_dir/$page.1 was not built"; continue; }
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$man_dir/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1:"$'\n'"$warnings"
  if command -v mandoc >/dev/null; then
    errors=$(mandoc -Tlint -W error "$man_dir/$page.1" 2>&1)
    [ -z "$errors" ] || fail "mandoc -Tlint on $page.1:"$'\n'"$errors"
  fi
done

# compare WHAT HELP_LIST PAGE_LIST: both sorted and unique, one a line.
compare() {
  local only_help only_page
  only_help=$(comm -23 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
  only_page=$(comm -13 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
  [ -z "$only_help" ] || fail "$1 in --help but not in the man page: $(echo $only_help)"
  [ -z "$only_page" ] || fail "$1 in the man page but not in --help: $(echo $only_page)"
  [ -n "$2" ] || fail "$1: none found in --help"
}
# The options a page names: every bold --name in its source.
page_options() { grep -oE '\*--[a-z][a-z-]*' "$source_dir/$1.1.scd" | tr -d '*' | sort -u; }

help=$("$murrelin" --help) || fail "murrelin --help failed"
compare "murrelin's options" "$(grep -oE '^  --[a-z][a-z-]*' <<<"$help" | tr -d ' ' | sort -u)" "$(page_options murrelin)"

help=$("$store" --help) || fail "murrelin-store --help failed"
commands=$(grep -oE '^  [a-z][a-z-]*' <<<"$help" | tr -d ' ' | sort -u)
# The page's commands: the items of its sections from TASKS to EXIT STATUS.
page_commands=$(awk '/^# TASKS/ {on = 1} /^# EXIT STATUS/ {on = 0} on' "$source_dir/murrelin-store.1.scd" |
  grep -oE '^\*[a-z][a-z-]*\*' | tr -d '*' | sort -u)
compare "murrelin-store's commands" "$commands" "$page_commands"
all=$help
for command in $commands; do
  text=$("$store" "$command" --help) || { fail "murrelin-store $command --help failed"; continue; }
  grep -q "^usage: murrelin-store $command" <<<"$text" || fail "murrelin-store $command --help does not show its usage"
  all+=$'\n'$text
done
compare "murrelin-store's options" "$(grep -oE -- '--[a-z][a-z-]*' <<<"$all" | sort -u)" "$(page_options murrelin-store)"

[ $failed -eq 0 ] && echo "the man pages render cleanly and name what --help names"
exit $failed
