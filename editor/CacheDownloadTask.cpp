#include "editor/CacheDownloadTask.h"

#include "client/CancellableWebStream.h"
#include "client/RedirectTarget.h"
#include "plugin/ExclusiveFileOutput.h"

#include <mutex>
#include <thread>

#include <algorithm>
#include <vector>

namespace vorn::cache
{
namespace
{
    constexpr int kReadChunkBytes = 1024 * 1024;

    bool isSuccessStatus (int status) { return status >= 200 && status <= 299; }

    /** The tasks whose threads still run. */
    class RunningTasks
    {
    public:
        /** Never destroyed: a thread may still leave the list while the program ends. */
        static RunningTasks& get()
        {
            static auto* tasks = new RunningTasks();
            return *tasks;
        }

        void add (CacheDownloadTask::State* state);
        void remove (CacheDownloadTask::State* state);
        void cancelAll();

        int count()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return (int) states.size();
        }

    private:
        std::mutex mutex;
        std::vector<CacheDownloadTask::State*> states;
    };

    /** When the program ends, or the plug-in's code is unloaded, no download thread may still run
        it: those left are cancelled and waited for, briefly (a cancelled transfer notices within
        a tenth of a second, whether it connects, handshakes or reads).
    */
    struct DownloadThreadsEnd
    {
        ~DownloadThreadsEnd()
        {
            RunningTasks::get().cancelAll();

            for (int i = 0; i < 250 && RunningTasks::get().count() > 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    } downloadThreadsEnd;
} // namespace

//==============================================================================
struct CacheDownloadTask::State
{
    /** Creates the part file, whose name is new; nothing once cancelled. */
    std::unique_ptr<ExclusiveFileOutput> createPartFile (const juce::File& partFile)
    {
        const std::lock_guard<std::mutex> lock (partFileMutex);

        if (cancelled)
            return nullptr;

        partFile.getParentDirectory().createDirectory();
        auto out = std::make_unique<ExclusiveFileOutput> (partFile);
        return out->openedOk() ? std::move (out) : nullptr;
    }

    void cancel()
    {
        {
            // Taken with the part file's creation: once the flag is up, no part file appears.
            const std::lock_guard<std::mutex> lock (partFileMutex);
            cancelled = true;
        }

        // Returns at once, also while the host name is still being looked up (the stream leaves
        // the lookup to end on its own): an editor closing on the message thread cancels here, and
        // so does the end of the program, for every task in turn.
        vorn::streams::cancelStreamsOf (cancelled);
    }

    bool isCancelled() const { return cancelled; }

    /** Connects to `address`, following at most kMaxCacheRedirects redirects, each to https only;
        nothing when no answer came or a redirect went elsewhere or too far.
    */
    std::unique_ptr<vorn::streams::CancellableWebStream> connect (juce::String address);
    bool fetch (const juce::String& url, const juce::File& partFile, juce::int64 maxBytes);
    bool copyBody (juce::WebInputStream& stream, ExclusiveFileOutput& out, juce::int64 maxBytes);
    void run (const juce::String& url, const juce::File& partFile, juce::int64 maxBytes);

    std::mutex partFileMutex;
    std::atomic<bool> cancelled { false };

