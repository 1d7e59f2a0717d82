#!/usr/bin/env bash
# Times palmdoc --book against palmdoc --charset=UTF-8 on the same texts,
# side by side in one run, and prints the ratio of their median wall times
# (the aim is at most 1.25) and of their CPU times:
#
#   the text as given (by default the Brown corpus: one sentence a line)
#   a book made of it: the sentences gathered into paragraphs of one to
#     seven, wrapped at 70 columns, blank lines between them, a chapter
#     heading every forty or so paragraphs and a contents page in front
#     (the same text on every machine: the choices come from a fixed
#     sequence, not from awk's rand)
#
# --book does all that --charset=UTF-8 does (the same conversion, the same
# records) and guesses the character set, chooses the Palm one, joins the
# wrapped lines and finds the chapters on the way; so the ratio is the cost
# of those stages beside the records' compression, which runs on every
# processor at once.
#
# Usage: bench/book.sh [text-file]
# Without a text file it uses ../shared/corpus/brown.txt beside the checkout.
# Environment: RUNS (timed runs of each command, default 15), PALMDOC (a
#              palmdoc program to time; without it a release build is made
#              in build-bench).
# Needs: bash, awk, and cmake and g++ to build without PALMDOC. It times
# with the shell's own clock rather than with hyperfine, whose runs of one
# command all come before those of the other, so that a change in the
# machine's load between them shifts the ratio: here the commands take
# turns and the ratios are taken pair by pair. It installs nothing; it says
# what is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
input=${1:-$top/../shared/corpus/brown.txt}
runs=${RUNS:-15}

missing=()
tools=(awk sort)
[ -n "${PALMDOC:-}" ] || tools+=(cmake g++)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "book.sh: missing: ${missing[*]}" >&2
  exit 2
fi
if [ ! -r "$input" ]; then
  echo "book.sh: cannot read $input (give a text file as the first argument)" >&2
  exit 2
fi

# shellcheck source=bench/release_palmdoc.sh
. "$top/bench/release_palmdoc.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$input" "$work/given.txt"

# The book-shaped text. r is a linear congruential sequence of our own.
LC_ALL=C awk '
  function next_r() { r = (r * 1103515245 + 12345) % 2147483648; return r }
  function wrap(text,    n, words, k, line, out) {
    n = split(text, words, " ")
    line = ""; out = ""
    for (k = 1; k <= n; k++) {
      if (line != "" && length(line) + 1 + length(words[k]) > 70) { out = out line "\n"; line = "" }
      line = line == "" ? words[k] : line " " words[k]
    }
    return out line "\n"
  }
  BEGIN { r = 20240601; chapter = 0; since = 1000; want = 0; paragraph = "" }
  NF == 0 { next }
  {
    gsub(/[ \t]+/, " "); sub(/^ /, ""); sub(/ $/, "")
    paragraph = paragraph == "" ? $0 : paragraph " " $0
    if (want == 0) want = 1 + next_r() % 7
    if (--want > 0) next
    if (since >= 30 + next_r() % 20) {
      chapter++
      heading[chapter] = "CHAPTER " chapter
      body = body (chapter > 1 ? "\n\n" : "") heading[chapter] "\n\n"
      since = 0
    } else {
      body = body "\n"
    }
    body = body wrap(paragraph)
    paragraph = ""
    since++
  }
  END {
    printf "A BOOK OF SENTENCES\n\nCONTENTS\n\n"
    for (k = 1; k <= chapter; k++) printf "%s\n", heading[k]
    printf "\n\n%s", body
  }
' "$work/given.txt" >"$work/book.txt"

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall, user and system seconds of one command line, by the shell's own
# clock (bash's time keyword).
times_of() {
  local TIMEFORMAT='%3R %3U %3S'
  { time eval "$1" >/dev/null 2>&1; } 2>&1
}

# The two commands in pairs, in turn (the first of a pair alternates), after
# one warm-up each; the median of each one's wall and CPU seconds and of the
# ratios pair by pair, which hold when the machine's speed drifts.
compare() {
  local label=$1 text=$2 i t_book t_plain
  local book="'$palmdoc' --book Bench '$text' '$work/book.pdb'"
  local plain="'$palmdoc' --charset=UTF-8 Bench '$text' '$work/plain.pdb'"
  times_of "$book" >/dev/null
  times_of "$plain" >/dev/null
  : >"$work/pairs"
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      t_book=$(times_of "$book")
      t_plain=$(times_of "$plain")
    else
      t_plain=$(times_of "$plain")
      t_book=$(times_of "$book")
    fi
    echo "$t_book $t_plain" >>"$work/pairs"
  done
  local bw pw bc pc rw rc
  bw=$(awk '{ print $1 }' "$work/pairs" | median)
  pw=$(awk '{ print $4 }' "$work/pairs" | median)
  bc=$(awk '{ print $2 + $3 }' "$work/pairs" | median)
  pc=$(awk '{ print $5 + $6 }' "$work/pairs" | median)
  rw=$(awk '{ print $1 / $4 }' "$work/pairs" | median)
  rc=$(awk '{ c = $5 + $6; print (c > 0 ? ($2 + $3) / c : 1) }' "$work/pairs" | median)
  awk -v l="$label" -v bw="$bw" -v pw="$pw" -v bc="$bc" -v pc="$pc" -v rw="$rw" -v rc="$rc" 'BEGIN {
    printf "%-20s --book %6.1f ms (CPU %6.1f)   --charset=UTF-8 %6.1f ms (CPU %6.1f)   wall ratio %.3f   CPU ratio %.3f\n",
      l, bw * 1000, bc * 1000, pw * 1000, pc * 1000, rw, rc }'
}

echo "input: $input ($(wc -c <"$work/given.txt") bytes; book-shaped form $(wc -c <"$work/book.txt") bytes," \
  "$(grep -c '^CHAPTER ' "$work/book.txt") chapter lines), $runs timed runs of each command," \
  "$(nproc 2>/dev/null || echo '?') processors, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
echo
compare "text as given" "$work/given.txt"
compare "book-shaped text" "$work/book.txt"
# What --book did to the book-shaped text: the chapters found, the
# paragraphs joined, and every character but white space still there, in
# order.
"$palmdoc" -v --book Bench "$work/book.txt" "$work/book.pdb" 2>&1 | grep -E 'chapter bookmarks|reflow:' || true
"$palmdoc" -d --charset=UTF-8 "$work/book.pdb" "$work/back.txt"
if ! cmp -s <(tr -d ' \t\r\n\f' <"$work/back.txt") <(tr -d ' \t\r\n\f' <"$work/book.txt"); then
  echo "book.sh: the book-shaped text lost characters under --book" >&2
  exit 1
fi
