#!/usr/bin/env bash
# The subsystems depend on each other one way only, lowest first: common
# (which includes nothing of the project); codec, crypt and io on common;
# format on crypt; charset on io and format; convert on all of those; api
# (the C interface) on convert and below; cli
# on everything. Every folder of src must be listed. The
# static libraries keep calls from going the wrong way; this check keeps the
# includes from doing so. Prints every include that breaks the rule.
set -euo pipefail
src="${1:?usage: check_layers.sh SOURCE_DIR/src}"

allowed() {
  case "$1" in
    common) echo "" ;;
    codec) echo "common codec" ;;
    crypt) echo "common crypt" ;;
    io) echo "common io" ;;
    format) echo "common crypt format" ;;
    charset) echo "common io format charset" ;;
    convert) echo "common codec crypt io format charset convert" ;;
    api) echo "common codec crypt io format charset convert api" ;;
    cli) echo "common codec crypt io format charset convert api cli" ;;
    *) echo "unknown" ;;
  esac
}

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  if [[ "$(allowed "$layer")" == unknown ]]; then
    echo "$dir is not a known layer: give it its place in $0"
    status=1
    continue
  fi
  ok=" $(allowed "$layer") "
  while IFS= read -r line; do
    file=${line%%:*}
    included=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    if [[ "$ok" != *" $included "* ]]; then
      echo "$file includes $included/, which $layer may not use"
      status=1
    fi
  done < <(grep -HE '^#include "[^"]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null || true)
done
exit $status
