#!/usr/bin/env bash
# The sync against a local Radicale (started here on 127.0.0.1, a free port, a temporary
# folder): whole runs of `murrelin-store sync`, each with the number of HTTP requests it made,
# counted from Radicale's own request log.
#   - the first sync of 1,000 tasks made on the device (each goes up with one PUT);
#   - the first sync of 1,000 and of 10,000 tasks to a new device (read in batches);
#   - the first sync of 10,000 tasks that both sides have already (matched by UID);
#   - a sync with nothing changed, and one with one task changed on each side (medians of 5).
# The collections of 10,000 are written into Radicale's folder as its files before it starts:
# Radicale checks each PUT against its whole collection, which makes 10,000 PUTs take hours.
# Each case runs vdirsyncer (a generic CalDAV sync tool, Debian package vdirsyncer) as a
# yardstick right after ours, against the same server in the same run, between a collection of
# its own and a folder of .ics files, and prints the ratio of the times (ours / vdirsyncer).
# Without vdirsyncer its columns stay empty.
#
#   bash bench/sync_bench.sh [BUILD_DIR]        (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tool=$build/murrelin-store
[ -x "$tool" ] || { echo "sync_bench: $tool is not built" >&2; exit 1; }
command -v radicale >/dev/null || { echo "sync_bench: radicale is missing (Debian package radicale)" >&2; exit 1; }
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port
printf 'bench:secret\n' >users
printf 'machine 127.0.0.1 login bench password secret\n' >netrc
chmod 600 netrc
cat >config <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $work/collections
[logging]
level = info
CONF

# A collection of N tasks as Radicale's files, and the same tasks as one iCalendar file.
seed() {  # seed NAME N
  local folder=collections/collection-root/bench/$1
  mkdir -p "$folder"
  printf '{"tag": "VCALENDAR"}' >"$folder/.Radicale.props"
  python3 - "$folder" "$2" "$1.ics" <<'PY'
import sys
folder, n, whole = sys.argv[1], int(sys.argv[2]), sys.argv[3]
todos = []
for i in range(n):
    todo = ("BEGIN:VTODO\r\nUID:seed-%d@bench\r\nDTSTAMP:20261201T100000Z\r\nLAST-MODIFIED:20261201T100000Z\r\n"
            "SUMMARY:Seeded task %d\r\nCATEGORIES:bench\r\nEND:VTODO\r\n" % (i, i))
    todos.append(todo)
    with open("%s/seed-%d.ics" % (folder, i), "w", newline="") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + todo + "END:VCALENDAR\r\n")
with open(whole, "w", newline="") as f:
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + "".join(todos) + "END:VCALENDAR\r\n")
PY
}
seed t1k 1000
seed t10k 10000
vdir=
command -v vdirsyncer >/dev/null && vdir=vdirsyncer
[ -n "$vdir" ] && seed v10k 10000  # its own copy: each tool's writes stay out of the other's figures
for c in pushed vpushed; do
  mkdir -p collections/collection-root/bench/$c
  printf '{"tag": "VCALENDAR"}' >collections/collection-root/bench/$c/.Radicale.props
done

radicale --config config >radicale.log 2>&1 &
server_pid=$!
for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break; sleep 0.1; done

requests() { grep -c "request for" radicale.log || true; }
now() { date +%s%N; }
# run STORE URL: one sync, its time in ms and its requests in $ms and $made.
run() {
  local before t
  before=$(requests)
  t=$(now)
  "$tool" --store "$1" sync --quiet --netrc-file netrc "$2"
  ms=$(( ($(now) - t) / 1000000 ))
  sleep 0.2  # Radicale writes its log line as it takes the request
  made=$(( $(requests) - before ))
}

