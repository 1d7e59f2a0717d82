#!/usr/bin/env bash
# The library as another program finds it: installs the build into a fresh
# prefix, builds examples/doc_from_text.c against it with the flags
# pkg-config gives (linked to the shared library, once found through
# LD_LIBRARY_PATH and once through a run path, and again to the static one
# with the private dependencies of the .pc), converts a text with each,
# and checks with the palmdoc program that both books decode back to it.
#   tests/api/check_example.sh BUILD_DIR PALMDOC
# Exits 0 when all hold, 1 otherwise, 2 when cc or pkg-config is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?usage: check_example.sh BUILD_DIR PALMDOC}
palmdoc=${2:?usage: check_example.sh BUILD_DIR PALMDOC}
for tool in cc pkg-config cmake; do
  command -v "$tool" >/dev/null 2>&1 || { echo "check_example: $tool is missing" >&2; exit 2; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
libdir=$(dirname "$(find "$prefix" -name palmdoc.pc)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# A palmdoc.pc made for a fixed prefix (PALMDOC_PC_RELOCATABLE=OFF, as in a
# distribution's package) names that prefix, not this one: it is pointed
# here, as a packager does with a staged tree. A relocatable one must find
# this prefix by itself.
if ! grep -q '^prefix=${pcfiledir}/' "$PKG_CONFIG_PATH/palmdoc.pc"; then
  pkg-config() { command pkg-config --define-variable=prefix="$prefix" "$@"; }
fi
pkg-config --exists palmdoc
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/doc_from_text.c $(pkg-config --cflags --libs palmdoc) \
  -o "$scratch/doc_from_text"
# The same with the library's folder as its run path, as docs/api.md says:
# it runs without LD_LIBRARY_PATH.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/doc_from_text.c $(pkg-config --cflags --libs palmdoc) \
  -Wl,-rpath,"$(pkg-config --variable=libdir palmdoc)" -o "$scratch/doc_from_text_rpath"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/doc_from_text.c $(pkg-config --cflags palmdoc) \
  "$(pkg-config --variable=libdir palmdoc)/libpalmdoc.a" \
  $(pkg-config --static --libs palmdoc | sed -E 's/(^| )-lpalmdoc( |$)/ /') -o "$scratch/doc_from_text_static"
if readelf -d "$scratch/doc_from_text_static" | grep -q 'libpalmdoc'; then
  echo "the static build of the example still needs libpalmdoc.so"
  exit 1
fi
cp samples/sample.txt "$scratch/sample.txt"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir palmdoc) "$scratch/doc_from_text" "Sample" "$scratch/sample.txt" \
  "$scratch/shared.pdb"
"$scratch/doc_from_text_static" "Sample" "$scratch/sample.txt" "$scratch/static.pdb"
env -u LD_LIBRARY_PATH "$scratch/doc_from_text_rpath" "Sample" "$scratch/sample.txt" "$scratch/rpath.pdb"
for book in shared static rpath; do
  "$palmdoc" -d "$scratch/$book.pdb" "$scratch/$book.txt"
  cmp "$scratch/sample.txt" "$scratch/$book.txt"
done
echo "the example built against $prefix converts samples/sample.txt both ways"
