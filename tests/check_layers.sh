#!/usr/bin/env bash
# The subsystems depend on each other one way only: cli -> docdb -> codec,
# crypt, all of them on common, which includes nothing of the project. The
# static libraries keep calls from going the wrong way; this check keeps the
# includes from doing so. Prints every include that breaks the rule.
set -euo pipefail
src="${1:?usage: check_layers.sh SOURCE_DIR/src}"

allowed() {
  case "$1" in
    common) echo "" ;;
    codec) echo "common codec" ;;
    crypt) echo "common crypt" ;;
    docdb) echo "common codec crypt docdb" ;;
    cli) echo "common codec crypt docdb cli" ;;
    *) echo "" ;;
  esac
}

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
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
