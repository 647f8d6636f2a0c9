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
mkdir -p collections/collection-root/bench/pushed
printf '{"tag": "VCALENDAR"}' >collections/collection-root/bench/pushed/.Radicale.props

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
row() { printf '%-58s %8s ms %7s requests\n' "$1" "$2" "$3"; }

echo "sync_bench: $(nproc) cores, $(radicale --version 2>/dev/null | head -1 || echo radicale) on 127.0.0.1"
for i in $(seq 1000); do printf '{"subject":"Device task %d","categories":"bench"}\n' "$i"; done | "$tool" --store pushed.db import >/dev/null
run pushed.db "$base/bench/pushed/"
row "first sync, 1,000 tasks made on the device (PUT each)" $ms $made
run new1k.db "$base/bench/t1k/"
row "first sync, 1,000 tasks to a new device" $ms $made
run new10k.db "$base/bench/t10k/"
row "first sync, 10,000 tasks to a new device" $ms $made
"$tool" --store both10k.db import --ics t10k.ics >/dev/null
run both10k.db "$base/bench/t10k/"
row "first sync, 10,000 tasks both sides have (by UID)" $ms $made

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
: >times && : >counts
for _ in 1 2 3 4 5; do run new10k.db "$base/bench/t10k/"; echo $ms >>times; echo $made >>counts; done
row "a sync with nothing changed (10,000 tasks)" "$(median <times)" "$(median <counts)"
: >times && : >counts
for i in 1 2 3 4 5; do
  "$tool" --store new10k.db edit 1 --note "changed on the device $i"
  python3 - "$base" "$i" <<'PY'
import base64, sys, urllib.request
base, i = sys.argv[1], sys.argv[2]
body = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VTODO\r\nUID:seed-9999@bench\r\n"
        "DTSTAMP:20261202T100000Z\r\nLAST-MODIFIED:20261202T100000Z\r\nSUMMARY:Changed on the server %s\r\n"
        "END:VTODO\r\nEND:VCALENDAR\r\n" % i)
r = urllib.request.Request(base + "/bench/t10k/seed-9999.ics", data=body.encode(), method="PUT",
                           headers={"Content-Type": "text/calendar",
                                    "Authorization": "Basic " + base64.b64encode(b"bench:secret").decode()})
urllib.request.urlopen(r).read()
PY
  sleep 0.2
  run new10k.db "$base/bench/t10k/"; echo $ms >>times; echo $made >>counts
done
row "a sync with one task changed on each side (10,000 tasks)" "$(median <times)" "$(median <counts)"
