#!/usr/bin/env bash
# The tour runs, tells each step's list and leaves its screenshot in its own folder.
#   tour_test.sh MURRELIN
set -euo pipefail
out=$(TMPDIR=$(mktemp -d) bash "$(dirname "$0")/tour.sh" "$1")
fail() { echo "tour test: $*"; echo "--- the tour said:"; echo "$out"; exit 1; }
grep -qF "(the list is empty)" <<<"$out" || fail "the empty start is not told"
grep -qxF "    Home" <<<"$out" || fail "the category Home is not told"
grep -qxF "      Buy milk" <<<"$out" || fail "the task added is not told"
grep -qxF "      Call the plumber (completed)" <<<"$out" || fail "the completed task is not told as completed"
grep -qF 'The program asks "Do you delete this task?"' <<<"$out" || fail "the delete's question is not told"
# After the delete, only the completed task is left.
last=$(awk 'found {print} /Delete chosen/ {found=1}' <<<"$out")
grep -qF "Buy milk" <<<"$last" && fail "the deleted task is still listed after the delete"
png=$(sed -n 's/^The last screen is in \(.*\.png\) .*/\1/p' <<<"$out")
[ -s "$png" ] || fail "no screenshot at $png"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
echo "tour test: passed"
