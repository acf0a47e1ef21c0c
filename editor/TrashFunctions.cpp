#include "editor/TrashFunctions.h"

#include "editor/AudioCacheFolder.h"
#include "editor/CacheTiming.h"
#include "editor/DownloadRegistry.h"
#include "editor/NativeAnswers.h"

#include <optional>

namespace vorn::bridge
{
namespace
{
    constexpr auto kTokenSeparator = "__";

    juce::Array<juce::File> trashEntries()
    {
        return cache::trashFolder().findChildFiles (juce::File::findFiles, false, "*");
    }

    /** The milliseconds that the token at the start of a trash entry's name holds: the digits
        before the "-" of "<ms>-<seq>__"; nothing when the name starts with no such token.
    */
    std::optional<juce::int64> tokenTimeOf (const juce::String& entryName)
    {
        if (! entryName.contains (kTokenSeparator))
            return std::nullopt;

        const auto token = entryName.upToFirstOccurrenceOf (kTokenSeparator, false, false);
        const auto millis = token.upToFirstOccurrenceOf ("-", false, false);
        const auto sequence = token.fromFirstOccurrenceOf ("-", false, false);
        constexpr int kMaxDigits = 18; // fits a signed 64-bit number

        if (! token.containsChar ('-') || millis.isEmpty() || sequence.isEmpty() || millis.length() > kMaxDigits
            || ! millis.containsOnly ("0123456789") || ! sequence.containsOnly ("0123456789"))
            return std::nullopt;

        return millis.getLargeIntValue();
    }

    bool isOldEnoughToPurge (const juce::File& entry, juce::int64 nowMs)
    {
        // Counted from the moment the entry was trashed, which its token holds: a move into the
        // trash keeps the file's modification time, which may lie long before.
        const auto trashedAtMs = tokenTimeOf (entry.getFileName()).value_or (cache::lastModifiedMs (entry));
        return nowMs - trashedAtMs >= cache::kTrashPurgeAgeMs;
    }

    /** Restores one entry of `prefix`'s call; false when it stays in the trash. */
    bool restoreEntry (const juce::File& entry, const juce::String& prefix)
    {
        const auto name = entry.getFileName().substring (prefix.length());
        const auto target = cache::cacheFileFor (name);

        // Never replaces anything in the cache, nor a file being downloaded under that name.
        if (! target.has_value() || target->exists() || cache::DownloadRegistry::instance().isInFlight (name))
            return false;

        return entry.moveFileTo (*target);
    }
} // namespace

juce::var nothingTrashedAnswer()
{
    return answerObject ({ { "token", juce::String() }, { "moved", juce::Array<juce::var>() } });
}

void trashCacheFiles (const NativeCall& call)
{
    if (call.args.isEmpty() || ! call.args[0].isArray())
        return call.answer (nothingTrashedAnswer());

    static std::atomic<juce::int64> s_trashSeq { 0 };
    juce::String token;
    juce::Array<juce::var> moved;

    try
    {
        const auto trash = cache::trashFolder();
        trash.createDirectory();
        token = juce::String (cache::cacheTiming().currentTimeMillis()) + "-" + juce::String (s_trashSeq.fetch_add (1));

        for (const auto& element : *call.args[0].getArray())
        {
            if (! element.isString())
                continue;

            const auto name = element.toString();
            const auto file = cache::existingCacheFile (name);

            if (! file.has_value() || cache::DownloadRegistry::instance().isInFlight (name))
                continue;

            if (file->moveFileTo (trash.getChildFile (token + kTokenSeparator + name)))
                moved.add (name);
        }
    }
    catch (...)
    {
        // The answer covers what was moved so far.
    }

    call.answer (answerObject ({ { "token", moved.isEmpty() ? juce::String() : token }, { "moved", moved } }));
}

void restoreTrash (const NativeCall& call)
{
    if (call.args.isEmpty() || ! call.args[0].isString() || call.args[0].toString().isEmpty())
        return call.answer (false);

    const auto prefix = call.args[0].toString() + kTokenSeparator;
    bool anyRestored = false;

    for (const auto& entry : trashEntries())
        if (entry.getFileName().startsWith (prefix) && restoreEntry (entry, prefix))
            anyRestored = true;

    call.answer (anyRestored);
}

void purgeTrash (const NativeCall& call)
{
    const auto token = (! call.args.isEmpty() && call.args[0].isString()) ? call.args[0].toString() : juce::String();
    const auto nowMs = cache::cacheTiming().currentTimeMillis();
    int deleted = 0;

    for (const auto& entry : trashEntries())
    {
        const auto goes = token.isNotEmpty() ? entry.getFileName().startsWith (token + kTokenSeparator)
                                             : isOldEnoughToPurge (entry, nowMs);

        if (goes && entry.deleteFile())
            ++deleted;
    }

    call.answer (deleted);
}
} // namespace vorn::bridge
