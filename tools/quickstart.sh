#!/usr/bin/env bash
# Murrelin's quick start: installs the Debian packages that are missing, builds, and then runs
# the program (run) or every test (test).
#
#   bash tools/quickstart.sh run [murrelin options]
#   bash tools/quickstart.sh test
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang llvm libclang-rt-14-dev
  libsqlite3-dev libfreetype-dev libfontconfig-dev libpng-dev libsdl2-dev libical-dev
  libcurl4-openssl-dev libxml2-dev ca-certificates radicale xandikos python3 curl tzdata
  libnotify-dev dbus dbus-daemon python3-dbus python3-gi
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool tmux valgrind strace
  fonts-ipafont-gothic fonts-dejavu-core
  scdoc man-db mandoc bash-completion dpkg-dev file debootstrap
  libchafa-dev imagemagick
)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "quickstart: installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}

# Builds as build does, showing only ninja's last step on one line (on a terminal; elsewhere the
# first and the last) and keeping the whole output in build/quickstart-build.log.
build_quietly() {
  local log=build/quickstart-build.log
  mkdir -p build
  if ! cmake --preset "$1" >"$log" 2>&1; then
    echo "quickstart: configuring failed; the whole log is in $log" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  local preset=$1 status=0 line shown=
  shift
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[[0-9]+/[0-9]+\] ]] || continue
    if [ -t 1 ]; then
      printf '\r\033[Kquickstart: building %.70s' "$line"
      shown=1
    elif [ -z "$shown" ]; then
      echo "quickstart: building..."
      shown=1
    fi
  done < <(cmake --build --preset "$preset" "$@" 2>&1 && echo "exit 0" || echo "exit $?")
  [ -t 1 ] && [ -n "$shown" ] && printf '\r\033[K'
  status=$(tail -n 1 "$log" | sed -n 's/^exit //p')
  sed -i '$d' "$log"
  if [ "${status:-1}" -ne 0 ]; then
    echo "quickstart: the build failed; the whole log is in $PWD/$log" >&2
    if grep -q '^FAILED:' "$log"; then
      grep -E -A 12 '^FAILED:' "$log" | head -n 40 >&2
    else
      tail -n 20 "$log" >&2
    fi
    return 1
  fi
  echo "quickstart: built (the log is in $log)"
}

# A heading before each phase of the test command, so that a reader sees where the output is.
phase() { printf '\n==== quickstart: %s ====\n' "$1"; }

# The tests that ctest reported as not run, from its closing list, one a line: "name (Skipped)".
skipped_in() {
  awk '/The following tests did not run:/ {listed = 1; next}
       listed && /^[[:space:]]+[0-9]+ - / {sub(/^[[:space:]]+[0-9]+ - /, ""); print; next}
       listed && !/^[[:space:]]/ {listed = 0}' "$1"
}

case "${1:-}" in
  run)
    shift
    install_missing
    # Only what a run needs: the program and the store tool, not the test suite. One line of
    # progress while it builds; the whole log stays in a file, named when the build fails.
    build_quietly default --target murrelin murrelin-store
    # murrelin itself opens the window when there is a display, else draws in the terminal.
    if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
      # No display and no terminal: show the program through its automation instead.
      exec bash examples/tour.sh build/murrelin
    fi
    exec build/murrelin "$@"
    ;;
  test)
    install_missing
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    phase "building and running the tests"
    build default
    ctest --preset default -j "$(nproc)" 2>&1 | tee "$logs/tests.log"
    # The Debian package, installed, run and purged in a fresh Debian 12 root.
    phase "the Debian package"
    bash tools/make_deb.sh
    package=skipped
    if bash dist/debian/install_test.sh build-package/murrelin_*.deb 2>&1 | tee "$logs/package.log"; then
      package=passed
    elif [ "${PIPESTATUS[0]}" -ne 77 ]; then
      exit 1
    fi
    # The fuzz targets (clang + libFuzzer), each run for a few seconds over its seed corpus.
    phase "fuzzing each target for ${MURRELIN_FUZZ_SECONDS:-15} s"
    build fuzz
    bash fuzz/run_fuzzers.sh "${MURRELIN_FUZZ_SECONDS:-15}"
    # The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer. LeakSanitizer
    # leaves alone only what system libraries keep for the life of the process.
    phase "the tests again under AddressSanitizer and UndefinedBehaviorSanitizer"
    build sanitize
    LSAN_OPTIONS="suppressions=$PWD/tools/system_leaks.lsan.supp:print_suppressions=0" \
      ctest --preset sanitize -j "$(nproc)" 2>&1 | tee "$logs/sanitize.log"
    phase "summary"
    if [ "$package" = passed ]; then
      echo "ran: the test suite, the Debian package's install test, the fuzz targets and the test suite"
      echo "under the sanitizers, all passed"
    else
      echo "ran: the test suite, the fuzz targets and the test suite under the sanitizers, all passed"
      echo "skipped: the Debian package's install test ($(sed -n 's/^skipped: //p' "$logs/package.log"))"
    fi
    for run in tests sanitize; do
      skipped=$(skipped_in "$logs/$run.log")
      if [ -n "$skipped" ]; then
        echo "skipped in the $run run (a tool it needs is missing there, or it cannot run under the sanitizers):"
        sed 's/^/  /' <<<"$skipped"
      fi
    done
    # ctest's own closing line, last, for whoever reads the end of the output.
    grep -E '^[0-9]+% tests passed' "$logs/sanitize.log" | tail -n 1
    ;;
  *)
    echo "usage: bash tools/quickstart.sh run [murrelin options] | test" >&2
    exit 2
    ;;
esac
