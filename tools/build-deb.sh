#!/usr/bin/env bash
# Builds the Debian packages (make deb): palmdoc, libpalmdoc1,
# libpalmdoc-dev and python3-palmdoc, from debian/.
#   tools/build-deb.sh [OUT]        (default build/deb)
# The build runs in a copy of the tree, OUT/src/palmdoc-VERSION, so that the
# checkout is never written to: in a git checkout, the files git knows (as
# they are in the work tree, uncommitted changes included) and new files it
# does not ignore; elsewhere the tree less its build folders. There
# `dpkg-buildpackage -us -uc -b` builds the packages (unsigned, binary
# only); the .deb files, and the .changes and .buildinfo that describe them,
# are moved to OUT, which is emptied first so that
# `apt-get install ./OUT/*.deb` installs exactly this build.
# DEB_BUILD_OPTIONS is passed on (nocheck builds no tests and runs none);
# parallel=N is added where it has none (N = the processor count), and
# noautodbgsym always, so that OUT holds the four packages alone. Missing
# build tools are installed first, as make deps does.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}

tools/install-deps.sh build-essential debhelper dh-python dpkg-dev pkg-config

version=$(dpkg-parsechangelog -S Version)
rm -rf "$out"
source=$out/src/palmdoc-$version
mkdir -p "$source"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$source"
else
  tar --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./dist -cf - . | tar -xf - -C "$source"
fi

options=${DEB_BUILD_OPTIONS:-}
case " $options " in
  *" parallel="*) ;;
  *) options="$options parallel=$(nproc 2>/dev/null || echo 2)" ;;
esac
options="$options noautodbgsym"
echo "build-deb: DEB_BUILD_OPTIONS=\"${options# }\" dpkg-buildpackage -us -uc -b in $source"
(cd "$source" && DEB_BUILD_OPTIONS="${options# }" dpkg-buildpackage -us -uc -b)
mv "$out"/src/*.deb "$out"/src/*.changes "$out"/src/*.buildinfo "$out"/
ls -l "$out"/*.deb
