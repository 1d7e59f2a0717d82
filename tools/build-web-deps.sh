#!/usr/bin/env bash
# Builds the three C libraries the web page's WebAssembly module links
# (zlib, libdeflate, uchardet) with Emscripten, from Debian's own source
# packages of the suite this machine runs: the page then holds the same
# code as the program, from the same place, and nothing is fetched from
# anywhere else.
#
#   tools/build-web-deps.sh DIR
#
# leaves DIR/include and DIR/lib (libz.a, libdeflate.a, libuchardet.a) and
# DIR/src (the unpacked sources). It does nothing when the three archives
# are already there. When apt has no deb-src entry yet, one is added for the
# suites of the existing deb entries (root only, as apt-get source needs).
set -euo pipefail

out=${1:?usage: build-web-deps.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -f "$out/lib/libz.a" ] && [ -f "$out/lib/libdeflate.a" ] && [ -f "$out/lib/libuchardet.a" ]; then
  exit 0
fi
command -v emcc >/dev/null || { echo "build-web-deps: emcc not found; apt-get install emscripten" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "build-web-deps: dpkg-source not found; apt-get install dpkg-dev" >&2; exit 1; }
# Debian's emcc needs its node modules on NODE_PATH (it fails at -O2 without them).
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# A deb-src entry beside each deb entry, written once into its own file.
have_deb_src() {
  grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
if ! have_deb_src; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "build-web-deps: apt has no deb-src entry; as root, add one for your suite (or run this as root)" >&2
    exit 1
  fi
  src_list=/etc/apt/sources.list.d/palmdoc-deb-src.sources
  echo "build-web-deps: adding deb-src entries to $src_list"
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      [ "$f" = "$src_list" ] && continue
      # deb822 stanzas: the same stanza with Types: deb-src.
      awk 'BEGIN { RS=""; ORS="\n\n" } /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /debian/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb \(.*debian.*\)$/Types: deb-src\nURIs-line: \1/p' /etc/apt/sources.list |
        awk '/^URIs-line:/ { n = split($0, w, " "); i = 2; opts = "";
               if (w[i] ~ /^\[/) { while (w[i] !~ /\]$/) { opts = opts " " w[i]; i++ } opts = opts " " w[i]; i++ }
               print "URIs: " w[i]; print "Suites: " w[i + 1]; comps = "";
               for (k = i + 2; k <= n; k++) comps = comps " " w[k];
               print "Components:" comps; print ""; next } { print }'
    fi
  } > "$src_list"
  apt-get update -q
fi

mkdir -p "$out/src" "$out/include/uchardet" "$out/lib"
cd "$out/src"
# Each source package at the version of the binary package the program
# links, when that one is installed (and its source still served); else the
# suite's current one.
fetch_source() {
  local package=$1 binary=$2 version
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  if [ -n "$version" ]; then
    echo "build-web-deps: apt-get source $package=$version"
    apt-get source -q "$package=$version" && return 0
  fi
  echo "build-web-deps: apt-get source $package"
  apt-get source -q "$package"
}
for pair in zlib:zlib1g libdeflate:libdeflate-dev uchardet:libuchardet-dev; do
  package=${pair%%:*}
  if ! ls -d "$package"-*/ >/dev/null 2>&1; then
    fetch_source "$package" "${pair#*:}"
  fi
done
zlib_dir=$(ls -d zlib-*/ | head -1)
deflate_dir=$(ls -d libdeflate-*/ | head -1)
uchardet_dir=$(ls -d uchardet-*/ | head -1)

flags=(-O2)
build_archive() {
  local archive=$1 compiler=$2 objects=$3
  shift 3
  rm -rf "$objects"
  mkdir -p "$objects"
  local sources=("$@") n=0 pids=()
  for s in "${sources[@]}"; do
    n=$((n + 1))
    "$compiler" "${flags[@]}" "${extra[@]}" -c "$s" -o "$objects/$n.o" &
    pids+=($!)
    # Two compilers at a time: the machine is shared.
    if [ ${#pids[@]} -ge 2 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for p in "${pids[@]}"; do wait "$p"; done
  rm -f "$archive"
  emar rcs "$archive" "$objects"/*.o
}

echo "build-web-deps: zlib from $zlib_dir"
extra=(-I"$zlib_dir")
build_archive "$out/lib/libz.a" emcc "$out/obj/zlib" \
  "$zlib_dir"/{adler32,compress,crc32,deflate,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
cp "$zlib_dir"/zlib.h "$zlib_dir"/zconf.h "$out/include/"

echo "build-web-deps: libdeflate from $deflate_dir"
extra=(-I"$deflate_dir")
build_archive "$out/lib/libdeflate.a" emcc "$out/obj/libdeflate" "$deflate_dir"/lib/*.c
cp "$deflate_dir"/libdeflate.h "$out/include/"

echo "build-web-deps: uchardet from $uchardet_dir"
extra=(-I"$uchardet_dir/src")
build_archive "$out/lib/libuchardet.a" em++ "$out/obj/uchardet" \
  "$uchardet_dir"/src/*.cpp "$uchardet_dir"/src/LangModels/*.cpp
cp "$uchardet_dir"/src/uchardet.h "$out/include/uchardet/"

echo "build-web-deps: done: $out/lib"
