#!/usr/bin/env bash
# Installs every package, configures and builds everything (the tests and benchmarks too) into
# BUILD_DIR (default build/). Extra CMake arguments come from CMAKE_ARGS, for example
# CMAKE_ARGS="-DVELQ_SANITIZE=address,undefined".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build=${BUILD_DIR:-$root/build}
# shellcheck disable=SC2086
# The tests are asked for by name: a folder scripts/run.sh configured has them off.
cmake -S "$root" -B "$build" -G Ninja -DVELQ_TESTS=ON ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel
