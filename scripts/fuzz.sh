#!/usr/bin/env bash
# Bounded fuzz runs: builds the libFuzzer targets with clang under the address and undefined-behaviour
# sanitizers in their own build folder (only the programs they need), then fuzzes each for a fixed time:
# - the state reader, seeded with states the writer produced;
# - the readers of the service's answers (sign-in, credits, task status, error texts), seeded with
#   answers in tests/fuzz/answer-seeds;
# - the web bridge's reader of the messages the page posts for its calls, seeded with messages in
#   tests/fuzz/bridge-seeds.
# Then, in the same build, streams are cancelled while their host names are being looked up, many
# times over (tests/stress/LookupCancelStress.cpp; it needs root and is skipped with a message
# elsewhere).
#
#   BRINDLEWAVE_FUZZ_SECONDS         how long to fuzz the state reader (default 60)
#   BRINDLEWAVE_ANSWER_FUZZ_SECONDS  how long to fuzz the answer readers (default 45)
#   BRINDLEWAVE_BRIDGE_FUZZ_SECONDS  how long to fuzz the bridge's reader (default 30)
#   BRINDLEWAVE_LOOKUP_CANCELS       how many cancels during held name lookups (default 200)
#   BRINDLEWAVE_FUZZ_BUILD_DIR       build folder (default ./build-fuzz)
#
# A finding stops the run with a non-zero status and leaves the input that caused it in
# <build folder>/fuzz-findings/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLEWAVE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
state_seconds="${BRINDLEWAVE_FUZZ_SECONDS:-60}"
answer_seconds="${BRINDLEWAVE_ANSWER_FUZZ_SECONDS:-45}"
bridge_seconds="${BRINDLEWAVE_BRIDGE_FUZZ_SECONDS:-30}"
lookup_cancels="${BRINDLEWAVE_LOOKUP_CANCELS:-200}"

bash "$root/scripts/setup.sh"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLEWAVE_FUZZ=ON \
    -DBRINDLEWAVE_SANITIZER=address,undefined
# One compile per core: the sanitized, optimised JUCE units need much memory each.
cmake --build "$build" --parallel "${BRINDLEWAVE_JOBS:-$(nproc)}" \
    --target state_fuzzer state_fuzz_seeds service_answers_fuzzer bridge_message_fuzzer lookup_cancel_stress

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The processor reads the saved sign-in from the user folders: keep it away from the real ones.
export HOME="$work/home"
mkdir -p "$HOME" "$work/state-corpus" "$work/answer-corpus" "$work/bridge-corpus" "$build/fuzz-findings"

"$build/tests/fuzz/state_fuzz_seeds" "$work/state-seeds"

export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# fuzz <program> <seconds> <libFuzzer options and corpus folders...>
fuzz() {
    local program="$1" seconds="$2"
    shift 2
    "$build/tests/fuzz/$program" \
        -max_total_time="$seconds" \
        -timeout=10 \
        -rss_limit_mb=2048 \
        -malloc_limit_mb=256 \
        -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-findings/$program-" \
        "$@"
}

fuzz state_fuzzer "$state_seconds" -max_len=600000 -dict="$root/tests/fuzz/state.dict" \
    "$work/state-corpus" "$work/state-seeds"

# Answers of up to 64 KB reach every member and the nesting bound; longer ones add nothing new.
fuzz service_answers_fuzzer "$answer_seconds" -max_len=65536 -dict="$root/tests/fuzz/answers.dict" \
    "$work/answer-corpus" "$root/tests/fuzz/answer-seeds"

# Messages of up to 64 KB reach past the nesting bound and mix every kind of mending.
fuzz bridge_message_fuzzer "$bridge_seconds" -max_len=65536 -dict="$root/tests/fuzz/bridge.dict" \
    "$work/bridge-corpus" "$root/tests/fuzz/bridge-seeds"

# Each cancel leaves libcurl's lookup thread to end on its own after the stream is gone. The address
# sanitizer sees every allocation and release of libcurl (not its reads and writes, which are not
# instrumented), and with leak detection a lookup thread that never cleans up.
status=0
ASAN_OPTIONS="detect_leaks=1" "$build/tests/stress/lookup_cancel_stress" "$lookup_cancels" || status=$?
if [ "$status" -eq 77 ]; then
    echo "fuzz: the cancels during held name lookups were skipped (see above)"
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi
