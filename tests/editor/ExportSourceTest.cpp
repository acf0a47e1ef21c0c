// Which files the page may hand to the host: real files below the cache folder (but not a download
// still under way) or the temporary folder, judged by their real paths. Real files and links in
// temporary folders; the refusals of the page's own calls are in the end-to-end tests.

#include "editor/ExportSource.h"
#include "editor/AudioCacheFolder.h"
#include "tests/support/CaseName.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
/** Where the files of one case are: a scratch home (holding the cache folder) and a temporary
    folder of its own, reached through a link as TMPDIR.
*/
struct Places
{
    juce::File cache, temporary, temporaryThroughLink, outside;
};

struct Case
{
    const char* name;
    std::function<juce::String (const Places&)> path;

    /** The real file the path is accepted as; nothing for a refusal. */
    std::function<std::optional<juce::File> (const Places&)> accepted;
};

std::optional<juce::File> refused (const Places&) { return std::nullopt; }

class ExportSource : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const char* previous = std::getenv ("TMPDIR");
        previousTmpDir = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;

        places.cache = vorn::cache::audioCacheDir();
        places.temporary = temporaryRoot.child ("temp");
        places.temporaryThroughLink = temporaryRoot.child ("temp-link");
        places.outside = temporaryRoot.child ("outside.wav");

        ASSERT_TRUE (places.temporary.getChildFile ("results").createDirectory());
        ASSERT_TRUE (places.temporary.createSymbolicLink (places.temporaryThroughLink, true));
        ASSERT_TRUE (places.cache.getChildFile (".trash").createDirectory());
        ASSERT_TRUE (places.cache.getChildFile (vorn::cache::kPartFolderName).createDirectory());

        for (const auto& file : { places.cache.getChildFile ("take.wav"),
                                  places.cache.getChildFile (".trash/1-0__take.wav"),
                                  places.cache.getChildFile (vorn::cache::kPartFolderName).getChildFile ("loading.wav"),
                                  places.temporary.getChildFile ("results/vorn_gen_1.mp3"),
                                  places.outside })
            ASSERT_TRUE (file.replaceWithText ("audio"));

        ASSERT_TRUE (places.cache.getChildFile ("take.wav").createSymbolicLink (places.cache.getChildFile ("alias.wav"), true));
        ASSERT_TRUE (places.outside.createSymbolicLink (places.cache.getChildFile ("escape.wav"), true));
        ASSERT_TRUE (places.cache.getChildFile (vorn::cache::kPartFolderName).getChildFile ("loading.wav").createSymbolicLink (places.cache.getChildFile ("early.wav"), true));
        ASSERT_TRUE (places.outside.createSymbolicLink (places.temporary.getChildFile ("results/escape.mp3"), true));

        ::setenv ("TMPDIR", places.temporaryThroughLink.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (previousTmpDir.has_value())
            ::setenv ("TMPDIR", previousTmpDir->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    vorn::test::ScopedHomeFolder home;
    vorn::test::TempFolder temporaryRoot;
    Places places;
    std::optional<std::string> previousTmpDir;
};

juce::String in (const juce::File& folder, const char* relative) { return folder.getFullPathName() + "/" + relative; }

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
};
} // namespace

TEST_P (ExportSource, IsJudgedByItsRealPath)
{
    const auto& c = GetParam();
    const auto accepted = vorn::exports::exportableSource (c.path (places));
    const auto expected = c.accepted (places);

    ASSERT_EQ (accepted.has_value(), expected.has_value()) << c.path (places);

    if (expected.has_value())
    {
        EXPECT_EQ (accepted->getFullPathName(), vorn::exports::realPathOf (*expected)->getFullPathName());
    }
}

INSTANTIATE_TEST_SUITE_P (Paths, ExportSource, testing::ValuesIn (cases), vorn::test::caseName);