# vdirsyncer's pairs: a folder of .ics files against a collection of its own.
#   pushed  1,000 tasks in the folder, an empty collection
#   new1k   an empty folder, the 1,000 tasks of t1k (only read)
#   new10k  an empty folder, v10k
#   both10k the 10,000 tasks of v10k in the folder as well
vpair() {  # vpair NAME COLLECTION
  mkdir -p "v/$1"
  cat >>vconfig <<CONF
[pair $1]
a = "$1_here"
b = "$1_there"
collections = null
[storage $1_here]
type = "filesystem"
path = "$work/v/$1/"
fileext = ".ics"
[storage $1_there]
type = "caldav"
url = "$base/bench/$2/"
username = "bench"
password = "secret"
item_types = ["VTODO"]
CONF
}
if [ -n "$vdir" ]; then
  printf '[general]\nstatus_path = "%s/vstatus/"\n' "$work" >vconfig
  vpair pushed vpushed && vpair new1k t1k && vpair new10k v10k && vpair both10k v10k
  cp collections/collection-root/bench/v10k/*.ics v/both10k/
  python3 - v/pushed <<'PY'
import sys
for i in range(1, 1001):
    with open("%s/device-%d.ics" % (sys.argv[1], i), "w", newline="") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:device-%d@bench\r\n"
                "DTSTAMP:20261201T100000Z\r\nSUMMARY:Device task %d\r\nCATEGORIES:bench\r\nEND:VTODO\r\n"
                "END:VCALENDAR\r\n" % (i, i))
PY
fi
# vrun PAIR [first]: one vdirsyncer sync (a first one with its discovery), in $vms and $vmade.
vrun() {
  vms= vmade=
  [ -n "$vdir" ] || return 0
  local before t
  before=$(requests)
  t=$(now)
  if [ "${2:-}" = first ]; then vdirsyncer -c vconfig discover "$1" >>vdirsyncer.log 2>&1; fi
  vdirsyncer -c vconfig sync "$1" >>vdirsyncer.log 2>&1 || { echo "sync_bench: vdirsyncer failed, see its log:" >&2; tail -5 vdirsyncer.log >&2; exit 1; }
  vms=$(( ($(now) - t) / 1000000 ))
  sleep 0.2
  vmade=$(( $(requests) - before ))
}
ratio() { [ -n "$2" ] && [ "$2" -gt 0 ] && awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}' || echo -; }
row() {  # row LABEL MS REQUESTS VMS VREQUESTS
  printf '%-46s %8s ms %6s req | %8s ms %6s req | %6s\n' "$1" "$2" "$3" "${4:--}" "${5:--}" "$(ratio "$2" "${4:-}")"
}

yardstick="no vdirsyncer"
[ -z "$vdir" ] || yardstick=$(vdirsyncer --version 2>/dev/null)
echo "sync_bench: $(nproc) cores, Radicale $(radicale --version 2>/dev/null | head -1) on 127.0.0.1, $yardstick"
printf '%-46s %20s | %20s | %6s\n' "" "murrelin-store" "vdirsyncer" "ratio"
for i in $(seq 1000); do printf '{"subject":"Device task %d","categories":"bench"}\n' "$i"; done | "$tool" --store pushed.db import >/dev/null
run pushed.db "$base/bench/pushed/"; vrun pushed first
row "first sync, 1,000 made on the device (PUT each)" $ms $made "$vms" "$vmade"
run new1k.db "$base/bench/t1k/"; vrun new1k first
row "first sync, 1,000 tasks to a new device" $ms $made "$vms" "$vmade"
run new10k.db "$base/bench/t10k/"; vrun new10k first
row "first sync, 10,000 tasks to a new device" $ms $made "$vms" "$vmade"
"$tool" --store both10k.db import --ics t10k.ics >/dev/null
run both10k.db "$base/bench/t10k/"; vrun both10k first
row "first sync, 10,000 both sides have (by UID)" $ms $made "$vms" "$vmade"

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
: >times && : >counts && : >vtimes && : >vcounts
for _ in 1 2 3 4 5; do
  run new10k.db "$base/bench/t10k/"; echo $ms >>times; echo $made >>counts
  vrun new10k; [ -z "$vdir" ] || { echo $vms >>vtimes; echo $vmade >>vcounts; }
done
row "a sync with nothing changed (10,000 tasks)" "$(median <times)" "$(median <counts)" "$(median <vtimes)" "$(median <vcounts)"
# put COLLECTION SEED I: another client changes one task on the server.
put() {
  python3 - "$base" "$1" "$2" "$3" <<'PY'
import base64, sys, urllib.request
base, collection, seed, i = sys.argv[1:]
body = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:seed-%s@bench\r\n"
        "DTSTAMP:20261202T100000Z\r\nLAST-MODIFIED:20261202T100000Z\r\nSUMMARY:Changed on the server %s\r\n"
        "END:VTODO\r\nEND:VCALENDAR\r\n" % (seed, i))
r = urllib.request.Request("%s/bench/%s/seed-%s.ics" % (base, collection, seed), data=body.encode(), method="PUT",
                           headers={"Content-Type": "text/calendar",
                                    "Authorization": "Basic " + base64.b64encode(b"bench:secret").decode()})
urllib.request.urlopen(r).read()
PY
  sleep 0.2
}
: >times && : >counts && : >vtimes && : >vcounts
for i in 1 2 3 4 5; do
  "$tool" --store new10k.db edit 1 --note "changed on the device $i"
  put t10k 9999 "$i"
  run new10k.db "$base/bench/t10k/"; echo $ms >>times; echo $made >>counts
  if [ -n "$vdir" ]; then
    # The same in vdirsyncer's folder: one task's text changed, as an editor would.
    f=$(grep -l "^UID:seed-1@bench" v/new10k/*.ics | head -1)
    sed -i "s/^SUMMARY:.*/SUMMARY:Changed in the folder $i\r/" "$f"
    put v10k 9999 "$i"
    vrun new10k; echo $vms >>vtimes; echo $vmade >>vcounts
  fi
done
row "one task changed on each side (10,000 tasks)" "$(median <times)" "$(median <counts)" "$(median <vtimes)" "$(median <vcounts)"
