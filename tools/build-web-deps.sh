#!/usr/bin/env bash
# Builds the libraries the web page's WebAssembly module links (zlib,
# libdeflate, uchardet and RE2) with Emscripten, from Debian's own source
# packages of the suite this machine runs: the page then holds the same
# code as the program, from the same place, and nothing is fetched from
# anywhere else.
#
#   tools/build-web-deps.sh DIR
#
# leaves DIR/include and DIR/lib (libz.a, libdeflate.a, libuchardet.a,
# libre2.a) and DIR/src (the unpacked sources). It does nothing when the
# four archives are already there; a missing one is built alone. When apt has no deb-src entry yet, one is added for the
# suites of the existing deb entries (root only, as apt-get source needs).
set -euo pipefail

out=${1:?usage: build-web-deps.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
have() { [ -f "$out/lib/$1" ]; }
if have libz.a && have libdeflate.a && have libuchardet.a && have libre2.a; then
  exit 0
fi
command -v emcc >/dev/null || { echo "build-web-deps: emcc not found; apt-get install emscripten" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "build-web-deps: dpkg-source not found; apt-get install dpkg-dev" >&2; exit 1; }
# RE2's Unicode tables are generated from Debian's Unicode data, as its
# package build does (the source package ships without them).
[ -d /usr/share/unicode ] || { echo "build-web-deps: /usr/share/unicode not found; apt-get install unicode-data" >&2; exit 1; }
python3 -c 'import six' 2>/dev/null || { echo "build-web-deps: python3-six not found; apt-get install python3-six" >&2; exit 1; }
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
for pair in zlib:zlib1g libdeflate:libdeflate-dev uchardet:libuchardet-dev re2:libre2-dev; do
  package=${pair%%:*}
  if ! ls -d "$package"-*/ >/dev/null 2>&1; then
    fetch_source "$package" "${pair#*:}"
  fi
done
zlib_dir=$(ls -d zlib-*/ | head -1)
deflate_dir=$(ls -d libdeflate-*/ | head -1)
uchardet_dir=$(ls -d uchardet-*/ | head -1)
re2_dir=$(ls -d re2-*/ | head -1)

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

if ! have libz.a; then
  echo "build-web-deps: zlib from $zlib_dir"
  extra=(-I"$zlib_dir")
  build_archive "$out/lib/libz.a" emcc "$out/obj/zlib" \
    "$zlib_dir"/{adler32,compress,crc32,deflate,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
  cp "$zlib_dir"/zlib.h "$zlib_dir"/zconf.h "$out/include/"
fi

if ! have libdeflate.a; then
  echo "build-web-deps: libdeflate from $deflate_dir"
  extra=(-I"$deflate_dir")
  build_archive "$out/lib/libdeflate.a" emcc "$out/obj/libdeflate" "$deflate_dir"/lib/*.c
  cp "$deflate_dir"/libdeflate.h "$out/include/"
fi

if ! have libuchardet.a; then
  echo "build-web-deps: uchardet from $uchardet_dir"
  extra=(-I"$uchardet_dir/src")
  build_archive "$out/lib/libuchardet.a" em++ "$out/obj/uchardet" \
    "$uchardet_dir"/src/*.cpp "$uchardet_dir"/src/LangModels/*.cpp
  cp "$uchardet_dir"/src/uchardet.h "$out/include/uchardet/"
fi

if ! have libre2.a; then
  echo "build-web-deps: RE2 from $re2_dir"
  # The three generated tables, made the way RE2's own Makefile makes them
  # under REBUILD_TABLES (which the Debian package build sets).
  (cd "$re2_dir" &&
    { [ -s re2/perl_groups.cc ] || perl re2/make_perl_groups.pl > re2/perl_groups.cc; } &&
    for t in casefold groups; do
      [ -s re2/unicode_$t.cc ] || (cd re2 && python3 make_unicode_$t.py > unicode_$t.cc)
    done)
  # The library's files as RE2's Makefile lists them (OFILES): not the
  # tests, the benchmarks nor the PCRE shim. Threads stay off: the page
  # runs the library on one thread.
  extra=(-I"$re2_dir" -DNDEBUG -Wno-unused-parameter -Wno-missing-field-initializers)
  build_archive "$out/lib/libre2.a" em++ "$out/obj/re2" \
    "$re2_dir"/util/{rune,strutil}.cc \
    "$re2_dir"/re2/{bitstate,compile,dfa,filtered_re2,mimics_pcre,nfa,onepass,parse,perl_groups,prefilter,prefilter_tree,prog,re2,regexp,set,simplify,stringpiece,tostring,unicode_casefold,unicode_groups}.cc
  rm -rf "$out/include/re2"
  mkdir -p "$out/include/re2"
  cp "$re2_dir"/re2/{filtered_re2,re2,set,stringpiece}.h "$out/include/re2/"
fi

echo "build-web-deps: done: $out/lib"
