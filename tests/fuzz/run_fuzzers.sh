#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for FUZZ_SECONDS (default 60),
# starting from its seed corpus in tests/fuzz/corpus/<target>/. Any crash,
# sanitizer report, leak or timeout fails the run; the input that caused it
# is printed in hex so it can become a regression test.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

for tool in clang clang++; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run_fuzzers.sh: needs $tool (Debian: clang, libclang-rt-14-dev)" >&2; exit 2; }
done

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALMDOC_FUZZ=ON -DPALMDOC_SANITIZE=ON -DPALMDOC_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

status=0
for source in "$top"/tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  if [ -d "$top/tests/fuzz/corpus/$target" ]; then cp "$top/tests/fuzz/corpus/$target"/* "$work/corpus/" 2>/dev/null || true; fi
  echo "== $target: ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
     "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' || echo "?")
    echo "   no findings, $runs executions"
  else
    status=1
    tail -n 40 "$work/log"
    for artifact in "$work/artifacts"/*; do
      [ -f "$artifact" ] || continue
      echo "   finding: $(basename "$artifact")"
      od -An -tx1 -v "$artifact" | head -n 20
    done
  fi
  rm -rf "$work"
done
exit $status
