#!/usr/bin/env bash
# Runs the concurrency suite (CTest label "concurrency") under ThreadSanitizer: builds, in its own
# build folder, only the test programs that carry the label, then runs their tests. Any data race
# or lock-order inversion fails the run.
#
#   BRINDLEWAVE_SANITIZE_BUILD_DIR build folder (default ./build-tsan)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_SANITIZE_BUILD_DIR:-$root/build-tsan}"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLEWAVE_SANITIZER=thread
# One compile per core: the sanitized JUCE units need much memory each.
cmake --build "$build" --parallel "${BRINDLEWAVE_JOBS:-$(nproc)}" --target brindlewave_concurrency_suite

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# Tests must not touch the real user folders.
export HOME="$home"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"

cd "$build"
ctest --output-on-failure -L concurrency
