#!/usr/bin/env bash
# Bounded fuzz run of the state reader: builds the libFuzzer target with clang under the address and
# undefined-behaviour sanitizers in its own build folder (only the two programs it needs), writes a
# seed corpus of states the writer produced, then fuzzes for a fixed time.
#
#   BRINDLEWAVE_FUZZ_SECONDS   how long to fuzz (default 60)
#   BRINDLEWAVE_FUZZ_BUILD_DIR build folder (default ./build-fuzz)
#
# A finding stops the run with a non-zero status and leaves the input that caused it in
# <build folder>/fuzz-findings/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${BRINDLEWAVE_FUZZ_SECONDS:-60}"

bash "$root/scripts/setup.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLEWAVE_FUZZ=ON \
    -DBRINDLEWAVE_SANITIZER=address,undefined
# One compile per core: the sanitized, optimised JUCE units need much memory each.
cmake --build "$build" --parallel "${BRINDLEWAVE_JOBS:-$(nproc)}" --target state_fuzzer state_fuzz_seeds

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The processor reads the saved sign-in from the user folders: keep it away from the real ones.
export HOME="$work/home"
mkdir -p "$HOME" "$work/corpus" "$build/fuzz-findings"

"$build/tests/fuzz/state_fuzz_seeds" "$work/seeds"

export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
"$build/tests/fuzz/state_fuzzer" \
    -max_total_time="$seconds" \
    -max_len=600000 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=256 \
    -print_final_stats=1 \
    -dict="$root/tests/fuzz/state.dict" \
    -artifact_prefix="$build/fuzz-findings/" \
    "$work/corpus" "$work/seeds"
