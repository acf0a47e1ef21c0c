// The cache folder's native functions against a real folder: listing, deletion, the trash with its
// tokens, restore and purge, and the free space of the volume.

#include "CacheTest.h"

#include "editor/AudioCacheFolder.h"
#include "editor/CacheTiming.h"
#include "tests/support/NativeCaller.h"

#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <sys/statvfs.h>

using vorn::test::Answer;

namespace
{
/** A list of arguments. */
juce::Array<juce::var> args (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

/** One argument that is an array. */
juce::var list (std::initializer_list<juce::var> values) { return juce::Array<juce::var> (values); }

// Takes the digits after the first dash of a token, so "1800000000000-3" gives 3; the time part
// before the dash plays no role.
juce::int64 sequenceOf (const juce::String& token) { return token.fromFirstOccurrenceOf ("-", false, false).getLargeIntValue(); }

// Free bytes open to an ordinary user: available blocks times fragment size, in a double because
// the native answer is a double. EXPECT_EQ is used because a non-fatal check is allowed in a
// helper that returns a value.
double statvfsFreeBytes (const juce::File& folder)
{
    // Brace-initialised so every field is zero, and the result 0, when statvfs fails.
    struct statvfs volume
    {
    };
    EXPECT_EQ (::statvfs (folder.getFullPathName().toRawUTF8(), &volume), 0);
    return (double) volume.f_bavail * (double) volume.f_frsize;
}

juce::File trashFolder() { return vorn::cache::trashFolder(); }

/** To the millisecond (JUCE's own setter keeps whole seconds only). */
bool setModificationTime (const juce::File& file, juce::int64 millisecondsSince1970)
{
    // Splits milliseconds into whole seconds and nanoseconds: 1700000000123 gives 1700000000 s and
    // 123 × 1000000 ns.
    const timespec time { (time_t) (millisecondsSince1970 / 1000), (long) (millisecondsSince1970 % 1000) * 1000000 };
    const timespec times[2] { time, time };
    // The same time goes to access and modification; flags 0 follows a symbolic link to its
    // target.
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}
} // namespace

TEST_F (CacheTest, ListingShowsTheFilesOfTheCacheFolderOnly)
{
    // A cache with nothing in it lists as an empty array.
    EXPECT_EQ (callAsJson ("listCacheFiles"), "[]");

    const auto audio = putInCache ("a.mp3", "abc");
    // A dot file is still listed, with size 0.
    putInCache (".hidden", "");
    // A directory is not a file and must not be listed.
    ASSERT_TRUE (cacheFile ("folder").createDirectory());
    // The listed mtime is in milliseconds, so the 123 must come back as set.
    ASSERT_TRUE (setModificationTime (audio, 1700000000123));
    putInCache ("trashed.mp3", "x");
    // The trashed file leaves the cache folder and so must not be listed.
    ASSERT_EQ (call ("trashCacheFiles", { list ({ "trashed.mp3" }) })["moved"].size(), 1);

    std::map<juce::String, juce::var> listed;
    // An argument that is not expected is ignored.
    const auto listing = call ("listCacheFiles", { juce::var ("ignored") });
    for (const auto& entry : *listing.getArray())
        listed[entry["name"].toString()] = entry;

    // Only a.mp3 and .hidden: the directory and the trashed file are left out.
    ASSERT_EQ (listed.size(), 2u);
    const auto& audioEntry = listed["a.mp3"];
    // Exactly these three keys, in this order.
    EXPECT_EQ (vorn::test::keysOf (audioEntry).joinIntoString (" "), "name size mtime");
    EXPECT_EQ ((double) audioEntry["size"], 3.0);
    EXPECT_EQ ((double) audioEntry["mtime"], 1700000000123.0);
    EXPECT_EQ ((double) listed[".hidden"]["size"], 0.0);
}

TEST_F (CacheTest, DeleteRemovesOnlyAnExistingFileOfAPlainName)
{
    putInCache ("keep.mp3", "keep");
    ASSERT_TRUE (cacheFile ("folder").createDirectory());

    // A name being downloaded, with an empty file of that name from an earlier failed start.
    auto& hold = newGate();
    // The gate stays shut until TearDown, so this download is still running for the rest of the
    // test.
    serveWhenOpen ("/busy", hold, Answer::binary ("busy", "audio/mpeg"));
    putInCache ("busy.mp3", "");
    download (cdn ("/busy"), "busy.mp3");

    // Refused: no argument, a number, an empty name, a parent reference, names with a separator or
    // a home prefix, a directory, a missing file, and a name a download is writing even though a
    // file of it exists.
    for (const auto& refused : { args ({}), args ({ 42 }), args ({ "" }), args ({ ".." }), args ({ "../keep.mp3" }), args ({ "sub/keep.mp3" }), args ({ "~/keep.mp3" }), args ({ "folder" }), args ({ "missing.mp3" }), args ({ "busy.mp3" }) })
    {
        // Labels any failure with the arguments that caused it.
        SCOPED_TRACE (juce::JSON::toString (refused, true).toStdString());
        EXPECT_EQ (callAsJson ("deleteCacheFile", refused), "false");
    }

    // No refused call touched the cache.
    EXPECT_TRUE (cacheFile ("keep.mp3").existsAsFile());
    EXPECT_TRUE (cacheFile ("folder").isDirectory());
    EXPECT_TRUE (cacheFile ("busy.mp3").existsAsFile());

    EXPECT_EQ (callAsJson ("deleteCacheFile", { "keep.mp3" }), "true");
    EXPECT_FALSE (cacheFile ("keep.mp3").exists());
}

TEST_F (CacheTest, TrashingMovesFilesUnderOneTokenPerCall)
{
    putInCache ("a.mp3", "a");
    putInCache ("b.mp3", "b");
    putInCache ("c.mp3", "c");

    // Skipped: the repeated name, the number, the missing file and the path; moved names keep the
    // order of their first mention.
    const auto first = call ("trashCacheFiles", { list ({ "a.mp3", "a.mp3", 7, "missing.mp3", "../x", "b.mp3" }) });
    const auto token = first["token"].toString();
    // Time part, a dash, then a sequence with no leading zero.
    EXPECT_TRUE (std::regex_match (token.toStdString(), std::regex (R"([1-9]\d*-(0|[1-9]\d*))"))) << token;
    EXPECT_EQ (juce::JSON::toString (first["moved"], true), R"(["a.mp3", "b.mp3"])") << "the same name twice moves once";
    // A trash entry is named token, two underscores, then the original name.
    EXPECT_EQ (trashFolder().getChildFile (token + "__a.mp3").loadFileAsString(), "a");
    EXPECT_FALSE (cacheFile ("a.mp3").exists());

    // Nothing to move: an empty token. A call with an array still takes a number; one without does not.
    EXPECT_EQ (callAsJson ("trashCacheFiles", { "c.mp3" }), R"({"token": "", "moved": []})");
    EXPECT_EQ (callAsJson ("trashCacheFiles"), R"({"token": "", "moved": []})");
    // This call takes a sequence number though nothing moves.
    EXPECT_EQ (callAsJson ("trashCacheFiles", { list ({ "missing.mp3" }) }), R"({"token": "", "moved": []})");

    const auto next = call ("trashCacheFiles", { list ({ "c.mp3" }) })["token"].toString();
    // The first call took n and the call with only "missing.mp3" took n + 1; the calls with no
    // array took none, so this one gets n + 2.
    EXPECT_EQ (sequenceOf (next), sequenceOf (token) + 2);
}

TEST_F (CacheTest, RestoreBringsACallsFilesBackButNeverReplacesOne)
{
    putInCache ("a.mp3", "old a");
    putInCache ("b.mp3", "old b");
    const auto token = call ("trashCacheFiles", { list ({ "a.mp3", "b.mp3" }) })["token"].toString();
    // A new a.mp3 takes the name while the old one sits in the trash.
    putInCache ("a.mp3", "new a");

    // A token matches only whole: a prefix or one extra character is refused, as are a missing,
    // empty or non-text argument.
    for (const auto& refused : { args ({}), args ({ "" }), args ({ 5 }), args ({ token.substring (0, 5) }), args ({ token + "_" }) })
    {
        SCOPED_TRACE (juce::JSON::toString (refused, true).toStdString());
        EXPECT_EQ (callAsJson ("restoreTrash", refused), "false");
    }

    // True though only b.mp3 came back; the new a.mp3 is kept.
    EXPECT_EQ (callAsJson ("restoreTrash", { token }), "true");
    EXPECT_EQ (cacheFile ("a.mp3").loadFileAsString(), "new a");
    EXPECT_EQ (cacheFile ("b.mp3").loadFileAsString(), "old b");

    // Only the entry that could not go back is left, for a purge by its token.
    EXPECT_EQ (callAsJson ("restoreTrash", { token }), "false");
    EXPECT_TRUE (trashFolder().getChildFile (token + "__a.mp3").existsAsFile());
    // A purge by token also matches the whole token only, so a prefix removes nothing.
    EXPECT_EQ (callAsJson ("purgeTrash", { token.substring (0, 5) }), "0");
    EXPECT_EQ (callAsJson ("purgeTrash", { token }), "1");
    // After the purge the trash holds no file at all.
    EXPECT_EQ (trashFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (CacheTest, PurgeWithoutATokenCountsAgeFromTheMomentOfTrashing)
{
    constexpr juce::int64 kNow = 1800000000000;
    // A fixed clock, so the time part of tokens and every age are counted from kNow; TearDown
    // restores the real one.
    vorn::cache::cacheTiming().currentTimeMillis = []
    { return kNow; };

    // Written a year ago, trashed just now: the undo must survive the next purge.
    const auto longAgo = juce::Time (kNow - 365LL * 24 * 3600 * 1000);
    // A year-old modification time that a purge must not go by once the file has a token.
    ASSERT_TRUE (setModificationTime (putInCache ("old-recording.wav", "x"), longAgo.toMilliseconds()));
    const auto token = call ("trashCacheFiles", { list ({ "old-recording.wav" }) })["token"].toString();
    // The token's time part is the moment of trashing on the fixed clock.
    ASSERT_TRUE (token.startsWith (juce::String (kNow) + "-"));

    // Puts a file straight into the trash with a chosen modification time.
    const auto entry = [] (const juce::String& name, juce::int64 modifiedAt)
    {
        const auto file = trashFolder().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("x"));
        EXPECT_TRUE (setModificationTime (file, modifiedAt));
        return file;
    };

    const auto ageLimit = vorn::cache::kTrashPurgeAgeMs;
    // Refilled before each purge, since each purge removes some of these. With a token, age is
    // taken from its time part; without a valid one ("12ab" is not a number), from the
    // modification time. Being exactly at the limit counts as old.
    const auto fillTrash = [&]
    {
        entry (juce::String (kNow - ageLimit) + "-3__at-the-limit.mp3", kNow);
        entry (juce::String (kNow - ageLimit + 1) + "-4__just-younger.mp3", longAgo.toMilliseconds());
        entry ("no-token.mp3", kNow - ageLimit);
        entry ("no-token-younger.mp3", kNow - ageLimit + 1);
        entry ("12ab-1__not-a-token.mp3", kNow - ageLimit);
    };

    // No token, an empty one or one that is not a text: the age rule.
    for (const auto& purgeArgs : { args ({}), args ({ "" }), args ({ 5 }) })
    {
        SCOPED_TRACE (juce::JSON::toString (purgeArgs, true).toStdString());
        fillTrash();
        // Removed: at-the-limit, no-token and 12ab-1__not-a-token; each is exactly ageLimit old.
        EXPECT_EQ (callAsJson ("purgeTrash", purgeArgs), "3");

        juce::StringArray left;
        for (const auto& file : trashFolder().findChildFiles (juce::File::findFiles, false))
            left.add (file.getFileName());
        // Case-sensitive sort, so the expected order is fixed.
        left.sort (false);

        EXPECT_EQ (left.joinIntoString (" "), juce::String (kNow - ageLimit + 1) + "-4__just-younger.mp3 " + token + "__old-recording.wav no-token-younger.mp3");
    }
}

TEST_F (CacheTest, AMissingTrashHoldsNothing)
{
    // No call so far has trashed anything, so the trash folder does not exist yet.
    ASSERT_FALSE (trashFolder().exists());
    EXPECT_EQ (callAsJson ("restoreTrash", { "1-0" }), "false");
    EXPECT_EQ (callAsJson ("purgeTrash"), "0");
    EXPECT_EQ (callAsJson ("purgeTrash", { "1-0" }), "0");
    EXPECT_FALSE (trashFolder().exists()) << "only trashing creates the trash";
}

TEST_F (CacheTest, FreeBytesAreThoseOfTheCacheFoldersVolume)
{
    // The volume's free space moves with every write on this machine: a generous margin.
    constexpr double kMargin = 256.0 * 1048576.0;

    // The argument is ignored; the answer must be a double.
    const auto answer = call ("getDiskFreeBytes", { "ignored" });
    ASSERT_TRUE (answer.isDouble());
    EXPECT_NEAR ((double) answer, statvfsFreeBytes (cacheFolder()), kMargin);
    EXPECT_GT ((double) answer, 0.0);

    // A cache folder that cannot be created: its nearest existing parent tells.
    const auto dataFolder = vorn::cache::brindlewaveDataFolder();
    // Removes the data folder together with the cache folder inside it.
    ASSERT_TRUE (dataFolder.deleteRecursively());
    // A file where the data folder belongs, so no cache folder can be made beneath it.
    ASSERT_TRUE (dataFolder.replaceWithText ("a file where the folder belongs"));
    EXPECT_NEAR ((double) call ("getDiskFreeBytes"), statvfsFreeBytes (dataFolder.getParentDirectory()), kMargin);
}
