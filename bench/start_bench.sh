#!/usr/bin/env bash
# Whole runs of the program beside the sqlite3 shell on the same store: a headless run with an
# empty script (start, fill, lay out, paint, exit) on an empty store and on 1,000, 10,000,
# 100,000 and 1,000,000 tasks, each beside sqlite3 reading what the fill reads. 21 runs of each
# (7 at 1,000,000), alternating, medians; the font cache warm (a first, cold run is recorded
# too). Peak resident memory of the runs on 100,000 and 1,000,000 tasks with GNU time when it is
# installed.
#
# With a second build folder, the two builds' programs are also timed beside each other, in
# alternating runs on the same stores (the package build on the system's shared libraries beside
# the static default: bash bench/start_bench.sh build build-package).
#
#   bash bench/start_bench.sh [BUILD_DIR [OTHER_BUILD_DIR]]        (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
murrelin=$build/murrelin store_tool=$build/murrelin-store
for tool in "$murrelin" "$store_tool"; do [ -x "$tool" ] || { echo "start_bench: $tool is not built" >&2; exit 1; }; done
command -v sqlite3 >/dev/null || { echo "start_bench: the sqlite3 shell is missing (Debian package sqlite3)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
touch "$work/empty.script"
runs=21

# The median of the runs' wall times, in milliseconds, of commands given as alternating pairs.
now() { date +%s%N; }
median() { sort -n | awk '{a[NR] = $1} END {printf "%.2f", a[int((NR + 1) / 2)] / 1e6}'; }
measure() {  # measure NAME_A NAME_B -- command A ... -- command B ...
  local a=() b=() side=a
  shift 2
  for word in "$@"; do
    if [ "$word" = "--" ]; then side=b; continue; fi
    if [ $side = a ]; then a+=("$word"); else b+=("$word"); fi
  done
  : >"$work/a" && : >"$work/b"
  for _ in $(seq $runs); do
    local t=$(now); "${a[@]}" >/dev/null 2>&1; echo $(( $(now) - t )) >>"$work/a"
    t=$(now); XDG_CACHE_HOME=${cache_b:-$XDG_CACHE_HOME} "${b[@]}" >/dev/null 2>&1; echo $(( $(now) - t )) >>"$work/b"
  done
  ta=$(median <"$work/a"); tb=$(median <"$work/b")
}

make_store() {  # make_store PATH N
  local n=$2
  if [ "$n" -gt 0 ]; then
    awk -v n="$n" 'BEGIN {
      split("Home,Work,Errands,Garden,,Books", c, ",")
      for (i = 1; i <= n; i++) printf "{\"subject\":\"Task %d %s\",\"categories\":\"%s\",\"due\":\"2026-%02d-%02d 00:00:00\"}\n", i, substr("xxxxxxxxxxxxxxxxxxxx", 1, i % 20), c[i % 6 + 1], i % 12 + 1, i % 28 + 1
    }' | "$store_tool" --store "$1" import >/dev/null
  else
    "$store_tool" --store "$1" add --subject x >/dev/null && "$store_tool" --store "$1" delete 1
  fi
}

rm -rf "$XDG_CACHE_HOME"
make_store "$work/empty.db" 0
cold=$( { t=$(now); "$murrelin" --store "$work/empty.db" --script "$work/empty.script" >/dev/null 2>&1; echo $(( $(now) - t )); } | median)
echo "machine: $(nproc) cores, $(uname -sr)"
echo "cold start (no font cache): ${cold} ms"
measure murrelin sqlite3 "$murrelin" --store "$work/empty.db" --script "$work/empty.script" -- \
  sqlite3 "$work/empty.db" 'select count(*) from tasks'
printf 'empty store:    murrelin %8s ms   sqlite3 count   %8s ms   ratio %.2f\n' "$ta" "$tb" "$(echo "$ta / $tb" | bc -l)"
for n in 1000 10000 100000 1000000; do
  make_store "$work/$n.db" "$n"
  if [ "$n" -ge 1000000 ]; then runs=7; fi
  measure murrelin sqlite3 "$murrelin" --store "$work/$n.db" --script "$work/empty.script" -- \
    sqlite3 "$work/$n.db" 'select oid, subject, categories, due, complete from tasks order by categories, due desc'
  printf '%7d tasks:  murrelin %8s ms   sqlite3 query   %8s ms   ratio %.2f\n' "$n" "$ta" "$tb" "$(echo "$ta / $tb" | bc -l)"
done
if [ -n "${2:-}" ]; then
  other=$(cd "$2" && pwd)/murrelin
  [ -x "$other" ] || { echo "start_bench: $other is not built" >&2; exit 1; }
  # The other build keeps caches of its own: the glyph cache belongs to one build, and two builds
  # sharing it would rewrite it at every run.
  cache_b=$work/cache-other
  XDG_CACHE_HOME=$cache_b "$other" --store "$work/empty.db" --script "$work/empty.script" >/dev/null 2>&1
  for name in empty 10000; do
    measure this other "$murrelin" --store "$work/$name.db" --script "$work/empty.script" -- \
      "$other" --store "$work/$name.db" --script "$work/empty.script"
    printf '%-13s %s %8s ms   %s %8s ms   ratio %.2f\n' "$name store:" "$1" "$ta" "$2" "$tb" "$(echo "$tb / $ta" | bc -l)"
  done
  unset cache_b
fi
if [ -x /usr/bin/time ]; then
  for n in 100000 1000000; do
    peak=$(/usr/bin/time -f %M "$murrelin" --store "$work/$n.db" --script "$work/empty.script" 2>&1 >/dev/null | tail -n 1)
    echo "peak resident memory on $n tasks: $((peak / 1024)) MiB ($((peak * 1024 / n)) bytes a task)"
  done
fi