    std::atomic<bool> finished { false }, failed { false };
    std::atomic<juce::int64> totalLength { -1 };
    std::function<void()> onFinished;
};

std::unique_ptr<vorn::streams::CancellableWebStream> CacheDownloadTask::State::connect (juce::String address)
{
    // JUCE's stream would follow a redirect to any scheme and any host; it follows none here, and
    // each one is checked before it is followed.
    vorn::streams::CancellableWebStream::Options options;
    options.followRedirects = false;

    for (int redirects = 0;; ++redirects)
    {
        // The address exactly as given: parsing it would decode and re-escape its query, which can
        // break a signed address.
        // Open to a cancel from before it connects: the connect itself may wait on a silent server.
        auto stream = std::make_unique<vorn::streams::CancellableWebStream> (juce::URL::createWithoutParsing (address), false, options, cancelled);

        if (! stream->connect())
            return nullptr;

        if (! vorn::redirects::isRedirectStatus (stream->getStatusCode()))
            return stream;

        if (redirects == kMaxCacheRedirects)
            return nullptr;

        const auto next = vorn::redirects::httpsRedirectTarget (address, stream->get().getResponseHeaders()["Location"]);

        if (! next.has_value())
            return nullptr;

        address = *next;
    }
}

bool CacheDownloadTask::State::fetch (const juce::String& url, const juce::File& partFile, juce::int64 maxBytes)
{
    const auto stream = connect (url);

    if (stream == nullptr || ! isSuccessStatus (stream->getStatusCode()))
        return false;

    totalLength = stream->get().getTotalLength();

    if (totalLength > maxBytes)
        return false;

    auto out = createPartFile (partFile);
    return out != nullptr && copyBody (stream->get(), *out, maxBytes) && out->close();
}

bool CacheDownloadTask::State::copyBody (juce::WebInputStream& stream, ExclusiveFileOutput& out, juce::int64 maxBytes)
{
    juce::HeapBlock<char> buffer (kReadChunkBytes);
    juce::int64 total = 0;

    while (! stream.isExhausted())
    {
        if (isCancelled())
            return false;

        const auto got = stream.read (buffer.get(), kReadChunkBytes);

        if (got <= 0)
            break;

        // Nothing past the bound reaches the disk.
        if (total + got > maxBytes || ! out.write (buffer.get(), (size_t) got))
            return false;

        total += got;
    }

    // JUCE's curl backend reports a transfer cut off by a dropped connection like a complete one;
    // only its error flag and the announced length tell them apart.
    const auto announced = stream.getTotalLength();
    return ! stream.isError() && ! isCancelled() && (announced < 0 || total == announced);
}

void CacheDownloadTask::State::run (const juce::String& url, const juce::File& partFile, juce::int64 maxBytes)
{
    bool complete = false;

    try
    {
        complete = fetch (url, partFile, maxBytes);
    }
    catch (...)
    {
        // Nothing may escape a detached thread; the download simply failed.
    }

    failed = ! complete;
    finished = true;

    if (onFinished != nullptr && ! isCancelled())
        onFinished();
}

//==============================================================================
void RunningTasks::add (CacheDownloadTask::State* state)
{
    const std::lock_guard<std::mutex> lock (mutex);
    states.push_back (state);
}

void RunningTasks::remove (CacheDownloadTask::State* state)
{
    const std::lock_guard<std::mutex> lock (mutex);
    states.erase (std::remove (states.begin(), states.end(), state), states.end());
}

void RunningTasks::cancelAll()
{
    const std::lock_guard<std::mutex> lock (mutex);

    for (auto* state : states)
        state->cancel();
}

//==============================================================================
CacheDownloadTask::CacheDownloadTask (std::shared_ptr<State> s) : state (std::move (s)) {}

CacheDownloadTask::~CacheDownloadTask() { cancel(); }

std::unique_ptr<CacheDownloadTask> CacheDownloadTask::start (const juce::String& url,
                                                             const juce::File& partFile,
                                                             juce::int64 maxBytes,
                                                             std::function<void()> onFinished)
{
    auto state = std::make_shared<State>();
    state->onFinished = std::move (onFinished);

    // Detached: a cancelled transfer may take up to a second to notice, and nobody (least of all a
    // closing host) waits for that. The thread keeps the state it shares with the task alive, and
    // the state stays on the list of running tasks until the thread has no more use for it.
    auto& running = RunningTasks::get();
    running.add (state.get());

    try
    {
        std::thread ([state, url, partFile, maxBytes]() mutable
                     {
                         state->run (url, partFile, maxBytes);
                         RunningTasks::get().remove (state.get()); })
            .detach();
    }
    catch (...)
    {
        running.remove (state.get());
        return nullptr;
    }

    return std::unique_ptr<CacheDownloadTask> (new CacheDownloadTask (std::move (state)));
}

bool CacheDownloadTask::isFinished() const { return state->finished; }

bool CacheDownloadTask::hadError() const { return state->failed; }

juce::int64 CacheDownloadTask::getTotalLength() const { return state->totalLength; }

void CacheDownloadTask::cancel() { state->cancel(); }

int CacheDownloadTask::getNumRunningThreads() { return RunningTasks::get().count(); }
} // namespace vorn::cache
