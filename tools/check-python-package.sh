#!/usr/bin/env bash
# Checks the Python package the way its users get it, with Debian's Python
# and no package index:
#   1. python3 -m build --wheel --no-isolation makes the wheel;
#   2. the wheel installs into a fresh virtual environment, and the module's
#      tests (test_palmdoc, and test_typed with mypy --strict) run against
#      that install, after a check that the module imported is the venv's;
#   3. pip install --no-build-isolation . in a clone gives a working module
#      in another fresh virtual environment, which gets setuptools' wheel
#      command from Debian's python3-wheel-whl.
#   tools/check-python-package.sh PROGRAM [OUT]
# PROGRAM is a built palmdoc program, which test_palmdoc compares the module
# with; OUT (default build/python-package) receives the wheel and the two
# environments. PYTHON names the interpreter (default /usr/bin/python3,
# the one Debian's python3-build, python3-setuptools and mypy serve).
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:?usage: check-python-package.sh PROGRAM [OUT]}")
out=${2:-build/python-package}
python=${PYTHON:-/usr/bin/python3}
wheels=/usr/share/python-wheels

step() { echo "check-python-package: $*"; }
mkdir -p "$out"
out=$(realpath "$out")

step "building the wheel"
rm -rf "$out/wheel"
"$python" -m build --wheel --no-isolation --outdir "$out/wheel"
wheel=$(ls "$out"/wheel/palmdoc-*.whl)
"$python" -m zipfile -l "$wheel"

step "installing $(basename "$wheel") into a fresh environment"
rm -rf "$out/venv-wheel"
"$python" -m venv "$out/venv-wheel"
"$out/venv-wheel/bin/pip" install --no-index --no-cache-dir "$wheel"
# The module must come from the environment, not from a build folder or the
# system's site-packages.
site=$("$out/venv-wheel/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
"$out/venv-wheel/bin/python" - "$site" <<'PY'
import os, sys
import palmdoc
where = os.path.realpath(palmdoc.__file__)
if not where.startswith(os.path.realpath(sys.argv[1]) + os.sep):
    sys.exit(f"palmdoc was imported from {where}, not from {sys.argv[1]}")
print(f"palmdoc {palmdoc.__version__} from {where}")
PY
step "the module's tests against that install"
(cd python/tests && env -u PYTHONPATH PALMDOC="$program" PYTHONDONTWRITEBYTECODE=1 \
  "$out/venv-wheel/bin/python" -m unittest -v test_palmdoc test_typed)

step "pip install --no-build-isolation . into a fresh environment"
rm -rf "$out/venv-pip"
"$python" -m venv "$out/venv-pip"
"$out/venv-pip/bin/pip" install --no-index --no-cache-dir --find-links "$wheels" wheel
"$out/venv-pip/bin/pip" install --no-index --no-cache-dir --no-build-isolation .
(cd "$out" && env -u PYTHONPATH venv-pip/bin/python -c '
import palmdoc
book = palmdoc.encode("Round trip through pip install .\n", "pip")
assert palmdoc.decode(book) == b"Round trip through pip install .\n"
print(f"palmdoc {palmdoc.__version__} from {palmdoc.__file__}: a book written and read back")')
step "passed"
