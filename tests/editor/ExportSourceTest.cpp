// Which files the page may hand to the host: regular files below the cache folder (but not a
// download still under way) or the temporary folder, judged by their real paths, and named by a
// path the system could open. Real files, links, pipes and sockets in temporary folders; the
// refusals of the page's own calls are in the end-to-end tests.

#include "editor/ExportSource.h"
#include "editor/AudioCacheFolder.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** Where the files of one case are: a scratch home (holding the cache folder) and a temporary
    folder of its own, reached through a link as TMPDIR.
*/
struct Places
{
    // `cache` is the audio cache folder inside the scratch home, and `temporary` is the real
    // temporary folder. `temporaryThroughLink` is a symbolic link to it that becomes TMPDIR, and
    // `outside` is a regular file inside neither.
    juce::File cache, temporary, temporaryThroughLink, outside;

    /** Whether the system let the test make a device node (root, and no container that refuses it). */
    bool deviceMade = false;
};

struct Case
{
    const char* name;
    // Builds the string handed to exportableSource. It is a function of Places so the path is made
    // per case, after SetUp has created the folders.
    std::function<juce::String (const Places&)> path;

    /** The real file the path is accepted as; nothing for a refusal. */
    std::function<std::optional<juce::File> (const Places&)> accepted;

    // Cases that set this are skipped when mknod was refused during SetUp.
    bool needsDevice = false;
};

// The `accepted` of every refusal case.
std::optional<juce::File> refused (const Places&) { return std::nullopt; }

/** Leaves a Unix socket's file at `file` (it stays once the socket is closed). */
bool makeSocketFile (const juce::File& file)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();

    // sun_path must hold the path and its terminator; a path that does not fit returns false
    // instead of being cut short.
    if (path.size() >= sizeof (address.sun_path))
        return false;

    // Copies the terminating NUL too.
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // bind is what creates the socket's file; the result is kept before the descriptor is closed.
    const auto bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    // Closed whether or not bind succeeded; the file stays behind for the test.
    if (fd >= 0)
        ::close (fd);

    return bound;
}

/** The path of `file` in `folder` with a run of slashes after the folder, `bytes` long in all. */
juce::String paddedPath (const juce::File& folder, const char* fileName, int bytes)
{
    // Counts UTF-8 bytes, the unit PATH_MAX is measured in. The slash run fills the gap. For
    // example, a 4-byte folder, an 8-byte name and `bytes` 20 give 8 slashes, 20 bytes in all.
    // Extra slashes still name the same file.
    const auto unpadded = folder.getFullPathName().getNumBytesAsUTF8() + std::strlen (fileName);
    return folder.getFullPathName() + juce::String::repeatedString ("/", bytes - (int) unpadded) + fileName;
}

