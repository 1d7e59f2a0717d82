#!/usr/bin/env bash
# Times palmdoc against gzip on one text and prints one table, ready to paste
# into an issue. Each pair of commands runs in turn (A B A B ...), and the
# table gives the median of the per-pair ratios (palmdoc's time divided by
# gzip's; below 1 means palmdoc is faster), with both commands pinned to one
# processor (taskset -c CPU, processor 0 unless CPU says otherwise) and with
# all processors:
#
#   palmdoc's default conversion          vs  gzip -1 -c
#   palmdoc -z                            vs  gzip -9 -c
#   palmdoc -d of the default Doc file    vs  gzip -d -c of the gzip -1 file
#   palmdoc -d of the -z Doc file         vs  gzip -d -c of the gzip -1 file
#
# In these rows both sides write to standard output, which is /dev/null
# here: palmdoc is given /dev/stdout as its output file, so neither side
# pays for a file system. Two more rows show what writing a file costs:
# palmdoc's default conversion and its decoding each replacing an existing
# output file, against gzip writing over an existing file through the
# shell (which truncates it first). On a file system that discards freed
# blocks synchronously, releasing the old file's blocks is part of it.
#
# then the sizes that --best writes against the default ones and its speed,
# and palmdoc's peak memory converting and decoding a text of about 100 MB.
# The last column gives the target each figure is measured against.
#
# Usage: bench/compare.sh [text-file]
# Without a text file it makes one: about TEXT_MB MiB of the words of the
# project's sample story (samples/sample.txt) in a fixed pseudo-random order,
# wrapped at 72 columns with a blank line after every ninth line. The made
# text is the same on every machine but is not real prose; to measure on
# English, give a text such as the Brown corpus (../shared/corpus/brown.txt
# where it sits beside the checkout).
# Environment: RUNS (timed runs of each command, default 15),
#              BEST_RUNS (timed runs of each --best conversion, default 5),
#              TEXT_MB (size of the made text in MiB, default 6),
#              BIG_MB (size of the memory test text, default 100),
#              CPU (the processor of the one-processor column, default 0).
# Needs: cmake and g++ (to build), gzip, GNU time (/usr/bin/time, Debian
# package "time"), bash 5; taskset (util-linux) for the one-processor
# column, which is left out without it. It installs nothing; it says what is
# missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-}
runs=${RUNS:-15}
best_runs=${BEST_RUNS:-5}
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
# prints the median of the pairwise ratios A/B and the two median times in
# milliseconds.
ratio() {
  local a=$1 b=$2 i ta tb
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
  echo "$(median <"$work/ratios") $(median <"$work/a.times") $(median <"$work/b.times")"
}

# Median wall time of one command in microseconds, after one warm-up.
time_us() {
  local i
  run_us "$1" >/dev/null
  for ((i = 0; i < best_runs; i++)); do run_us "$1"; done | median
}

processors=$(nproc 2>/dev/null || echo 1)
pin=""
if command -v taskset >/dev/null 2>&1; then pin="taskset -c ${CPU:-0}"; fi

size=$(wc -c <"$work/in.txt")
"$palmdoc" -z Bench "$work/in.txt" "$work/refz.pdb"
echo "input: $described ($size bytes); $runs timed runs of each command, medians"
echo "machine: $processors processors, load average $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
echo

rows=()
# A row of the table: label, the two commands, the target on one processor
# and on all processors.
compare_row() {
  local label=$1 a=$2 b=$3 target=$4 one="-" all r ms
  if [ -n "$pin" ]; then
    read -r r ms _ <<<"$(ratio "$pin $a" "$pin $b")"
    one=$(printf '%.3f (%.0f ms)' "$r" "$(awk -v v="$ms" 'BEGIN { print v / 1000 }')")
  fi
  read -r r ms _ <<<"$(ratio "$a" "$b")"
  all=$(printf '%.3f (%.0f ms)' "$r" "$(awk -v v="$ms" 'BEGIN { print v / 1000 }')")
  rows+=("| $label | $one | $all | $target |")
}

# Standard output is /dev/null in run_us, for both sides.
compare_row "default conversion / gzip -1" \
  "'$palmdoc' Bench '$work/in.txt' /dev/stdout" "gzip -1 -c '$work/in.txt'" \
  "<= 0.45 on one, <= 0.3 on all"
compare_row "-z conversion / gzip -9" \
  "'$palmdoc' -z Bench '$work/in.txt' /dev/stdout" "gzip -9 -c '$work/in.txt'" "-"
