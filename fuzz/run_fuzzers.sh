#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over its seed corpus and prints how many inputs each
# one tried. New inputs a run finds go to a scratch folder, so the committed corpus stays as it is;
# a crash's input is kept in the scratch folder and named in the output.
#
#   bash fuzz/run_fuzzers.sh [SECONDS per target, default 10] [BUILD FOLDER, default build-fuzz]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${2:-build-fuzz}
targets=(settings_fuzz dialog_template_fuzz variant_time_fuzz script_fuzz store_arguments_fuzz options_fuzz ical_fuzz)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/murrelin-fuzz.XXXXXX")
failed=0
# The wide-file runtime keeps a small entry per FILE address it has handed out; under
# AddressSanitizer freed FILEs are not reused at once, so that table grows a little with every
# run, and libFuzzer's leak recheck after each such run would slow this target tenfold.
declare -A extra=([settings_fuzz]="-detect_leaks=0")
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  log="$scratch/$t.log"
  # The targets' own temporary files go to the scratch folder too (a run ended by its time limit
  # leaves them).
  if TMPDIR="$scratch" "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
       ${extra[$t]:-} -artifact_prefix="$scratch/$t-" "$scratch/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $t: ${runs:-?} executions in ${seconds}s, no failure"
  else
    failed=1
    echo "fuzz: $t FAILED; its output and the input that failed are in $scratch:" >&2
    tail -n 40 "$log" >&2
  fi
done
if [ "$failed" -eq 0 ]; then rm -rf "$scratch"; fi
exit "$failed"
