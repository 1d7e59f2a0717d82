#!/usr/bin/env bash
# Installs the Debian packages that building and testing palmdoc need, when
# they are missing: it says what it installs, and installs nothing when all
# are there. Extra package names may be given as arguments.
#   zlib1g-dev   zlib, which writes the zlib records
#   libdeflate-dev libdeflate, which reads them
#   libgtest-dev GoogleTest, for the test suite
#   libssl-dev   libcrypto, the independent reference the cryptography tests compare against
#   libuchardet-dev uchardet, which guesses a text's character set (--charset=auto)
#   libre2-dev   RE2, which matches chapter patterns in bounded time and memory
#   python3-dev  Python's headers, for the Python module
set -euo pipefail

packages=(cmake make g++ zlib1g-dev libdeflate-dev libgtest-dev libssl-dev libuchardet-dev libre2-dev python3-dev "$@")
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: not a Debian system; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: please install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
"${run[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -q "${missing[@]}"