compare_row "decoding a Doc file / gzip -d" \
  "'$palmdoc' -d '$work/ref.pdb' /dev/stdout" "gzip -d -c '$work/ref.gz'" \
  "<= 0.25 on one"
compare_row "decoding a -z file / gzip -d" \
  "'$palmdoc' -d '$work/refz.pdb' /dev/stdout" "gzip -d -c '$work/ref.gz'" \
  "<= 0.35 on one"
# Both sides replacing an existing file (made by the warm-up run).
compare_row "default conversion over an existing file / gzip -1 over one" \
  "'$palmdoc' Bench '$work/in.txt' '$work/a.pdb'" "gzip -1 -c '$work/in.txt' >'$work/a.gz'" "-"
compare_row "decoding over an existing file / gzip -d over one" \
  "'$palmdoc' -d '$work/ref.pdb' '$work/out.txt'" "gzip -d -c '$work/ref.gz' >'$work/out.gz.txt'" "-"

# --book against --charset=UTF-8 alone: what reflowing and finding the
# chapters add to a conversion that converts the characters anyway.
compare_row "--book / --charset=UTF-8" \
  "'$palmdoc' --book Bench '$work/in.txt' '$work/book.pdb'" \
  "'$palmdoc' --charset=UTF-8 Bench '$work/in.txt' '$work/utf8.pdb'" "<= 1.5"

# --best: sizes against the default ones, and its speed in MB/s of text.
best_row() {
  local label=$1 options=$2 default_file=$3 target=$4 one="-" all us
  "$palmdoc" $options --best Bench "$work/in.txt" "$work/best.pdb"
  "$palmdoc" -d "$work/best.pdb" "$work/best.txt"
  "$palmdoc" -d "$default_file" "$work/default.txt"
  cmp -s "$work/best.txt" "$work/default.txt" || { echo "compare.sh: --best $options decodes to other text" >&2; exit 1; }
  local d b
  d=$(wc -c <"$default_file")
  b=$(wc -c <"$work/best.pdb")
  if [ -n "$pin" ]; then
    us=$(time_us "$pin '$palmdoc' $options --best Bench '$work/in.txt' '$work/best.pdb'")
    one=$(awk -v s="$size" -v us="$us" 'BEGIN { printf "%.1f MB/s", s / us }')
  fi
  us=$(time_us "'$palmdoc' $options --best Bench '$work/in.txt' '$work/best.pdb'")
  all=$(awk -v s="$size" -v us="$us" 'BEGIN { printf "%.1f MB/s", s / us }')
  rows+=("| $label: $b bytes against $d, $(awk -v d="$d" -v b="$b" 'BEGIN { printf "%.2f%% smaller", 100 * (d - b) / d }') | $one | $all | $target |")
}
best_row "--best Doc file" "" "$work/ref.pdb" ">= 2% smaller, >= 10 MB/s"
best_row "--best -z file" "-z" "$work/refz.pdb" ">= 3% smaller, >= 10 MB/s"

# Peak memory on a large text: the input repeated up to about BIG_MB MB.
target=$((big_mb * 1024 * 1024))
: >"$work/big.txt"
while [ "$(wc -c <"$work/big.txt")" -lt "$target" ]; do cat "$work/in.txt" >>"$work/big.txt"; done
big_size=$(wc -c <"$work/big.txt")
# The Doc format holds at most 65534 records of 4096 bytes (about 256 MiB).
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f MiB", $1 / 1024 }'; }
peak_row() {
  local label=$1 one="-" all
  shift
  [ -n "$pin" ] && one=$(peak $pin "$@")
  all=$(peak "$@")
  rows+=("| $label | $one | $all | - |")
}
peak_row "peak memory, converting $big_size bytes" "$palmdoc" Big "$work/big.txt" "$work/big.pdb"
peak_row "peak memory, decoding it" "$palmdoc" -d "$work/big.pdb" "$work/big.out"
peak_row "peak memory, --best -z converting $size bytes" "$palmdoc" -z --best Bench "$work/in.txt" "$work/best.pdb"

echo "| palmdoc against gzip (time ratio, palmdoc's median time) | one processor | all $processors processors | target |"
echo "| --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
echo
gzip -9 -c "$work/in.txt" >"$work/z.gz"
echo "sizes: input $size, default $(wc -c <"$work/ref.pdb"), -z $(wc -c <"$work/refz.pdb"), gzip -1 $(wc -c <"$work/ref.gz"), gzip -9 $(wc -c <"$work/z.gz")"
[ -n "$pin" ] || echo "(taskset not found: no one-processor column)"
