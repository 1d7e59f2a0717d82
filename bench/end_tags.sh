#!/usr/bin/env bash
# Times end tags at scale: a text of SIZE_MB MiB of words, ending in NAMES
# distinct end tags "<name>", converted with --bookmarks (every name looked
# for in the whole text) and without it (the tags stay text), and prints
# each one's median time, the ratio (the aim is at most 2) and the peak
# memory of each (when GNU time is installed).
#
# The names are three words of the text's own vocabulary, so the search is
# deep in its automaton at nearly every byte, yet few of them occur: a book
# with many chapter and section names. Ten of them are planted in the text,
# so that the run with --bookmarks has bookmarks to store; the script checks
# that it stored them.
#
# Usage: bench/end_tags.sh
# Environment: SIZE_MB (default 100), NAMES (default 65000), RUNS (timed
#              runs of each command, default 3), PALMDOC (a palmdoc program
#              to time; without it a release build is made in build-bench).
# Needs: awk, bash 5; cmake and g++ without PALMDOC; /usr/bin/time for the
# memory figures (Debian package "time"), which are left out without it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${SIZE_MB:-100}
names=${NAMES:-65000}
runs=${RUNS:-3}

if [ -z "${EPOCHREALTIME:-}" ]; then
  echo "end_tags.sh: needs bash 5 (for EPOCHREALTIME)" >&2
  exit 2
fi
# shellcheck source=bench/release_palmdoc.sh
. "$top/bench/release_palmdoc.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The vocabulary, the names, and a block of about 1 MiB of text with ten
# of the names planted in it; the text is the block repeated.
awk -v names="$names" -v vocab="$work/vocab" -v tags="$work/tags" -v block="$work/block" '
  BEGIN {
    srand(7)
    split("ba be bi bo bu ka ke ki ko ku la le li lo lu ma me mi mo mu na ne ni no nu ra re ri ro ru sa se si so su ta te ti to tu", syl, " ")
    nsyl = 40; nwords = 2000
    for (w = 1; w <= nwords; w++) {
      do {
        word = ""; n = 2 + int(rand() * 3)
        for (k = 0; k < n; k++) word = word syl[1 + int(rand() * nsyl)]
      } while (word in seen)
      seen[word] = 1; words[w] = word
    }
    for (t = 1; t <= names; t++) {
      do {
        name = words[1 + int(rand() * nwords)] " " words[1 + int(rand() * nwords)] " " words[1 + int(rand() * nwords)]
      } while (name in taken)
      taken[name] = 1; list[t] = name
      print "<" name ">" > tags
    }
    size = 0; line = ""; planted = 0
    while (size < 1048576) {
      if (planted < 10 && size > planted * 100000) { line = line " " list[++planted] "." }
      line = line " " words[1 + int(rand() * nwords)]
      if (length(line) > 70) { print line > block; size += length(line) + 1; line = "" }
    }
  }'
target=$((size_mb * 1048576))
: >"$work/text.txt"
while [ "$(wc -c <"$work/text.txt")" -lt "$target" ]; do cat "$work/block" >>"$work/text.txt"; done
cat "$work/tags" >>"$work/text.txt"
echo "text: $(wc -c <"$work/text.txt") bytes, $names end tags; $runs timed runs of each command"

# Wall time of one command line in microseconds; fails when the command does.
run_us() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; echo "end_tags.sh: failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

with=("$palmdoc" --bookmarks Bench "$work/text.txt" "$work/with.pdb")
without=("$palmdoc" Bench "$work/text.txt" "$work/without.pdb")
: >"$work/with.times"
: >"$work/without.times"
for ((i = 0; i < runs; i++)); do
  run_us "${with[@]}" >>"$work/with.times"
  run_us "${without[@]}" >>"$work/without.times"
done
tw=$(median <"$work/with.times")
to=$(median <"$work/without.times")

stored=$("$palmdoc" --info "$work/with.pdb" | awk -F': ' '$1 == "bookmarks" { print $2 }')
if [ -z "$stored" ] || [ "$stored" -lt 10 ]; then
  echo "end_tags.sh: the book holds ${stored:-no} bookmarks, not the ten planted names or more" >&2
  exit 1
fi
awk -v w="$tw" -v o="$to" -v b="$stored" 'BEGIN {
  printf "with --bookmarks %9.1f ms (%d bookmarks)   without %9.1f ms   ratio %.2f\n", w / 1000, b, o / 1000, w / o }'

if [ -x /usr/bin/time ]; then
  rss_with=$(/usr/bin/time -f '%M' "${with[@]}" 2>&1 >/dev/null | tail -n 1)
  rss_without=$(/usr/bin/time -f '%M' "${without[@]}" 2>&1 >/dev/null | tail -n 1)
  echo "peak memory: with --bookmarks $((rss_with / 1024)) MiB, without $((rss_without / 1024)) MiB"
else
  echo "peak memory: not measured (no /usr/bin/time)"
fi
