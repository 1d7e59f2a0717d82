#!/usr/bin/env bash
# Compares two builds of palmdoc's Doc compressor, an old one and a new one,
# on several texts, in interleaved pairs pinned to one processor, and prints
# one table ready to paste into a note:
#
#   - the compressor alone: codec_bench's compress_doc (4096-byte records,
#     every record of the text in turn), new speed / old speed per pair;
#   - the default conversion against gzip -1: each build's palmdoc writing
#     its Doc file to standard output (/dev/null) against gzip -1 -c, run in
#     turn (old, new, gzip), palmdoc's time / gzip's time per round.
#
# Each row gives the median ratio, its spread (lowest, quartiles, highest)
# and the number of pairs. The order of the two builds alternates from one
# pair to the next, so neither always runs first.
#
# Usage: bench/compressor_pairs.sh OLD_BUILD NEW_BUILD [text-file...]
#   OLD_BUILD, NEW_BUILD: build folders configured with -DPALMDOC_BENCH=ON,
#   holding palmdoc and bench/codec_bench (build the old one from the old
#   commit in a folder of its own, e.g. with git archive).
# Without text files it measures the Brown corpus (../shared/corpus/brown.txt
# beside the checkout, when it is there) and four texts it makes, the same on
# every machine (about TEXT_MB MiB each):
#   lines     log lines, a third of them repeating the line before, many
#             over 100 bytes;
#   accented  French and German words with their accented letters in UTF-8;
#   indented  code-like lines behind 0 to 40 blanks;
#   rows      rows of "-=-=" and "* * *" between short lines of prose.
# Environment: PAIRS (pairs per text, default 31), CPU (the processor to pin
# to, default 1), TEXT_MB (default 6), MIN_TIME (codec_bench's
# --benchmark_min_time per run, default 0.2), CONVERSIONS (0 to leave out
# the conversion rows).
# Needs: taskset (util-linux), gzip, awk, bash 5.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [text-file...]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
old=$1
new=$2
shift 2
pairs=${PAIRS:-31}
cpu=${CPU:-1}
text_mb=${TEXT_MB:-6}
min_time=${MIN_TIME:-0.2}
conversions=${CONVERSIONS:-1}

