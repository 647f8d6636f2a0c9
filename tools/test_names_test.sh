#!/usr/bin/env bash
# Every test's name short enough that ctest's result line for it ("415/415 Test #415: NAME ...
# Passed   12.34 sec", the names padded to the longest) fits 100 columns: 54 characters at most.
#   test_names_test.sh CTEST BUILD_DIR
set -uo pipefail
limit=54
long=$("$1" --test-dir "$2" -N | sed -n 's/^ *Test *#[0-9]*: //p' | awk -v limit=$limit 'length($0) > limit')
if [ -n "$long" ]; then
  echo "FAIL: test names longer than $limit characters (ctest's lines would pass 100 columns):"
  sed 's/^/  /' <<<"$long"
  exit 1
fi
echo "every test name has $limit characters at most"
