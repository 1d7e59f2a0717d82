#!/usr/bin/env bash
# Times the character-set conversion of a whole run: palmdoc --charset=UTF-8
# against palmdoc without it, on the same UTF-8 text, side by side in one run:
#
#   the text as given (the Brown corpus is ASCII, which is already its UTF-8 form)
#   the same text made typographic: "..." pairs as curly quotes, "--" as
#     em dashes, "'s" with a curly apostrophe (about 1 byte in 60 is then
#     part of a multi-byte character)
#
# and prints each pair's median times and the median of the per-pair ratios
# (with the option divided by without; the aim is at most 1.3), then the
# peak memory of both on a text of about BIG_MB MiB (the typographic text
# repeated).
#
# Usage: bench/charset.sh [text-file]
# Without a text file it uses ../shared/corpus/brown.txt beside the checkout.
# Environment: RUNS (timed runs of each command, default 15),
#              BIG_MB (size of the memory test text, default 100).
# Needs: cmake and g++ (to build), sed, GNU time (/usr/bin/time, Debian
# package "time"), bash 5. It installs nothing; it says what is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-$top/../shared/corpus/brown.txt}
runs=${RUNS:-15}
big_mb=${BIG_MB:-100}

missing=()
for tool in cmake g++ sed awk sort; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (Debian package: time)")
[ -n "${EPOCHREALTIME:-}" ] || missing+=("bash 5 (for EPOCHREALTIME)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "charset.sh: missing: ${missing[*]}" >&2
  exit 2
fi
if [ ! -r "$input" ]; then
  echo "charset.sh: cannot read $input (give a UTF-8 text file as the first argument)" >&2
  exit 2
fi

build=$top/build-bench
echo "building palmdoc (release) in $build ..."
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALMDOC_TESTS=OFF >/dev/null
cmake --build "$build" --target palmdoc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
palmdoc=$build/palmdoc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$input" "$work/plain.txt"
LC_ALL=C sed -e 's/" \([^"]*\) "/\xE2\x80\x9C\1\xE2\x80\x9D/g' -e 's/--/\xE2\x80\x94/g' -e "s/'s /\xE2\x80\x99s /g" \
  "$work/plain.txt" >"$work/typo.txt"

# Wall time of one command line in microseconds, measured in this shell.
run_us() {
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the two commands in turn (A B A B ...) after one warm-up each, and
# prints the medians and the median of the pairwise ratios A/B.
compare() {
  local label=$1 a=$2 b=$3 i ta tb
  run_us "$a" >/dev/null
  run_us "$b" >/dev/null
  : >"$work/a.times"
  : >"$work/b.times"
  : >"$work/ratios"
  for ((i = 0; i < runs; i++)); do
    ta=$(run_us "$a")
    tb=$(run_us "$b")
    echo "$ta" >>"$work/a.times"
    echo "$tb" >>"$work/b.times"
    awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.6f\n", a / b }' >>"$work/ratios"
  done
  local ma mb mr
  ma=$(median <"$work/a.times")
  mb=$(median <"$work/b.times")
  mr=$(median <"$work/ratios")
  printf '%-34s --charset=UTF-8 %8.1f ms   without %8.1f ms   ratio %.3f\n' "$label" \
    "$(awk -v v="$ma" 'BEGIN { print v / 1000 }')" "$(awk -v v="$mb" 'BEGIN { print v / 1000 }')" "$mr"
}

non_ascii=$(LC_ALL=C tr -d '\000-\177' <"$work/typo.txt" | wc -c)
echo "input: $input ($(wc -c <"$work/plain.txt") bytes; typographic form $(wc -c <"$work/typo.txt") bytes, $non_ascii of them in multi-byte characters), $runs timed runs of each command"
echo
for name in plain typo; do
  label=$([ $name = plain ] && echo "text as given, default" || echo "typographic text, default")
  compare "$label" \
    "'$palmdoc' --charset=UTF-8 Bench '$work/$name.txt' '$work/a.pdb'" \
    "'$palmdoc' Bench '$work/$name.txt' '$work/b.pdb'"
done
compare "typographic text, -z" \
  "'$palmdoc' -z --charset=UTF-8 Bench '$work/typo.txt' '$work/a.pdb'" \
  "'$palmdoc' -z Bench '$work/typo.txt' '$work/b.pdb'"
compare "typographic text, decoding" \
  "'$palmdoc' -d --charset=UTF-8 '$work/a.pdb' '$work/a.txt'" \
  "'$palmdoc' -d '$work/b.pdb' '$work/b.txt'"
cmp -s "$work/a.txt" "$work/typo.txt" && echo "round trip of the typographic text: identical" ||
  echo "round trip of the typographic text: differs"

# Peak memory on a large text: the typographic text repeated up to about BIG_MB MiB.
target=$((big_mb * 1024 * 1024))
: >"$work/big.txt"
while [ "$(wc -c <"$work/big.txt")" -lt "$target" ]; do cat "$work/typo.txt" >>"$work/big.txt"; done
mib() { echo "$(($1 / 1024)).$((($1 % 1024) * 10 / 1024)) MiB"; }
rss_with=$(/usr/bin/time -f '%M' "$palmdoc" --charset=UTF-8 Big "$work/big.txt" "$work/big.pdb" 2>&1 >/dev/null | tail -n 1)
rss_without=$(/usr/bin/time -f '%M' "$palmdoc" Big "$work/big.txt" "$work/big2.pdb" 2>&1 >/dev/null | tail -n 1)
rss_decode=$(/usr/bin/time -f '%M' "$palmdoc" -d --charset=UTF-8 "$work/big.pdb" "$work/big.out" 2>&1 >/dev/null | tail -n 1)
echo "peak memory, $(wc -c <"$work/big.txt")-byte text: converting with --charset=UTF-8 $(mib "$rss_with"), without $(mib "$rss_without"); decoding with --charset=UTF-8 $(mib "$rss_decode")"
