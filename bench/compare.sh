#!/usr/bin/env bash
# Times palmdoc against gzip on one text, side by side in one run:
#
#   palmdoc's default conversion          vs  gzip -1 -c
#   palmdoc -z                            vs  gzip -9 -c
#   palmdoc -d of the default Doc file    vs  gzip -d -c of the gzip -1 file
#
# and prints each pair's median times and the median of the per-pair ratios
# (palmdoc's time divided by gzip's; below 1 means palmdoc is faster), then
# palmdoc's peak memory converting and decoding a text of about 100 MB.
#
# Usage: bench/compare.sh [text-file]
# Without a text file it makes one: about TEXT_MB MiB of the words of the
# project's sample story (samples/sample.txt) in a fixed pseudo-random order,
# wrapped at 72 columns with a blank line after every ninth line. The made
# text is the same on every machine but is not real prose; to measure on
# English, give a text such as the Brown corpus (../shared/corpus/brown.txt
# where it sits beside the checkout).
# Environment: RUNS (timed runs of each command, default 15),
#              TEXT_MB (size of the made text in MiB, default 6),
#              BIG_MB (size of the memory test text, default 100).
# Needs: cmake and g++ (to build), gzip, GNU time (/usr/bin/time, Debian
# package "time"), bash 5. It installs nothing; it says what is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-}
runs=${RUNS:-15}
text_mb=${TEXT_MB:-6}
big_mb=${BIG_MB:-100}

missing=()
for tool in cmake g++ gzip awk sort; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (Debian package: time)")
[ -n "${EPOCHREALTIME:-}" ] || missing+=("bash 5 (for EPOCHREALTIME)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "compare.sh: missing: ${missing[*]}" >&2
  exit 2
fi
if [ -n "$input" ] && [ ! -r "$input" ]; then
  echo "compare.sh: cannot read $input (give a text file as the first argument, or none)" >&2
  exit 2
fi

build=$top/build-bench
echo "building palmdoc (release) in $build ..."
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALMDOC_TESTS=OFF >/dev/null
cmake --build "$build" --target palmdoc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
palmdoc=$build/palmdoc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$input" ]; then
  cp "$input" "$work/in.txt"
  described="$input"
else
  # The words of the sample story drawn by a Park-Miller generator with a
  # fixed seed (its products stay exact in awk's double arithmetic, so every
  # awk makes the same text).
  LC_ALL=C awk -v target=$((text_mb * 1024 * 1024)) '
    { for (i = 1; i <= NF; i++) words[++n] = $i }
    END {
      x = 20261215; size = 0; line = ""; lines = 0
      while (size < target) {
        x = (x * 16807) % 2147483647
        word = words[1 + x % n]
        if (line != "" && length(line) + 1 + length(word) > 72) {
          print line; size += length(line) + 1; line = ""
          if (++lines % 9 == 0) { print ""; size++ }
        }
        line = line == "" ? word : line " " word
      }
      print line
    }' "$top/samples/sample.txt" >"$work/in.txt"
  described="text made from the words of samples/sample.txt"
  echo "no text file given: measuring on a $text_mb MiB $described (give a text file as the argument to measure that instead)"
fi
"$palmdoc" Bench "$work/in.txt" "$work/ref.pdb"
gzip -1 -c "$work/in.txt" >"$work/ref.gz"

# Wall time of one command line in microseconds, measured in this shell
# (no extra shell per run, for either side).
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
  printf '%-44s palmdoc %8.1f ms   reference %8.1f ms   ratio %.3f\n' "$label" \
    "$(awk -v v="$ma" 'BEGIN { print v / 1000 }')" "$(awk -v v="$mb" 'BEGIN { print v / 1000 }')" "$mr"
}

size=$(wc -c <"$work/in.txt")
echo "input: $described ($size bytes), $runs timed runs of each command"
echo
compare "default conversion vs gzip -1 -c" \
  "'$palmdoc' Bench '$work/in.txt' '$work/a.pdb'" \
  "gzip -1 -c '$work/in.txt' >'$work/a.gz'"
compare "-z conversion vs gzip -9 -c" \
  "'$palmdoc' -z Bench '$work/in.txt' '$work/z.pdb'" \
  "gzip -9 -c '$work/in.txt' >'$work/z.gz'"
compare "decoding vs gzip -d -c" \
  "'$palmdoc' -d '$work/ref.pdb' '$work/out.txt'" \
  "gzip -d -c '$work/ref.gz' >'$work/out.gz.txt'"

echo
echo "sizes: input $size, default $(wc -c <"$work/a.pdb"), -z $(wc -c <"$work/z.pdb"), gzip -1 $(wc -c <"$work/ref.gz"), gzip -9 $(wc -c <"$work/z.gz")"

# Peak memory on a large text: the input repeated up to about BIG_MB MB.
target=$((big_mb * 1024 * 1024))
: >"$work/big.txt"
while [ "$(wc -c <"$work/big.txt")" -lt "$target" ]; do cat "$work/in.txt" >>"$work/big.txt"; done
big_size=$(wc -c <"$work/big.txt")
# The Doc format holds at most 65534 records of 4096 bytes (about 256 MiB).
rss_encode=$(/usr/bin/time -f '%M' "$palmdoc" Big "$work/big.txt" "$work/big.pdb" 2>&1 >/dev/null | tail -n 1)
rss_decode=$(/usr/bin/time -f '%M' "$palmdoc" -d "$work/big.pdb" "$work/big.out" 2>&1 >/dev/null | tail -n 1)
cmp -s "$work/big.out" "$work/big.txt" && same="identical" || same="differs (cleanup changed line ends or control bytes)"
echo "peak memory, $big_size-byte text: converting $((rss_encode / 1024)).$(((rss_encode % 1024) * 10 / 1024)) MiB, decoding $((rss_decode / 1024)).$(((rss_decode % 1024) * 10 / 1024)) MiB (decoded text $same)"
