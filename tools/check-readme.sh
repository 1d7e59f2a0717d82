#!/usr/bin/env bash
# Runs the README's commands as a reader would type them, so that the README
# cannot drift from what palmdoc does. The quick start's "make run" and
# "make test" are only checked to be there (and to be targets of the
# Makefile): CI runs them itself. Every ```sh block of the "Tasks" section is
# run by bash with -e and pipefail, each in a scratch folder of its own that
# holds what the section says it needs (ledger.txt and diary.txt, copies of
# samples/sample.txt), with the palmdoc under test first on PATH and a few
# password lines on standard input for the commands that read one (-p-).
# A block fails when any command in it fails or anything is written on
# standard error; the block and its output are then printed.
#   tools/check-readme.sh [palmdoc]     (default: build/palmdoc)
# Exits 0 when all pass, 1 on a failure, 2 when something it needs is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
readme=$root/README.md
program=${1:-${PALMDOC:-$root/build/palmdoc}}

if [ ! -x "$program" ]; then
  echo "check-readme: no palmdoc program at $program (build it first)" >&2
  exit 2
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
for tool in awk mktemp cp; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-readme: $tool is missing" >&2
    exit 2
  fi
done

failed=0

# The quick start: both commands in its code block, both targets in the Makefile.
quick=$(awk '/^## /{ section = $0 } section == "## Quick start" && /^```/{ inside = !inside; next }
             section == "## Quick start" && inside' "$readme")
for target in run test; do
  if ! grep -qE "^make $target( |$)" <<<"$quick"; then
    echo "check-readme: the quick start does not show \"make $target\"" >&2
    failed=1
  fi
  if ! grep -qE "^$target:" "$root/Makefile"; then
    echo "check-readme: the Makefile has no target \"$target\"" >&2
    failed=1
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-readme.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

# Split the Tasks section's ```sh blocks into block-N.sh files.
awk -v dir="$scratch" '
  /^## / { in_tasks = ($0 == "## Tasks"); next }
  in_tasks && /^```sh$/ { n++; file = sprintf("%s/block-%d.sh", dir, n); inside = 1; next }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file }
' "$readme"

blocks=("$scratch"/block-*.sh)
if [ ! -e "${blocks[0]}" ] || [ ${#blocks[@]} -lt 6 ]; then
  echo "check-readme: expected at least 6 command blocks under \"## Tasks\" in README.md" >&2
  exit 1
fi

passwords=$scratch/passwords
for _ in 1 2 3 4 5 6 7 8; do echo "correct horse battery"; done > "$passwords"

ran=0
for block in "${blocks[@]}"; do
  name=$(basename "$block" .sh)
  if ! grep -q 'palmdoc' "$block"; then
    echo "check-readme: $name runs no palmdoc command:" >&2
    cat "$block" >&2
    failed=1
    continue
  fi
  work=$scratch/$name
  mkdir "$work"
  cp "$root/samples/sample.txt" "$work/ledger.txt"
  cp "$root/samples/sample.txt" "$work/diary.txt"
  (
    cd "$work" || exit 1
    PATH=$(dirname "$program"):$PATH
    export PATH
    found=$(command -v palmdoc)
    if [ "$found" != "$program" ]; then
      echo "palmdoc on PATH is $found, not $program" >&2
      exit 1
    fi
    bash -e -o pipefail "$block" < "$passwords" > "$scratch/$name.out" 2> "$scratch/$name.err"
  )
  status=$?
  # The report of a guessed character set is what --book and --charset=auto
  # say on every run; anything else on standard error is a failure.
  unexpected=$(grep -v -E '^palmdoc: .*: the character set looks like [^ ]+$' "$scratch/$name.err" || true)
  if [ $status -ne 0 ] || [ -n "$unexpected" ]; then
    echo "check-readme: this README block failed (exit $status):" >&2
    sed 's/^/    /' "$block" >&2
    echo "  standard output:" >&2
    sed 's/^/    /' "$scratch/$name.out" >&2
    echo "  standard error:" >&2
    sed 's/^/    /' "$scratch/$name.err" >&2
    failed=1
  fi
  ran=$((ran + 1))
done

[ $failed -eq 0 ] && echo "check-readme: the quick start is in place and $ran task blocks of README.md ran as written"
exit $failed
