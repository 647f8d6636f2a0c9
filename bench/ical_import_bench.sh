#!/usr/bin/env bash
# Whole runs beside Taskwarrior (Debian package taskwarrior) on the same tasks:
#  - the import of 100,000 tasks from a 25 MB iCalendar file (`murrelin-store import --ics`) beside
#    `task import` of the same tasks in Taskwarrior's JSON form, each into a fresh, empty store;
#  - a headless run of the program with an empty script on 10,000 tasks beside `task list` on
#    the same 10,000 tasks.
# Alternating runs, medians. Without `task`, only this side is timed. The peak resident memory of
# one import beside the file's size, with GNU time when it is installed.
#
#   bash bench/ical_import_bench.sh [BUILD_DIR [RUNS]]        (default: build, 7 runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}
murrelin=$build/murrelin store_tool=$build/murrelin-store
for tool in "$murrelin" "$store_tool"; do [ -x "$tool" ] || { echo "ical_import_bench: $tool is not built" >&2; exit 1; }; done
taskwarrior=$(command -v task || true)
[ -n "$taskwarrior" ] || echo "ical_import_bench: task is missing (Debian package taskwarrior): its side is skipped"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache
touch "$work/empty.script"

# The same tasks twice: an iCalendar file, and Taskwarrior's JSON (one object a line). The UID
# is a UUID so that both keep the same identity; a category is a tag, the note an annotation,
# PRIORITY 1/5/9 is H/M/L; every fifth task is completed.
make_files() {  # make_files N ICS JSON
  awk -v n="$1" -v ics="$2" -v json="$3" 'BEGIN {
    split("Home,Work,Errands,Garden,Books,Music", c, ",")
    split("1,5,9", p, ","); split("H,M,L", tp, ",")
    printf "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" >ics
    for (i = 1; i <= n; i++) {
      uid = sprintf("%08x-6d75-4272-8000-%012d", i, i)
      due = sprintf("2026%02d%02dT%02d0000Z", i % 12 + 1, i % 28 + 1, 8 + i % 10)
      done = i % 5 == 0
      printf "BEGIN:VTODO\r\nUID:%s\r\nDTSTAMP:20240101T000000Z\r\n" \
             "LAST-MODIFIED:20240102T120000Z\r\nSUMMARY:Task number %d\r\n" \
             "DESCRIPTION:A note for task %d\r\nCATEGORIES:%s\r\nPRIORITY:%s\r\nDUE:%s\r\n", \
             uid, i, i, c[i % 6 + 1], p[i % 3 + 1], due >ics
      if (done) printf "STATUS:COMPLETED\r\nCOMPLETED:20240102T120000Z\r\n" >ics
      else printf "STATUS:NEEDS-ACTION\r\n" >ics
      printf "END:VTODO\r\n" >ics
      printf "{\"uuid\":\"%s\",\"description\":\"Task number %d\",\"status\":\"%s\"," \
             "\"entry\":\"20240101T000000Z\",\"modified\":\"20240102T120000Z\",%s\"due\":\"%s\"," \
             "\"priority\":\"%s\",\"tags\":[\"%s\"],\"annotations\":[{\"entry\":\"20240101T000000Z\"," \
             "\"description\":\"A note for task %d\"}]}\n", \
             uid, i, done ? "completed" : "pending", done ? "\"end\":\"20240102T120000Z\"," : "", due,
             tp[i % 3 + 1], c[i % 6 + 1], i >json
    }
    printf "END:VCALENDAR\r\n" >ics
  }'
}

# Taskwarrior with its own rc file and data folder, no hooks, no questions, no messages.
taskrc_for() {  # taskrc_for DATA_DIR
  mkdir -p "$1"
  printf 'data.location=%s\nhooks=off\nconfirmation=off\nverbose=nothing\nnews.version=2.6.2\n' "$1" >"$1.rc"
  echo "$1.rc"
}

now() { date +%s%N; }
median() { sort -n | awk '{a[NR] = $1} END {printf "%.1f", a[int((NR + 1) / 2)] / 1e6}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "machine: $(nproc) cores, $(uname -sr); $runs alternating runs of each, medians"
n=100000
make_files $n "$work/tasks.ics" "$work/tasks.json"
size=$(stat -c %s "$work/tasks.ics")
printf '%d tasks: %.1f MB of iCalendar, %.1f MB of JSON\n' $n "$(ratio "$size" 1e6)" \
  "$(ratio "$(stat -c %s "$work/tasks.json")" 1e6)"
: >"$work/m" && : >"$work/t"
for run in $(seq "$runs"); do
  rm -f "$work/import.db"
  t=$(now); "$store_tool" --store "$work/import.db" import --ics "$work/tasks.ics" >"$work/m.out"
  echo $(( $(now) - t )) >>"$work/m"
  if [ -n "$taskwarrior" ]; then
    rm -rf "$work/tw" && rc=$(taskrc_for "$work/tw")
    t=$(now); TASKRC=$rc "$taskwarrior" import "$work/tasks.json" >"$work/t.out" 2>&1
    echo $(( $(now) - t )) >>"$work/t"
  fi
done
echo "murrelin-store: $(cat "$work/m.out")"
tm=$(median <"$work/m")
if [ -n "$taskwarrior" ]; then
  tt=$(median <"$work/t")
  count=$(TASKRC=$rc "$taskwarrior" rc.gc=off count 2>/dev/null || echo "?")
  printf 'import:  murrelin-store import --ics %8s ms   task import %8s ms (%s tasks)   ratio %s\n' \
    "$tm" "$tt" "$count" "$(ratio "$tm" "$tt")"
else
  printf 'import:  murrelin-store import --ics %8s ms\n' "$tm"
fi
if [ -x /usr/bin/time ]; then
  rm -f "$work/import.db"
  peak=$(/usr/bin/time -f %M "$store_tool" --store "$work/import.db" import --ics "$work/tasks.ics" 2>&1 >/dev/null | tail -n 1)
  printf 'peak resident memory of the import: %d MiB, %s x the file\n' $((peak / 1024)) "$(ratio "$((peak * 1024))" "$size")"
fi

n=10000
make_files $n "$work/list.ics" "$work/list.json"
"$store_tool" --store "$work/list.db" import --ics "$work/list.ics" >/dev/null
if [ -n "$taskwarrior" ]; then
  rm -rf "$work/twl" && rc=$(taskrc_for "$work/twl")
  TASKRC=$rc "$taskwarrior" import "$work/list.json" >/dev/null 2>&1
  TASKRC=$rc "$taskwarrior" list >/dev/null 2>&1  # its first run moves the completed tasks aside
fi
: >"$work/m" && : >"$work/t"
for run in $(seq $((runs * 3))); do
  t=$(now); "$murrelin" --store "$work/list.db" --script "$work/empty.script" >/dev/null 2>&1
  echo $(( $(now) - t )) >>"$work/m"
  if [ -n "$taskwarrior" ]; then
    t=$(now); TASKRC=$rc "$taskwarrior" list >/dev/null 2>&1
    echo $(( $(now) - t )) >>"$work/t"
  fi
done
tm=$(median <"$work/m")
if [ -n "$taskwarrior" ]; then
  tt=$(median <"$work/t")
  printf '%d tasks: murrelin --script EMPTY %8s ms   task list %8s ms   ratio %s\n' $n "$tm" "$tt" "$(awk -v a="$tm" -v b="$tt" 'BEGIN {printf "%.3f", a / b}')"
else
  printf '%d tasks: murrelin --script EMPTY %8s ms\n' $n "$tm"
fi
