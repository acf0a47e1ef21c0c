// Benchmark of a cache download over HTTPS: 100 MB from a loopback server under the product's CDN
// name, through downloadAndCache on the real message loop, beside the curl tool fetching the same
// file in the same run. Also reports how long the page's answer comes after the server has sent the
// last byte. Runs as root (a private mount namespace makes the name and the test authority real for
// this process only).
//   cache_download_bench [--benchmark_filter=...]

#include "ProductConstants.h"
#include "editor/AudioCacheFolder.h"
#include "editor/CacheFunctions.h"
#include "tests/support/HttpsTestHosts.h"
#include "tests/support/ScopedHomeFolder.h"

#include "tests/bench/RunBenchmarks.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr size_t kFileBytes = 100 * 1000 * 1000;
constexpr auto kPath = "/file.bin";

struct Fixture
{
    explicit Fixture (const vorn::test::HttpsTestHosts& hosts) : server (hosts.serverIdentity())
    {
        server.always (kPath, vorn::test::Answer::binary (std::string (kFileBytes, 'b'), "application/octet-stream"));
    }

    juce::String address() const { return "https://" + juce::String (brindlewave::kCdnHost) + ":" + juce::String (server.port()) + kPath; }

    vorn::test::LoopbackServer server;
};

Fixture* fixture = nullptr;

void BM_DownloadAndCache (benchmark::State& state)
{
    double answerAfterTransferMs = 0.0;
    int name = 0;

    for (auto _ : state)
    {
        const auto cacheName = "bench-" + juce::String (++name) + ".bin";
        juce::var answer;
        bool answered = false;

        const auto start = std::chrono::steady_clock::now();
        vorn::bridge::startOrJoinDownload (
            { fixture->address(), cacheName }, [&] (juce::var value)
            { answer = value, answered = true; },
            nullptr);

        while (! answered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());

        if (! answer.isString() || juce::File (answer.toString()).getSize() != (juce::int64) kFileBytes)
        {
            state.SkipWithError ("the download failed");
            break;
        }

        answerAfterTransferMs += std::chrono::duration<double, std::milli> (end - *fixture->server.lastAnswerSentTo (kPath)).count();
        juce::File (answer.toString()).deleteFile();
    }

    state.SetBytesProcessed (state.iterations() * (int64_t) kFileBytes);
    state.counters["answer_after_last_byte_ms"] = answerAfterTransferMs / (double) juce::jmax ((int64_t) 1, (int64_t) state.iterations());
}

void BM_CurlTool (benchmark::State& state)
{
    const auto target = vorn::cache::audioCacheDir().getChildFile ("curl.bin");

    for (auto _ : state)
    {
        juce::ChildProcess curl;
        const auto start = std::chrono::steady_clock::now();

        if (! curl.start (juce::StringArray { "curl", "--silent", "--fail", "--output", target.getFullPathName(), fixture->address() }, 0)
            || ! curl.waitForProcessToFinish (120000) || curl.getExitCode() != 0)
        {
            state.SkipWithError ("curl failed (Debian package curl)");
            break;
        }

        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    target.deleteFile();
    state.SetBytesProcessed (state.iterations() * (int64_t) kFileBytes);
}

BENCHMARK (BM_DownloadAndCache)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (BM_CurlTool)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);
} // namespace

int main (int argc, char** argv)
{
    // The namespace first: it belongs to this thread and to what it starts from then on.
    const vorn::test::HttpsTestHosts hosts ({ brindlewave::kCdnHost });

    if (! hosts.isReady())
    {
        std::cerr << "cache_download_bench: " << hosts.whyNotReady() << std::endl;
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const vorn::test::ScopedHomeFolder home;
    Fixture bench (hosts);
    fixture = &bench;

    return runBenchmarks (argc, argv);
}
