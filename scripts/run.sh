#!/usr/bin/env bash
# Builds the program and its default data set, installing only the Debian packages those need
# (not the tests' and measurements': scripts/test.sh installs and builds everything), and runs
# the show in this terminal. Arguments are passed to velq13 (see velq13 --help) and read from
# the folder this script was started in, so relative paths work.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
build=${BUILD_DIR:-$root/build}
# A build folder configured before keeps its settings (with the tests after scripts/test.sh);
# a new one is configured without them.
if [ ! -f "$build/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  cmake -S "$root" -B "$build" -G Ninja -DVELQ_TESTS=OFF ${CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" --parallel --target velq13 data
# The program finds the data set beside itself, so it runs from here.
exec "$build/velq13" "$@"
