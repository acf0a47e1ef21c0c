#include "editor/StalePartFiles.h"

#include "editor/AudioCacheFolder.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace vorn::cache
{
namespace
{
    std::atomic<int> runningSweeps { 0 };

    /** The cache folders whose removal has started in this process. */
    class SweptFolders
    {
    public:
        /** Never destroyed: a host thread may still use the cache folder while the program ends. */
        static SweptFolders& get()
        {
            static auto* folders = new SweptFolders();
            return *folders;
        }

        /** True for the first claim of a folder. */
        bool claim (const juce::String& folder)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return folders.insert (folder).second;
        }

        void release (const juce::String& folder)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            folders.erase (folder);
        }

    private:
        std::mutex mutex;
        std::set<juce::String> folders;
    };

    void removeStaleFilesOf (const juce::File& partFolder)
    {
        const auto nowMs = juce::Time::currentTimeMillis();

        for (const auto& file : partFolder.findChildFiles (juce::File::findFiles, false, "*"))
            if (nowMs - lastModifiedMs (file) > kStalePartFileAgeMs)
                file.deleteFile();
    }
} // namespace

void removeStalePartFilesOnce (const juce::File& cacheFolder)
{
    const auto folderName = cacheFolder.getFullPathName();

    if (! SweptFolders::get().claim (folderName))
        return;

    // Listing a folder may take a while on a network home folder, and the first use of the cache is
    // often a native call on the message thread.
    runningSweeps.fetch_add (1);

    try
    {
        std::thread ([partFolder = cacheFolder.getChildFile (kPartFolderName)]
                     {
                         try
                         {
                             removeStaleFilesOf (partFolder);
                         }
                         catch (...)
                         {
                             // Nothing may escape a detached thread; what stays goes next time.
                         }

                         runningSweeps.fetch_sub (1); })
            .detach();
    }
    catch (...)
    {
        // No thread now: the next use of the folder tries again.
        runningSweeps.fetch_sub (1);
        SweptFolders::get().release (folderName);
    }
}

int numRunningPartFileSweeps() { return runningSweeps.load(); }
} // namespace vorn::cache
