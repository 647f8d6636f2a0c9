#!/usr/bin/env bash
# One add with the store tool beside one INSERT of a row with the sqlite3 shell, on a store of
# 1,000,000 tasks (and 10,000), under the same settings: synchronous EXTRA, journal mode DELETE,
# the same file system (the shell writes a copy of the store beside it). Three columns a round:
# the tool's add as a script's second and later adds run it (the record of the last full check
# vouches for the file), the tool's add with that record removed first (the full integrity check
# every time, as every add ran before the record), and the shell's insert. Each round times 15
# runs of each, alternating, and gives the medians; several rounds, since the machine is shared.
#
#   bash bench/add_bench.sh [BUILD_DIR [FOLDER [ROUNDS]]]   (default: build, a new folder in $TMPDIR, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
store_tool=$build/murrelin-store
[ -x "$store_tool" ] || { echo "add_bench: $store_tool is not built" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "add_bench: the sqlite3 shell is missing (Debian package sqlite3)" >&2; exit 1; }
work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/murrelin-add-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
rounds=${3:-5} runs=15

now() { date +%s%N; }
median() { sort -n | awk '{a[NR] = $1} END {printf "%.2f", a[int((NR + 1) / 2)] / 1e6}'; }

make_store() {  # make_store PATH N
  awk -v n="$2" 'BEGIN {
    split("Home,Work,Errands,Garden,,Books", c, ",")
    for (i = 1; i <= n; i++) printf "{\"subject\":\"Task %d %s\",\"categories\":\"%s\",\"due\":\"2026-%02d-%02d 00:00:00\"}\n", i, substr("xxxxxxxxxxxxxxxxxxxx", 1, i % 20), c[i % 6 + 1], i % 12 + 1, i % 28 + 1
  }' | "$store_tool" --store "$1" import >/dev/null
}

echo "machine: $(nproc) cores, $(uname -sr); folder $work on $(df -PT "$work" | awk 'NR == 2 {print $2}')"
for n in 10000 1000000; do
  store=$work/$n.db copy=$work/$n-shell.db
  make_store "$store" "$n"
  cp "$store" "$copy"
  "$store_tool" --store "$store" add --subject first >/dev/null  # the full check, recorded
  insert="PRAGMA synchronous = EXTRA; PRAGMA journal_mode = DELETE; INSERT INTO tasks (subject, uid) VALUES ('one more', lower(hex(randomblob(16))));"
  echo "$n tasks ($(( $(stat -c %s "$store") / 1024 / 1024 )) MiB), medians of $runs runs in ms:"
  for round in $(seq "$rounds"); do
    : >"$work/vouched" && : >"$work/full" && : >"$work/shell"
    for _ in $(seq $runs); do
      t=$(now); "$store_tool" --store "$store" add --subject 'one more' >/dev/null; echo $(( $(now) - t )) >>"$work/vouched"
      rm -rf "$XDG_CACHE_HOME"
      t=$(now); "$store_tool" --store "$store" add --subject 'one more' >/dev/null; echo $(( $(now) - t )) >>"$work/full"
      t=$(now); sqlite3 "$copy" "$insert" >/dev/null; echo $(( $(now) - t )) >>"$work/shell"
    done
    v=$(median <"$work/vouched") f=$(median <"$work/full") s=$(median <"$work/shell")
    printf '  round %d: tool add %8s   tool add, full check %8s   sqlite3 insert %8s   ratios %.2f  %.2f\n' \
      "$round" "$v" "$f" "$s" "$(echo "$v / $s" | bc -l)" "$(echo "$f / $s" | bc -l)"
  done
  rm -f "$store" "$copy"
done
