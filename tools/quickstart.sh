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
  libcurl4-openssl-dev libxml2-dev ca-certificates radicale xandikos python3 curl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool tmux valgrind
  fonts-ipafont-gothic fonts-dejavu-core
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
    # Only what a run needs: the program and the store tool, not the test suite.
    build default --target murrelin murrelin-store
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
    echo "ran: the test suite, the fuzz targets and the test suite under the sanitizers, all passed"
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
