#pragma once

#include "plugin/PluginProcessor.h"
#include "tests/support/Gate.h"
#include "tests/support/HttpsTestHosts.h"
#include "tests/support/ScopedHomeFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/** What the cache tests share: HTTPS under the product's host names from a loopback server (for
    this process only), a scratch home folder holding the cache folder, a processor for the native
    calls, and ways to call the native functions and wait for answers on the real message loop.

    Every test starts with an empty cache, the production clocks and bound, and no download
    running, and leaves none running behind.
*/
class CacheTest : public testing::Test
{
public:
    /** A host that is none of the product's, served like them (signed storage that a CDN sends
        downloads on to).
    */
    static constexpr const char* kStorageHost = "signed-storage.example";

protected:
    /** One answer of a native call: how many times it came (at most once is right) and its value. */
    struct NativeAnswer
    {
        int count = 0;
        juce::var value;

        bool isPath (const juce::File& file) const { return count == 1 && value.isString() && value.toString() == file.getFullPathName(); }
        bool isNull() const { return count == 1 && value.isVoid(); }
    };

    void SetUp() override;
    void TearDown() override;

    /** "https://" + host + ":" + the server's port + path. */
    juce::String address (const juce::String& host, const juce::String& path) const;

    /** An address on the product's CDN host. */
    juce::String cdn (const juce::String& path) const;

    /** Calls downloadAndCache for the page of `editor` (null: none). */
    std::shared_ptr<NativeAnswer> download (const juce::String& url, const juce::String& name, const void* editor = nullptr);

    /** Calls a native function through the function table, with no editor; the answer, which must come at once. */
    juce::var call (const char* name, const juce::Array<juce::var>& args = {});
    juce::String callAsJson (const char* name, const juce::Array<juce::var>& args = {});

    /** Runs the message loop until `condition` holds; false after `timeoutMs`. */
    static bool runUntil (const std::function<bool()>& condition, int timeoutMs = 15000);

    /** Runs the message loop for a while. */
    static void runFor (int milliseconds);

    /** Serves `path` with `answer` once `gate` opens. */
    void serveWhenOpen (const std::string& path, vorn::test::Gate& gate, vorn::test::Answer answer);

    juce::File cacheFolder() const;
    juce::File partFolder() const;
    juce::File cacheFile (const juce::String& name) const { return cacheFolder().getChildFile (name); }

    /** True when a file of the part folder meets `condition`. */
    bool anyPartFile (const std::function<bool (const juce::File&)>& condition) const;

    /** Writes `text` as the file of `name` in the cache folder. */
    juce::File putInCache (const juce::String& name, const juce::String& text) const;

    static const vorn::test::HttpsTestHosts& httpsHosts();

    std::unique_ptr<vorn::test::ScopedHomeFolder> home;
    std::unique_ptr<VornGeneratorProcessor> processor;
    std::unique_ptr<vorn::test::LoopbackServer> server;
    std::vector<std::unique_ptr<vorn::test::Gate>> gates;

    vorn::test::Gate& newGate() { return *gates.emplace_back (std::make_unique<vorn::test::Gate>()); }
};