// Each case gets its own fixture: a fresh scratch home, temporary root and set of files.
class ExportSource : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        // TMPDIR is saved here so that TearDown can put it back, or unset it if it was unset.
        const char* previous = std::getenv ("TMPDIR");
        previousTmpDir = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;

        // Read after `home` is in place, so the cache folder is inside the scratch home.
        places.cache = vorn::cache::audioCacheDir();
        places.temporary = temporaryRoot.child ("temp");
        places.temporaryThroughLink = temporaryRoot.child ("temp-link");
        places.outside = temporaryRoot.child ("outside.wav");

        // Creating `results` also creates `temporary` itself.
        ASSERT_TRUE (places.temporary.getChildFile ("results").createDirectory());
        ASSERT_TRUE (places.temporary.createSymbolicLink (places.temporaryThroughLink, true));
        ASSERT_TRUE (places.cache.getChildFile (".trash").createDirectory());
        // The folder for downloads still under way, whose files must be refused.
        ASSERT_TRUE (places.cache.getChildFile (vorn::cache::kPartFolderName).createDirectory());

        // Regular files that cases expect accepted or refused by place: the cached take, a file in
        // the trash, a partial download, a result download and the file outside.
        for (const auto& file : { places.cache.getChildFile ("take.wav"),
                                  places.cache.getChildFile (".trash/1-0__take.wav"),
                                  places.cache.getChildFile (vorn::cache::kPartFolderName).getChildFile ("loading.wav"),
                                  places.temporary.getChildFile ("results/vorn_gen_1.mp3"),
                                  places.outside })
            ASSERT_TRUE (file.replaceWithText ("audio"));

        // createSymbolicLink makes the argument a link to the file it is called on: alias.wav
        // points to take.wav, escape.wav to the file outside, and early.wav to the partial
        // download.
        ASSERT_TRUE (places.cache.getChildFile ("take.wav").createSymbolicLink (places.cache.getChildFile ("alias.wav"), true));
        ASSERT_TRUE (places.outside.createSymbolicLink (places.cache.getChildFile ("escape.wav"), true));
        ASSERT_TRUE (places.cache.getChildFile (vorn::cache::kPartFolderName).getChildFile ("loading.wav").createSymbolicLink (places.cache.getChildFile ("early.wav"), true));
        // An escape from the temporary folder as well as from the cache.
        ASSERT_TRUE (places.outside.createSymbolicLink (places.temporary.getChildFile ("results/escape.mp3"), true));

        // Named pipes in both folders; pipe-link.mp3 below adds a link that reaches one.
        for (const auto& pipe : { places.cache.getChildFile ("pipe.wav"), places.temporary.getChildFile ("pipe.mp3") })
            ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        ASSERT_TRUE (places.temporary.getChildFile ("pipe.mp3").createSymbolicLink (places.temporary.getChildFile ("results/pipe-link.mp3"), true));
        // A socket file among the non-regular files. The device node follows, and then TMPDIR is
        // pointed at the link so the temporary folder is only known through it.
        ASSERT_TRUE (makeSocketFile (places.temporary.getChildFile ("socket.mp3")));

        // The same device as /dev/null.
        places.deviceMade = ::mknod (places.temporary.getChildFile ("device.mp3").getFullPathName().toRawUTF8(), S_IFCHR | 0600, makedev (1, 3)) == 0;

        ::setenv ("TMPDIR", places.temporaryThroughLink.getFullPathName().toRawUTF8(), 1);
    }

    // Restores TMPDIR so later tests see the environment they started with.
    void TearDown() override
    {
        if (previousTmpDir.has_value())
            ::setenv ("TMPDIR", previousTmpDir->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    // Declared before `temporaryRoot`, so the scratch home exists first and goes last.
    vorn::test::ScopedHomeFolder home;
    vorn::test::TempFolder temporaryRoot;
    Places places;
    std::optional<std::string> previousTmpDir;
};

// Joins with a plain "/" instead of getChildFile, so ".", ".." and links stay in the string for
// exportableSource to resolve itself.
juce::String in (const juce::File& folder, const char* relative) { return folder.getFullPathName() + "/" + relative; }

// Accepted cases name the real file they resolve to. For example, alias.wav resolves to take.wav,
// and the result reached through temp-link resolves to the file in temp. ManySlashes and ManyDots
// are each 100,000 bytes, far past PATH_MAX.
const Case cases[] = {
    { "CachedFile", [] (const Places& p)
      { return in (p.cache, "take.wav"); },
      [] (const Places& p)
      { return p.cache.getChildFile ("take.wav"); } },
    { "FileInTheTrash", [] (const Places& p)
      { return in (p.cache, ".trash/1-0__take.wav"); },
      [] (const Places& p)
      { return p.cache.getChildFile (".trash/1-0__take.wav"); } },
    { "ResultDownloadBelowTheTemporaryFolderReachedThroughItsLink", [] (const Places& p)
      { return in (p.temporaryThroughLink, "results/vorn_gen_1.mp3"); },
      [] (const Places& p)
      { return p.temporary.getChildFile ("results/vorn_gen_1.mp3"); } },
    { "DotsThatStayInside", [] (const Places& p)
      { return in (p.cache, "./.trash/../take.wav"); },
      [] (const Places& p)
      { return p.cache.getChildFile ("take.wav"); } },
    { "LinkInTheCacheToACachedFile", [] (const Places& p)
      { return in (p.cache, "alias.wav"); },
      [] (const Places& p)
      { return p.cache.getChildFile ("take.wav"); } },
    { "DotsThatLeadOut", [] (const Places& p)
      { return in (p.temporary, "results/../../outside.wav"); },
      refused },
    { "LinkInTheCacheToAFileOutside", [] (const Places& p)
      { return in (p.cache, "escape.wav"); },
      refused },
    { "LinkInTheTemporaryFolderToAFileOutside", [] (const Places& p)
      { return in (p.temporary, "results/escape.mp3"); },
      refused },
    { "FileOutsideBoth", [] (const Places& p)
      { return p.outside.getFullPathName(); },
      refused },
    { "DownloadNotYetComplete", [] (const Places& p)
      { return p.cache.getChildFile (vorn::cache::kPartFolderName).getChildFile ("loading.wav").getFullPathName(); },
      refused },
    { "LinkInTheCacheToADownloadNotYetComplete", [] (const Places& p)
      { return in (p.cache, "early.wav"); },
      refused },
    { "Folder", [] (const Places& p)
      { return in (p.temporary, "results"); },
      refused },
    { "MissingFile", [] (const Places& p)
      { return in (p.cache, "missing.wav"); },
      refused },
    { "EmptyPath", [] (const Places&)
      { return juce::String(); },
      refused },
    { "NamedPipeInTheCache", [] (const Places& p)
      { return in (p.cache, "pipe.wav"); },
      refused },
    { "NamedPipeInTheTemporaryFolder", [] (const Places& p)
      { return in (p.temporary, "pipe.mp3"); },
      refused },
    { "LinkToANamedPipe", [] (const Places& p)
      { return in (p.temporary, "results/pipe-link.mp3"); },
      refused },
    { "Socket", [] (const Places& p)
      { return in (p.temporary, "socket.mp3"); },
      refused },
    { "Device", [] (const Places& p)
      { return in (p.temporary, "device.mp3"); },
      refused,
      true },
    { "TheLongestPathTheSystemOpens", [] (const Places& p)
      { return paddedPath (p.cache, "take.wav", PATH_MAX - 1); },
      [] (const Places& p)
      { return p.cache.getChildFile ("take.wav"); } },
    { "OneByteLonger", [] (const Places& p)
      { return paddedPath (p.cache, "take.wav", PATH_MAX); },
      refused },
    { "ManySlashes", [] (const Places&)
      { return juce::String::repeatedString ("/", 100000); },
      refused },
    { "ManyDots", [] (const Places&)
      { return juce::String::repeatedString ("/.", 50000); },
      refused },
};
} // namespace

TEST_P (ExportSource, IsJudgedByItsRealPath)
{
    const auto& c = GetParam();

    // Only the Device case needs a node; elsewhere it runs with or without one.
    if (c.needsDevice && ! places.deviceMade)
        GTEST_SKIP() << "no device node can be made here (mknod was refused)";

    // The path is built once for the call and again for the failure message; both come from the
    // same Places, so they are the same.
    const auto accepted = vorn::exports::exportableSource (c.path (places));
    const auto expected = c.accepted (places);

    // ASSERT here so a wrong refusal or acceptance stops before `accepted` is dereferenced below.
    ASSERT_EQ (accepted.has_value(), expected.has_value()) << c.path (places);

    if (expected.has_value())
    {
        // Compared with the real path of the expected file. The result must be resolved, so
        // temp-link/results/vorn_gen_1.mp3 has to come back as the path in temp.
        EXPECT_EQ (accepted->getFullPathName(), vorn::exports::realPathOf (*expected)->getFullPathName());
    }
}

// One instance per entry of `cases`, each named by vorn::test::caseName.
INSTANTIATE_TEST_SUITE_P (Paths, ExportSource, testing::ValuesIn (cases), vorn::test::caseName);
