#pragma once

#include "editor/NativeCall.h"

#include <array>

/** One native function: the name the page calls, its body, and its refusal value, which the page
    receives whenever the call is not served (a page of a foreign origin, or the editor gone).
*/
struct NativeFunctionEntry
{
    const char* name;
    NativeHandler handler;
    juce::var (*refusal)();
};

namespace vorn::bridge
{
inline constexpr size_t kNumNativeFunctions = 25;

/** Every native function the page can call, in the order the editor registers them. */
const std::array<NativeFunctionEntry, kNumNativeFunctions>& nativeFunctionTable();
} // namespace vorn::bridge
