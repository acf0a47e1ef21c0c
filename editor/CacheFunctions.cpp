/*
 * Native functions of the audio cache. A download request is first checked: its name must be plain
 * and short enough, and its address allowed. It then maps to a file in the cache folder, and the
 * download registry decides whether that file is already cached, busy, joined to a running
 * download, or started. Listing, deletion and free space act on the cache folder directly, and
 * deletion is refused while that name's download runs. Editors opening and closing are reported to
 * the registry.
 */
#include "editor/CacheFunctions.h"

#include "editor/AudioCacheFolder.h"
#include "editor/CacheTiming.h"
#include "editor/DownloadAllowList.h"
#include "editor/DownloadPoll.h"
#include "editor/DownloadRegistry.h"
#include "editor/NativeAnswers.h"
#include "editor/PluginEditor.h"

#include <sys/statvfs.h>

using vorn::cache::DownloadRegistry;

// With no editor given, this request is tied to no editor's closing.
void VornGeneratorEditor::downloadAndCacheNative (const juce::Array<juce::var>& args,
                                                  juce::WebBrowserComponent::NativeFunctionCompletion completion)
{
    vorn::bridge::startOrJoinDownload (args, std::move (completion), nullptr);
}

namespace vorn::bridge
{
namespace
{
    /** A cache name and an address that the cache accepts; its file in the cache folder. */
    std::optional<juce::File> acceptedTarget (const juce::String& url, const juce::String& name)
    {
        // Both the character rule and the length bound must hold before the address is looked at.
        if (! cache::isPlainCacheName (name) || name.length() > cache::kMaxCacheNameLength)
            return std::nullopt;

        if (! cache::isAllowedDownloadUrl (url))
            return std::nullopt;

        return cache::cacheFileFor (name);
    }

    juce::var describeCacheFile (const juce::File& file)
    {
        return answerObject ({ { "name", file.getFileName() },
                               { "size", (double) file.getSize() },
                               { "mtime", (double) cache::lastModifiedMs (file) } });
    }

    /** The free bytes of the volume that holds `folder`, or of its nearest existing parent. */
    double freeBytesOfVolumeHolding (juce::File folder)
    {
        // Climbs to the nearest existing directory; the root, whose parent is itself, ends the
        // climb.
        while (! folder.isDirectory() && folder.getParentDirectory() != folder)
            folder = folder.getParentDirectory();

        struct statvfs volume
        {
        };

        // A failed query answers 0 free bytes, unlike the -1 that getDiskFreeBytes answers when an
        // exception occurs.
        if (::statvfs (folder.getFullPathName().toRawUTF8(), &volume) != 0)
            return 0.0;

        // Blocks free to unprivileged users times the fragment size; for example, 1000 blocks of
        // 4096 bytes give 4096000.
        return (double) volume.f_bavail * (double) volume.f_frsize;
    }
} // namespace

void startOrJoinDownload (const juce::Array<juce::var>& args,
                          juce::WebBrowserComponent::NativeFunctionCompletion completion,
                          const void* editor)
{
    // Fewer than two arguments, or either one not a string, answers null at once.
    if (args.size() < 2 || ! args[0].isString() || ! args[1].isString())
        return completion ({});

    const auto url = args[0].toString();
    const auto name = args[1].toString();
    const auto target = acceptedTarget (url, name);

    if (! target.has_value())
        return completion ({});

    std::shared_ptr<cache::Poll> poll;
    DownloadRegistry::Waiter waiter { editor, completion };

    // `poll` is only read in the started case.
    switch (DownloadRegistry::instance().admit (*target, name, url, std::move (waiter), poll))
    {
        case DownloadRegistry::Admission::cached:
            // An already cached file is answered with its full path.
            return completion (target->getFullPathName());

        case DownloadRegistry::Admission::busy:
            return completion ({});

        // The completion went to the registry inside the waiter, so nothing is answered here.
        case DownloadRegistry::Admission::joined:
            return;

        case DownloadRegistry::Admission::started:
            // No thread for the transfer: the request, its only waiter, is answered null now.
            if (! poll->start (cache::cacheTiming().maxDownloadBytes))
                poll->finish (false);

            return;
    }
}

void downloadAndCache (const NativeCall& call)
{
    startOrJoinDownload (call.args, call.answer, call.editor.getComponent());
}

void listCacheFiles (const NativeCall& call)
{
    juce::Array<juce::var> entries;

    try
    {
        // Files only, not recursive; each entry reports its name, size and modification time.
        for (const auto& file : cache::audioCacheDir().findChildFiles (juce::File::findFiles, false, "*"))
            entries.add (describeCacheFile (file));
    }
    catch (...)
    {
        // The page still gets the files listed so far.
    }

    call.answer (entries);
}

void deleteCacheFile (const NativeCall& call)
{
    if (call.args.isEmpty() || ! call.args[0].isString())
        return call.answer (false);

    const auto name = call.args[0].toString();
    const auto file = cache::existingCacheFile (name);

    // A file whose download runs is left alone.
    if (! file.has_value() || DownloadRegistry::instance().isInFlight (name))
        return call.answer (false);

    // The page learns whether the file was actually removed.
    call.answer (file->deleteFile());
}

void getDiskFreeBytes (const NativeCall& call)
{
    auto freeBytes = -1.0;

    try
    {
        freeBytes = freeBytesOfVolumeHolding (cache::audioCacheDir());
    }
    catch (...)
    {
        // -1 tells the page that the free space is unknown.
    }

    call.answer (freeBytes);
}

void downloadsEditorOpened (const void* editor) { DownloadRegistry::instance().editorOpened (editor); }

void downloadsEditorClosed (const void* editor) { DownloadRegistry::instance().editorClosed (editor); }
} // namespace vorn::bridge
