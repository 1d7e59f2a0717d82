#!/usr/bin/env bash
# Lists the tests that the last ctest run in a build folder skipped, each
# with the reason the test gave (GoogleTest's GTEST_SKIP message), read from
# the full log ctest keeps of that run (Testing/Temporary/LastTest.log):
# GoogleTest's GTEST_SKIP messages and Python unittest's skip reasons.
#   tools/list-skipped.sh [build-folder]      (default: build)
set -euo pipefail
build=${1:-build}
log=$build/Testing/Temporary/LastTest.log
if [ ! -r "$log" ]; then
  echo "list-skipped: no test log in $build (run ctest there first)" >&2
  exit 0
fi

awk '
  # "12/131 Test: Suite.Name" opens the block of one test.
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; in_reason = 0; next }
  # GoogleTest prints "file:line: Skipped", then the message, then the
  # "[  SKIPPED ] Suite.Name (N ms)" line of that test.
  /: Skipped$/ && name != "" { in_reason = 1; next }
  /^\[  SKIPPED \] / && in_reason {
    in_reason = 0
    skipped[++n] = name
    reasons[n] = reason == "" ? "(no reason given)" : reason
    next
  }
  in_reason && NF { reason = reason == "" ? $0 : reason " " $0 }
  # unittest -v prints "test_name (module.Class.test_name) ... skipped 'why'".
  / \.\.\. skipped / && name != "" {
    test = $2; gsub(/[()]/, "", test)
    why = $0; sub(/.* \.\.\. skipped /, "", why)
    skipped[++n] = name " " test
    reasons[n] = why
    next
  }
  END {
    if (n == 0) { print "No test was skipped."; exit }
    printf "%d test%s skipped:\n", n, n == 1 ? " was" : "s were"
    for (i = 1; i <= n; i++) printf "  %s: %s\n", skipped[i], reasons[i]
  }
' "$log"