for tool in taskset gzip awk sort; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$0: needs $tool" >&2; exit 2; }
done
for build in "$old" "$new"; do
  for program in palmdoc bench/codec_bench; do
    [ -x "$build/$program" ] || { echo "$0: no $build/$program (configure with -DPALMDOC_BENCH=ON and build palmdoc and codec_bench)" >&2; exit 2; }
  done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The made texts, from a Park-Miller generator with fixed seeds (its
# products stay exact in awk's double arithmetic, so every awk makes the
# same text).
make_text() {
  local kind=$1 out=$2
  LC_ALL=C awk -v kind="$kind" -v target=$((text_mb * 1024 * 1024)) '
    function rand_below(n) { x = (x * 16807) % 2147483647; return x % n }
    function blanks(n,   s) { s = ""; while (n-- > 0) s = s " "; return s }
    BEGIN {
      x = 20240317; size = 0
      split("alpha bravo charlie delta", hosts, " ")
      messages[1] = "GET /index.html HTTP/1.1 200 5120 \"-\" \"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0\""
      messages[2] = "connection from 192.168.1.20 port 51234 closed by the remote end after 30 seconds of idle time"
      messages[3] = "    at org.example.server.RequestHandler.handle(RequestHandler.java:142)"
      messages[4] = "cache miss for key user:1234:profile, fetching from the primary store and refreshing the entry"
      n_words = split("été déjà château forêt où très élève Noël garçon naïve cœur à le la les et de un une über Größe schön Mädchen Straße für Brücke und der die das ist nicht Ærø São Paulo l'\''été — « » …", words, " ")
      n_code = split("x = 1;|return y;|}|if (a) {|for (i = 0; i < n; ++i) {|total += values[i];|} else {", code, "|")
      n_prose = split("the of and to a in that is was he for it with as his on be at by had", prose, " ")
      previous = ""
      while (size < target) {
        if (kind == "lines") {
          if (previous != "" && rand_below(3) == 0) line = previous
          else line = sprintf("2024-03-%02d 12:%02d:%02d %s app[%d]: %s", 10 + rand_below(10), rand_below(60), rand_below(60), hosts[1 + rand_below(4)], 1000 + rand_below(8), messages[1 + rand_below(4)])
          previous = line
        } else if (kind == "accented") {
          line = ""
          while (length(line) < 70) line = line (line == "" ? "" : " ") words[1 + rand_below(n_words)]
          line = line "."
        } else if (kind == "indented") {
          line = blanks(rand_below(41)) code[1 + rand_below(n_code)]
        } else {
          r = rand_below(4)
          if (r == 0) { line = ""; for (i = 0; i < 36; i++) line = line "-=" }
          else if (r == 1) line = "* * * * * * * * * * * * * * * * * * * *"
          else { line = ""; while (length(line) < 60) line = line (line == "" ? "" : " ") prose[1 + rand_below(n_prose)] }
        }
        print line
        size += length(line) + 1
      }
    }' >"$out"
}

texts=()
if [ $# -gt 0 ]; then
  for f in "$@"; do
    [ -r "$f" ] || { echo "$0: cannot read $f" >&2; exit 2; }
    texts+=("$f")
  done
else
  corpus=${PALMDOC_CORPUS:-$top/../shared/corpus/brown.txt}
  if [ -r "$corpus" ]; then texts+=("$corpus"); else echo "(no $corpus: the Brown corpus is left out)"; fi
  for kind in lines accented indented rows; do
    make_text "$kind" "$work/$kind.txt"
    texts+=("$work/$kind.txt")
  done
fi

pin="taskset -c $cpu"

# codec_bench's compressor speed in bytes per second on one text.
codec_speed() {
  PALMDOC_CORPUS=$2 $pin "$1/bench/codec_bench" --benchmark_filter='^compress_doc/' \
    --benchmark_min_time="$min_time" --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"compress_doc/ { print $6 }'
}

# Wall time of one command line in microseconds.
run_us() {
  local start=$EPOCHREALTIME
  eval "$1" >/dev/null 2>&1
  local end=$EPOCHREALTIME
  echo $(( (${end/./} - ${start/./}) ))
}

# The median, quartiles and extremes of the numbers on standard input.
spread() {
  sort -g | awk '{ v[NR] = $1 }
    function at(q,   i) { i = 1 + q * (NR - 1); return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
    END { printf "%.3f | %.3f, %.3f, %.3f, %.3f | %d", at(0.5), v[1], at(0.25), at(0.75), v[NR], NR }'
}

echo "pairs per text: $pairs; pinned to processor $cpu; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
echo
rows=()
for text in "${texts[@]}"; do
  name=$(basename "$text")
  size=$(wc -c <"$text")
  : >"$work/codec"
  : >"$work/old_gzip"
  : >"$work/new_gzip"
  : >"$work/new_old"
  for ((i = 0; i < pairs; i++)); do
    if ((i % 2 == 0)); then
      a=$(codec_speed "$old" "$text"); b=$(codec_speed "$new" "$text")
    else
      b=$(codec_speed "$new" "$text"); a=$(codec_speed "$old" "$text")
    fi
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", b / a }' >>"$work/codec"
  done
  rows+=("| $name ($size bytes) | compressor speed, new / old | $(spread <"$work/codec") |")
  if [ "$conversions" != 0 ]; then
    oldp="$pin '$old/palmdoc' Bench '$text' /dev/stdout"
    newp="$pin '$new/palmdoc' Bench '$text' /dev/stdout"
    gz="$pin gzip -1 -c '$text'"
    run_us "$oldp" >/dev/null; run_us "$newp" >/dev/null; run_us "$gz" >/dev/null
    for ((i = 0; i < pairs; i++)); do
      if ((i % 2 == 0)); then
        to=$(run_us "$oldp"); tn=$(run_us "$newp"); tg=$(run_us "$gz")
      else
        tg=$(run_us "$gz"); tn=$(run_us "$newp"); to=$(run_us "$oldp")
      fi
      awk -v o="$to" -v n="$tn" -v g="$tg" 'BEGIN { printf "%.6f\n", o / g }' >>"$work/old_gzip"
      awk -v o="$to" -v n="$tn" -v g="$tg" 'BEGIN { printf "%.6f\n", n / g }' >>"$work/new_gzip"
      awk -v o="$to" -v n="$tn" 'BEGIN { printf "%.6f\n", n / o }' >>"$work/new_old"
    done
    rows+=("| $name | conversion time, old / gzip -1 | $(spread <"$work/old_gzip") |")
    rows+=("| $name | conversion time, new / gzip -1 | $(spread <"$work/new_gzip") |")
    rows+=("| $name | conversion time, new / old | $(spread <"$work/new_old") |")
  fi
  # Both builds must write the same Doc file (apart from its dates).
  if [ "$conversions" != 0 ]; then
    "$old/palmdoc" Bench "$text" "$work/old.pdb" 2>/dev/null
    "$new/palmdoc" Bench "$text" "$work/new.pdb" 2>/dev/null
    cmp -s <(tail -c +79 "$work/old.pdb") <(tail -c +79 "$work/new.pdb") || echo "warning: $name: the two builds wrote different Doc files" >&2
  fi
done

echo "| text | ratio | median | lowest, lower quartile, upper quartile, highest | pairs |"
echo "| --- | --- | --- | --- | --- |"
printf '%s\n' "${rows[@]}"
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)"
