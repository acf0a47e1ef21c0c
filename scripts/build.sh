#!/usr/bin/env bash
# Installs what is missing, configures and builds everything into ./build (or $BRINDLEWAVE_BUILD_DIR).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BRINDLEWAVE_BUILD_TYPE:-Debug}" "$@"
cmake --build "$build"
