#!/usr/bin/env bash
# Times a whole collection in one run against the shell loop that starts one
# palmdoc per file, decoding and encoding, and prints the ratios (the run's
# time divided by the loop's; below 1 means the run is faster; the target is
# at most 0.5):
#
#   palmdoc -d --output-dir=out *.pdb   vs  for f in *.pdb; do palmdoc -d "$f" "out/${f%.pdb}.txt"; done
#   palmdoc --output-dir=out *.txt      vs  for f in *.txt; do palmdoc "${f%.txt}" "$f" "out/${f%.txt}.pdb"; done
#
# The texts are made from the words of samples/sample.txt in a fixed
# pseudo-random order, so they are the same on every machine. Each pair runs
# in turn (A B A B ...) and the median of the per-pair ratios is printed with
# the load average, since other work on the machine slows both sides.
#
# Usage: bench/collection.sh [palmdoc]   (default: build/palmdoc)
# Environment: FILES (default 2000), FILE_KB (text per file, default 200),
#              RUNS (pairs timed, default 3).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build/palmdoc}
files=${FILES:-2000}
file_kb=${FILE_KB:-200}
runs=${RUNS:-3}
if [ ! -x "$program" ]; then
  echo "collection: no palmdoc program at $program (build it first)" >&2
  exit 2
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir texts books

# One text of file_kb KiB, then each file a rotation of it, so that no two
# files are the same.
awk -v kb="$file_kb" 'BEGIN { srand(1) }
  { for (i = 1; i <= NF; i++) w[n++] = $i }
  END {
    size = 0; col = 0
    while (size < kb * 1024) {
      word = w[int(rand() * n)]; line = line (col ? " " : "") word; col++
      if (length(line) > 70) { print line; size += length(line) + 1; line = ""; col = 0 }
    }
  }' "$top/samples/sample.txt" > base.txt
length=$(wc -c < base.txt)
for ((k = 0; k < files; k++)); do
  cut=$(( (k * 7919) % length ))
  { tail -c +$((cut + 1)) base.txt; head -c "$cut" base.txt; } > "texts/book$k.txt"
done
"$program" --output-dir=books texts/*.txt 2>/dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

decode_run() { rm -rf out; "$program" -d --output-dir=out books/*.pdb 2>/dev/null; }
decode_loop() {
  rm -rf out; mkdir out
  (cd books && for f in *.pdb; do "$program" -d "$f" "../out/${f%.pdb}.txt"; done) 2>/dev/null
}
encode_run() { rm -rf out; "$program" --output-dir=out texts/*.txt 2>/dev/null; }
encode_loop() {
  rm -rf out; mkdir out
  (cd texts && for f in *.txt; do "$program" "${f%.txt}" "$f" "../out/${f%.txt}.pdb"; done) 2>/dev/null
}

ratio() {
  local run=$1 loop=$2 ratios=() a b c d
  for ((r = 0; r < runs; r++)); do
    a=$(now); $run; b=$(now); $loop; c=$(now)
    ratios+=("$(awk -v x="$(elapsed "$a" "$b")" -v y="$(elapsed "$b" "$c")" 'BEGIN { printf "%.3f %s %s", x / y, x, y }')")
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%s (run %ss, loop %ss)", $1, $2, $3 }'
}

echo "files: $files of $file_kb KiB; processors: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "decoding: $(ratio decode_run decode_loop)   target <= 0.5"
echo "encoding: $(ratio encode_run encode_loop)   target <= 0.5"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
