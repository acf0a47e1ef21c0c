#include "editor/WebEngineLibraries.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
    #include <dlfcn.h>
#endif

namespace vorn::editor
{
void keepWebEngineLoaded()
{
#if JUCE_LINUX
    // The names JUCE opens, both generations of WebKitGTK; a missing one is no error.
    static const bool pinned = []
    {
        for (const auto* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so", "libwebkit2gtk-4.0.so", "libjavascriptcoregtk-4.0.so", "libsoup-2.4.so" })
            dlopen (name, RTLD_LAZY | RTLD_NODELETE);

        return true;
    }();

    juce::ignoreUnused (pinned);
#endif
}
} // namespace vorn::editor
