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
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

case "${1:-}" in
  run)
    shift
    install_missing
    build default
    # murrelin itself opens the window when there is a display, else draws in the terminal.
    if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
      # No display and no terminal: show the program through its automation instead.
      exec build/murrelin --script examples/tour.script
    fi
    exec build/murrelin "$@"
    ;;
  test)
    install_missing
    build default
    ctest --preset default -j "$(nproc)"
    # The fuzz targets (clang + libFuzzer), each run for a few seconds over its seed corpus.
    build fuzz
    bash fuzz/run_fuzzers.sh "${MURRELIN_FUZZ_SECONDS:-15}"
    # The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, last, so its
    # summary closes the output. fontconfig keeps what it read of its own configuration for the
    # life of the process.
    build sanitize
    LSAN_OPTIONS="suppressions=$PWD/tools/system_leaks.lsan.supp:print_suppressions=0" ctest --preset sanitize -j "$(nproc)"
    ;;
  *)
    echo "usage: bash tools/quickstart.sh run [murrelin options] | test" >&2
    exit 2
    ;;
esac
