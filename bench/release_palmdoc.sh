# Sourced by the benchmark scripts: sets `palmdoc` to the program to time,
# $PALMDOC when it is given, else a release build made in build-bench
# beside the sources (`top`).
if [ -n "${PALMDOC:-}" ]; then
  palmdoc=$PALMDOC
else
  build=$top/build-bench
  echo "building palmdoc (release) in $build ..."
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALMDOC_TESTS=OFF >/dev/null
  cmake --build "$build" --target palmdoc -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  palmdoc=$build/palmdoc
fi
