#include "plugin/KeepCodeLoaded.h"

// Plain C library calls only, so that this builds without the rest of the plug-in.
#if ! defined(_WIN32)
    #include <dlfcn.h>
#endif

namespace vorn::plugin
{
void keepPluginCodeLoaded()
{
#if ! defined(_WIN32)
    static const bool pinned = []
    {
        // The loaded object that holds this very function is the plug-in's library. Opening it again
        // by its own name loads nothing new: it only marks it never to be unloaded. Our extra
        // reference is given back at once; the mark stays.
        Dl_info info {};

        if (dladdr (reinterpret_cast<const void*> (&keepPluginCodeLoaded), &info) == 0 || info.dli_fname == nullptr)
            return false;

        auto* handle = dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);

        if (handle == nullptr)
            return false;

        dlclose (handle);
        return true;
    }();

    static_cast<void> (pinned);
#endif
}
} // namespace vorn::plugin
