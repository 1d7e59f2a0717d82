#!/usr/bin/env bash
# The shared library exports the C interface and nothing else: every name
# that nm -D shows as defined starts with palmdoc_, all the functions of
# palmdoc.h are there, and the SONAME is libpalmdoc.so.1.
#   tests/api/check_exports.sh LIBRARY HEADER
# Exits 0 when all hold, 1 otherwise, 2 when nm or readelf is missing.
set -euo pipefail
library=${1:?usage: check_exports.sh LIBRARY HEADER}
header=${2:?usage: check_exports.sh LIBRARY HEADER}
for tool in nm readelf; do
  command -v "$tool" >/dev/null 2>&1 || { echo "check_exports: $tool is missing" >&2; exit 2; }
done
status=0
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
others=$(grep -v '^palmdoc_' <<<"$exported" || true)
if [ -n "$others" ]; then
  echo "$library exports names outside the C interface:"
  echo "$others"
  status=1
fi
declared=$(grep -oE 'PALMDOC_EXPORT [^(]*\b(palmdoc_[a-z_]+)\(' "$header" | grep -oE 'palmdoc_[a-z_]+\($' | tr -d '(' | sort)
if [ -z "$declared" ]; then
  echo "no functions found in $header"
  status=1
fi
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ]; then
  echo "$library lacks functions of $header:"
  echo "$missing"
  status=1
fi
soname=$(readelf -d "$library" | sed -nE 's/.*SONAME.*\[(.*)\].*/\1/p')
if [ "$soname" != libpalmdoc.so.1 ]; then
  echo "$library has the SONAME \"$soname\", not libpalmdoc.so.1"
  status=1
fi
exit $status
