#!/usr/bin/env bash
# The Debian package as a user meets it: installed with apt into a fresh Debian 12 root (what
# debootstrap's minbase brings, nothing more), its programs run there, then purged, after which
# none of its files is left and the user's tasks are. Needs root, debootstrap and the Debian
# mirror; without one of them it says why it is skipped (exit code 77).
#   install_test.sh PACKAGE.deb
# The minbase root is made once and kept in /tmp/murrelin-package-base; each run works on a copy
# in /tmp/murrelin-package-root.
set -euo pipefail
deb=$(realpath "$1")
base=/tmp/murrelin-package-base
root=/tmp/murrelin-package-root
skip() { echo "skipped: $1"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "making a Debian root needs root rights"
command -v debootstrap >/dev/null || skip "debootstrap is missing (Debian package debootstrap)"
sources=/etc/apt/sources.list.d/debian.sources
mirror=$(awk '/^URIs:/ {print $2; exit}' "$sources" 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}
curl -fsS --max-time 15 -o /dev/null "$mirror/dists/bookworm/Release" 2>/dev/null ||
  skip "the Debian mirror $mirror cannot be reached"

if [ ! -f "$base/.ok" ]; then
  echo "install_test: making a minimal Debian 12 root in $base (once)"
  rm -rf --one-file-system "$base"
  # A machine that lets no root be made here (a container without the rights debootstrap
  # needs) is told apart from a package at fault: the root is made before the package is used.
  if ! timeout 900 debootstrap --variant=minbase bookworm "$base" "$mirror" >/tmp/murrelin-package-bootstrap.log 2>&1; then
    rm -rf --one-file-system "$base"
    skip "debootstrap could not make a root here ($(tail -n 1 /tmp/murrelin-package-bootstrap.log); the log is /tmp/murrelin-package-bootstrap.log)"
  fi
  if [ -f "$sources" ]; then
    cp "$sources" "$base/etc/apt/sources.list.d/" && rm -f "$base/etc/apt/sources.list"
  fi
  touch "$base/.ok"
fi

unmount() { for m in dev proc; do umount -l "$root/$m" 2>/dev/null || true; done; }
unmount
for m in dev proc; do
  if mountpoint -q "$root/$m" 2>/dev/null; then echo "install_test: $root/$m is still mounted" >&2; exit 1; fi
done
rm -rf --one-file-system "$root"
cp -a "$base" "$root"
trap unmount EXIT
cp "$deb" "$root/tmp/murrelin.deb"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
chroot "$root" /bin/true 2>/dev/null || skip "chroot is not allowed here"
mount -t proc proc "$root/proc" 2>/dev/null || skip "mounting /proc in the root is not allowed here"
mount --bind /dev "$root/dev"

# Inside the root, as its root user; each step says what it checks when it fails.
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c '
fail() { echo "FAIL: $*" >&2; exit 1; }
apt-get update -qq >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get update"; }
apt-get install -y -qq /tmp/murrelin.deb >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt install ./murrelin.deb"; }
dpkg -L murrelin >/tmp/files
version=$(murrelin --version) || fail "murrelin --version"
[ "$version" = "murrelin 0.2.5.0" ] || fail "murrelin --version said: $version"
[ "$(readlink -f /usr/bin/murrelin)" = /usr/lib/murrelin/murrelin ] || fail "/usr/bin/murrelin does not lead to /usr/lib/murrelin/murrelin"
[ "$(readlink /usr/lib/murrelin/murrelin.ini)" = /etc/murrelin/murrelin.ini ] || fail "murrelin.ini is not a link to /etc/murrelin/murrelin.ini"
grep -qx /etc/murrelin/murrelin.ini /var/lib/dpkg/info/murrelin.conffiles || fail "/etc/murrelin/murrelin.ini is not a conffile"
oid=$(murrelin-store add --subject "Pay rent" --due "2027-01-12 14:30" --importance 2) || fail "murrelin-store add"
list=$(murrelin-store list) || fail "murrelin-store list"
grep -q "\"oid\":$oid,.*\"subject\":\"Pay rent\".*\"due\":\"2027-01-12 14:30:00\"" <<<"$list" || fail "murrelin-store list shows: $list"
# The program itself, headless on that store: its settings, its fonts, its list.
dump=$(printf "dump\n" | murrelin --script -) || fail "murrelin --script: $dump"
grep -q "Pay rent" <<<"$dump" || fail "the program does not show the task: $dump"
for f in /usr/share/man/man1/murrelin.1.gz /usr/share/man/man1/murrelin-store.1.gz \
         /usr/share/bash-completion/completions/murrelin-store /usr/share/applications/murrelin.desktop; do
  [ -s "$f" ] || fail "$f is missing"
done
grep -qx "Exec=/usr/bin/murrelin" /usr/share/applications/murrelin.desktop || fail "the desktop entry does not run /usr/bin/murrelin"
# Each systemd user unit that runs something names an installed program.
for unit in $(grep -E "/systemd/user/.+[.]service$" /tmp/files || true); do
  program=$(sed -n "s/^ExecStart=//p" "$unit" | head -n 1 | cut -d" " -f1)
  [ -z "$program" ] || [ -x "$program" ] || fail "$unit runs $program, which is not installed"
done
echo "installed: $(grep -c . /tmp/files) paths; murrelin --version, murrelin-store add and list, a headless run: ok"

apt-get purge -y -qq murrelin >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt purge murrelin"; }
left=$(while read -r f; do
  # Folders other packages share (/usr/bin, /usr/share/man/man1) stay; the package'"'"'s own go.
  if [ -L "$f" ] || [ -f "$f" ]; then echo "$f"; fi
  case $f in /etc/murrelin | /usr/lib/murrelin) [ -e "$f" ] && echo "$f" ;; esac
done </tmp/files)
[ -z "$left" ] || fail "left after apt purge: $left"
[ -s /root/.local/share/murrelin/tasks.db ] || fail "the purge took the user'"'"'s task store"
echo "purged: no file of the package is left, the user'"'"'s task store is"
'
echo "install_test: the package installs, runs and purges cleanly in a fresh Debian 12 root"
