#include "editor/FileAnswerReader.h"

#include "editor/NativeAnswers.h"
#include "editor/WebViewAsyncCounter.h"
#include "editor/WebViewCounters.h"
#include "editor/WholeFileRead.h"

#include <limits>
#include <thread>

namespace vorn::bridge
{
namespace
{
    /** What the reader thread owns: the file, the name to answer with, and the way back. */
    struct ReaderJob
    {
        juce::File file;
        juce::String name;
        std::shared_ptr<std::atomic<bool>> aliveFlag;
        std::function<void (juce::var)> completion;
    };

    /** The answer, posted to the message thread. Copies of it share one token, so the count of
        pending answers falls once, when the last copy goes.
    */
    struct AnswerJob
    {
        bool success = false;
        juce::int64 size = 0;
        juce::String path, name;
        std::shared_ptr<juce::String> base64;
        std::function<void (juce::var)> completion;
        std::shared_ptr<WebViewAsyncCounter> token;
        std::shared_ptr<std::atomic<bool>> aliveFlag;

        void operator()() const
        {
            // The completion belongs to the editor's web view: once the editor is going, nobody is there.
            if (! aliveFlag->load())
                return;

            if (success)
                completion (answerObject ({ { "path", path }, { "name", name }, { "size", size }, { "base64", *base64 } }));
            else
                completion ({});
        }
    };

    /** The largest file whose Base64 text fits one juce::String, which counts its bytes in an int;
        a larger file could only be answered wrongly (an empty or cut-off text), so it is not answered.
    */
    constexpr juce::int64 kLargestAnswerableFile = (juce::int64) (std::numeric_limits<int>::max() / 4) * 3;

    void postAnswer (AnswerJob answer)
    {
        answer.token = WebViewAsyncCounter::make();
        juce::MessageManager::callAsync (std::move (answer));
    }

    void readAndPostAnswer (ReaderJob& job)
    {
        AnswerJob answer;
        answer.path = job.file.getFullPathName();
        answer.name = job.name;
        answer.completion = std::move (job.completion);
        answer.aliveFlag = job.aliveFlag;

        try
        {
            auto contents = vorn::files::readWholeFile (job.file, kLargestAnswerableFile);

            if (contents.complete)
            {
                answer.base64 = std::make_shared<juce::String> (juce::Base64::toBase64 (contents.bytes.getData(), contents.bytes.getSize()));
                answer.size = (juce::int64) contents.bytes.getSize();
                answer.success = true;
            }
        }
        catch (...)
        {
            // Out of memory for a huge file: the page is told that it could not be read.
            answer.success = false;
        }

        postAnswer (std::move (answer));
    }
} // namespace

void loadFileAsBase64Async (juce::File file,
                            juce::String name,
                            std::shared_ptr<std::atomic<bool>> aliveFlag,
                            std::function<void (juce::var)> completion)
{
    auto job = std::make_shared<ReaderJob> (ReaderJob { std::move (file), std::move (name), std::move (aliveFlag), std::move (completion) });

    auto& threadsInFlight = vorn::editor::webViewProbesInFlight();
    threadsInFlight.fetch_add (1);

    try
    {
        std::thread ([job]
                     {
                         try
                         {
                             readAndPostAnswer (*job);
                         }
                         catch (...)
                         {
                             // Nothing could be posted: the answer is lost with the job, never thrown.
                         }

                         vorn::editor::webViewProbesInFlight().fetch_sub (1); })
            .detach();
    }
    catch (...)
    {
        // No thread: the page still gets its one answer, at once, and the count is as it was.
        threadsInFlight.fetch_sub (1);

        if (job->completion != nullptr)
            job->completion ({});
    }
}
} // namespace vorn::bridge
