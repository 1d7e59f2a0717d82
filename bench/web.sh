#!/usr/bin/env bash
# The web page against the program, in one run: the median time of
# `palmdoc --book` pinned to one processor (taskset -c 0) and of the page's
# conversion of the same text in headless Chromium (bench/web_time.mjs:
# the library call the page makes, and the whole way from handing the file
# to the page to the book), their ratio, and what the page downloads when
# it first loads, each file gzipped (-9) as a server would send it.
#   bench/web.sh [TEXT] [RUNS]     (default: ../shared/corpus/brown.txt, 5)
# Needs make web and the program built (build/web, build/palmdoc), Debian's
# chromium and taskset. PALMDOC_PAGE_QUERY=?warm-up=off times the page
# without the warming of its code while it loads.
set -euo pipefail
cd "$(dirname "$0")/.."
text=${1:-../shared/corpus/brown.txt}
runs=${2:-5}
build=${PALMDOC_BUILD:-build}
[ -f "$text" ] || { echo "web bench: no text at $text" >&2; exit 2; }
[ -x "$build/palmdoc" ] && [ -f "$build/web/index.html" ] || { echo "web bench: run make web and make first" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$text" "$scratch/text.txt"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

program=()
for ((k = 0; k < runs; k++)); do
  start=$(date +%s%N)
  taskset -c 0 "$build/palmdoc" --book "Bench" "$scratch/text.txt" "$scratch/book.pdb" 2>/dev/null
  program+=($(( ($(date +%s%N) - start) / 1000000 )))
  # The page's runs come in turn with the program's, so that both see the
  # same machine.
  node bench/web_time.mjs "$scratch/text.txt" 1 >> "$scratch/page.txt"
done
program_ms=$(printf '%s\n' "${program[@]}" | median)
call_ms=$(awk '{ print $3 }' "$scratch/page.txt" | median)
total_ms=$(awk '{ print $4 }' "$scratch/page.txt" | median)
echo "text: $text ($(wc -c < "$text") bytes), $runs runs each, medians"
echo "palmdoc --book, one processor:      ${program_ms} ms"
echo "page, the library call:              ${call_ms} ms  (ratio $(awk -v a="$call_ms" -v b="$program_ms" 'BEGIN { printf "%.2f", a / b }'))"
echo "page, file handed over to book ready: ${total_ms} ms  (ratio $(awk -v a="$total_ms" -v b="$program_ms" 'BEGIN { printf "%.2f", a / b }'))"
# Where the page's time went, each run: milliseconds from the file's arrival
# to the end of each step (the preview is drawn after the book is ready).
# The page's own clock, from the file's arrival: the book shown ready, and
# the preview drawn after it (the thread is busy with the preview, so the
# time seen from outside above runs to the preview).
mark_median() { grep -o " $1=[0-9]*" "$scratch/page.txt" | cut -d= -f2 | median; }
ready_ms=$(mark_median shown)
preview_ms=$(mark_median preview)
echo "page's clock, file to book ready:    ${ready_ms} ms  (ratio $(awk -v a="$ready_ms" -v b="$program_ms" 'BEGIN { printf "%.2f", a / b }'))"
echo "page's clock, file to preview drawn: ${preview_ms} ms  (ratio $(awk -v a="$preview_ms" -v b="$program_ms" 'BEGIN { printf "%.2f", a / b }'))"
load_ms=$(mark_median load)
echo "page load to ready (before any file): ${load_ms} ms"
echo "page's marks (ms since the file came; load: the page's loading), each run:"
cut -d' ' -f5- "$scratch/page.txt" | sed 's/^/  /'

first_load=(index.html style.css fflate.js palmdoc.js preview.js app.js palmdoc.wasm font.json)
total=0
for f in "${first_load[@]}"; do
  size=$(gzip -9 -c "$build/web/$f" | wc -c)
  total=$((total + size))
  printf '  %-14s %8d bytes gzipped\n' "$f" "$size"
done
echo "first load, gzipped: $total bytes ($(awk -v t="$total" 'BEGIN { printf "%.2f", t / 1048576 }') MiB)"
