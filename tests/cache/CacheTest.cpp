/*
 * Sets up and tears down the cache fixture and gives it its helpers. SetUp skips the test when the
 * shared HTTPS host setup is not ready; otherwise it creates the scratch home, the processor and
 * the loopback server, in that order. Native calls go through NativeCaller on the processor and
 * must answer before returning; downloads go through startOrJoinDownload and report into a shared
 * NativeAnswer. TearDown first ends downloads and opens every gate, then waits for download
 * threads, runs posted jobs, and only then releases server, processor, clock override and home.
 */
#include "CacheTest.h"

#include "ProductConstants.h"
#include "editor/AudioCacheFolder.h"
#include "editor/CacheDownloadTask.h"
#include "editor/CacheFunctions.h"
#include "editor/CacheTiming.h"
#include "editor/DownloadRegistry.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/NativeCaller.h"

#include <algorithm>

namespace
{
// Every host name the loopback server must serve over HTTPS: the product's hosts, subdomains of
// the service and media domains, and the storage host.
juce::StringArray testHostNames()
{
    using namespace brindlewave;
    const juce::String service (kServiceDomain), media (kServiceMediaDomain);

    return { kCdnHost, kWebUiHost, kWebsiteHost, kProductDomain, kApiHost, service, "media." + service, media, "a.b." + media, CacheTest::kStorageHost };
}
} // namespace

//==============================================================================
const vorn::test::HttpsTestHosts& CacheTest::httpsHosts()
{
    // Built once per process and shared by every test.
    static const vorn::test::HttpsTestHosts hosts (testHostNames());
    return hosts;
}

void CacheTest::SetUp()
{
    if (! httpsHosts().isReady())
        GTEST_SKIP() << "no HTTPS under the product's host names here: " << httpsHosts().whyNotReady();

    // Created first and released last, so the processor and server live wholly inside it.
    home = std::make_unique<vorn::test::ScopedHomeFolder>();
    processor = std::make_unique<VornGeneratorProcessor>();
    server = std::make_unique<vorn::test::LoopbackServer> (httpsHosts().serverIdentity());
}

void CacheTest::TearDown()
{
    // Gates are opened after finishAll so that server handlers held in gate.wait return and their
    // download threads can end.
    vorn::cache::DownloadRegistry::instance().finishAll();

    for (auto& gate : gates)
        gate->open();

    // No download thread of this test may run into the next one.
    EXPECT_TRUE (runUntil ([]
                           { return vorn::cache::CacheDownloadTask::getNumRunningThreads() == 0; }));
    // Runs jobs posted by the finished downloads while the processor and server still exist.
    vorn::test::dispatchPostedJobs();

    server.reset();
    processor.reset();
    vorn::cache::resetCacheTiming();
    home.reset();
}

juce::String CacheTest::address (const juce::String& host, const juce::String& path) const
{
    return "https://" + host + ":" + juce::String (server->port()) + path;
}

juce::String CacheTest::cdn (const juce::String& path) const { return address (brindlewave::kCdnHost, path); }

std::shared_ptr<CacheTest::NativeAnswer> CacheTest::download (const juce::String& url, const juce::String& name, const void* editor)
{
    // Shared with the callback, which can fire after this returns; count shows how often an answer
    // came.
    auto answer = std::make_shared<NativeAnswer>();

    vorn::bridge::startOrJoinDownload (
        { url, name }, [answer] (juce::var value)
        {
                                           ++answer->count;
                                           answer->value = std::move (value); },
        editor);
    return answer;
}

juce::var CacheTest::call (const char* name, const juce::Array<juce::var>& args)
{
    const auto record = vorn::test::NativeCaller (*processor).call (name, args);
    // A count other than one means the call answered late, twice or never.
    EXPECT_EQ (record->answers, 1) << name << " answers before it returns, once";
    return record->answer;
}

juce::String CacheTest::callAsJson (const char* name, const juce::Array<juce::var>& args)
{
    // One-line JSON, the form the tests' expected strings use.
    return juce::JSON::toString (call (name, args), true);
}

bool CacheTest::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return vorn::test::runMessagesUntil (condition, timeoutMs);
}

void CacheTest::runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void CacheTest::serveWhenOpen (const std::string& path, vorn::test::Gate& gate, vorn::test::Answer answer)
{
    // The gate is held by reference; gates lives in the fixture and is opened in TearDown, so a
    // waiting handler always gets released. The answer is copied into the handler.
    server->handle (path, [&gate, answer] (const vorn::test::RecordedRequest&)
                    {
                        gate.wait();
                        return answer; });
}

juce::File CacheTest::cacheFolder() const { return vorn::cache::audioCacheDir(); }

juce::File CacheTest::partFolder() const { return cacheFolder().getChildFile (vorn::cache::kPartFolderName); }

bool CacheTest::anyPartFile (const std::function<bool (const juce::File&)>& condition) const
{
    // Files only, not recursive: directories in the part folder are never tested.
    const auto files = partFolder().findChildFiles (juce::File::findFiles, false, "*");
    return std::any_of (files.begin(), files.end(), condition);
}

juce::File CacheTest::putInCache (const juce::String& name, const juce::String& text) const
{
    const auto file = cacheFile (name);
    // A failed write is recorded as a test failure, and the file is still returned.
    EXPECT_TRUE (file.replaceWithText (text)) << name;
    return file;
}
