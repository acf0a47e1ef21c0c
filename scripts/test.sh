#!/usr/bin/env bash
# Builds everything and runs every test: the main suite (tests that need a display run under Xvfb
# when none is set), then the concurrency suite under ThreadSanitizer and a bounded fuzz run of the
# state reader, each in its own build folder.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

jobs="$(nproc)"
(
    cd "$build"
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j "$jobs"
    else
        ctest --output-on-failure -j "$jobs"
    fi
)

bash "$root/scripts/sanitize.sh"
bash "$root/scripts/fuzz.sh"
