#!/usr/bin/env bash
# Checks the man page the way CI does: mandoc's lint and groff with all
# warnings must say nothing, and the synopsis rendered at 80 columns must not
# hyphenate an option word. Needs mandoc and groff (Debian packages mandoc and
# groff-base). Exits non-zero on any message.
#   tools/check-man.sh [page]      (default: man/palmdoc.1)
set -uo pipefail
cd "$(dirname "$0")/.."
page=${1:-man/palmdoc.1}

for tool in mandoc groff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "check-man: $tool is missing (Debian package: ${tool/groff/groff-base})" >&2
    exit 2
  fi
done

failed=0

# mandoc -Tlint reports every level (style included) and exits non-zero on
# warnings; any output at all counts as a failure.
lint=$(mandoc -Tlint "$page" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$lint" ]; then
  echo "check-man: mandoc -Tlint $page (exit $status):" >&2
  echo "$lint" >&2
  failed=1
fi

# groff prints its warnings on standard error and still exits 0.
warnings=$(groff -ww -z -man -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "check-man: groff -ww $page:" >&2
  echo "$warnings" >&2
  failed=1
fi

# In the synopsis at 80 columns, a line that ends in a hyphen (U+2010 or an
# ASCII one) after a letter means an option word was split.
synopsis=$(groff -man -Tutf8 -rLL=80n -P-cbou "$page" 2>/dev/null |
           awk '/^[A-Z]/ { in_synopsis = ($0 == "SYNOPSIS") ; next } in_synopsis')
split=$(printf '%s\n' "$synopsis" | grep -E '[[:alpha:]](‐|-)$' || true)
if [ -n "$synopsis" ] && [ -n "$split" ]; then
  echo "check-man: the synopsis splits a word at 80 columns:" >&2
  echo "$split" >&2
  failed=1
elif [ -z "$synopsis" ]; then
  echo "check-man: no SYNOPSIS section rendered from $page" >&2
  failed=1
fi

[ $failed -eq 0 ] && echo "check-man: $page is clean (mandoc -Tlint, groff -ww, synopsis at 80 columns)"
exit $failed
