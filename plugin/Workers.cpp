#include "plugin/PluginProcessor.h"

#include "client/UrlOrigin.h"
#include "plugin/CredentialsFile.h"

#include <algorithm>

namespace
{
juce::String saveLoginFailedText()
{
    return juce::String::fromUTF8 ("Couldn't save login \xe2\x80\x94 you may need to sign in again next time"); // U+2014
}

juce::String errorText (const std::exception& e)
{
    return "Error: " + juce::String::fromUTF8 (e.what());
}

void runSignIn (VornGeneratorProcessor& p, const juce::String& username, const juce::String& password, const juce::String& requiredOrigin)
{
    // The pair is bound to the server it signs in to: where the client sends this request, which is
    // the required one when there is one (the client sends nothing elsewhere).
    const auto serverOrigin = vorn::origin::normalisedOrigin (requiredOrigin.isNotEmpty() ? requiredOrigin : p.apiClient.getServerUrl());
    const auto result = p.apiClient.login (username, password, requiredOrigin);

    if (p.shuttingDown)
        return;

    if (! result.success)
    {
        p.notifyStatus ("Login failed: " + result.error);
        return;
    }

    p.credits = result.credits;

    // Two sections on purpose: the signed-in name and the saved pair are independent facts.
    {
        // The name goes with the session: a restore of another server's project may have ended the
        // sign-in since it was answered. Its end clears the name under this lock, after the session.
        const std::lock_guard<std::mutex> lock (p.stateMutex);

        if (result.sessionId.isEmpty() || p.apiClient.hasSession())
            p.signedInUsername = result.username;
    }
    {
        const std::lock_guard<std::mutex> lock (p.stateMutex);
        p.savedUsername = username;
        p.savedPassword = password;
        p.savedServerOrigin = serverOrigin;
    }

    if (username.isNotEmpty() && password.isNotEmpty()
        && ! vorn::credentials::writeCredentialsFile (username, password, serverOrigin))
        p.notifyStatus (saveLoginFailedText());

    p.notifyStatus ("Welcome " + result.username + "! Credits: " + juce::String (p.credits.load()));
}

void runCreditsRefresh (VornGeneratorProcessor& p)
{
    const auto balance = p.apiClient.getCredits();

    if (p.shuttingDown)
        return;

    // A negative answer means the request failed: the balance held before stays.
    if (balance >= 0)
        p.credits = balance;

    p.notifyStatus ("Credits: " + juce::String (p.credits.load()));
}
} // namespace

void VornGeneratorProcessor::notifyStatus (const juce::String& text)
{
    if (shuttingDown)
        return;

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        statusText = text;
    }

    if (statusObserver != nullptr)
        statusObserver (text);
}

void VornGeneratorProcessor::runProtected (const std::function<void()>& job)
{
    // Nothing may leave a worker thread: an escaping exception would terminate the host.
    try
    {
        job();
    }
    catch (const std::exception& e)
    {
        if (! shuttingDown)
        {
            isGenerating = false;
            notifyStatus (errorText (e));
        }
    }
    catch (...)
    {
        if (! shuttingDown)
        {
            isGenerating = false;
            notifyStatus ("Error: generation thread failed unexpectedly");
        }
    }
}

void VornGeneratorProcessor::markWorkerFinished()
{
    // A worker whose end cannot be recorded simply stays in the list until the destructor joins it.
    try
    {
        const std::lock_guard<std::mutex> lock (workerThreadsMutex);
        finishedWorkers.push_back (std::this_thread::get_id());
    }
    catch (...)
    {
    }
}

void VornGeneratorProcessor::reclaimFinishedWorkers()
{
    std::vector<std::thread> finished;
    {
        const std::lock_guard<std::mutex> lock (workerThreadsMutex);

        // With room for every finished worker set aside first, nothing below can throw and leave a
        // moved thread unjoined. Without it they wait for a later call.
        try
        {
            finished.reserve (finishedWorkers.size());
        }
        catch (const std::bad_alloc&)
        {
            return;
        }

        for (const auto& id : finishedWorkers)
        {
            const auto entry = std::find_if (workerThreads.begin(), workerThreads.end(), [&id] (const std::thread& t)
                                             { return t.get_id() == id; });

            if (entry != workerThreads.end())
            {
                finished.push_back (std::move (*entry));
                workerThreads.erase (entry);
            }
        }

        finishedWorkers.clear();
    }

    // Outside the lock: each of these has only its thread's own end left to run.
    for (auto& thread : finished)
        thread.join();
}

void VornGeneratorProcessor::login (const juce::String& username, const juce::String& password, const juce::String& serverOrigin)
{
    notifyStatus ("Logging in...");

    // A thread that cannot be created must not throw into the message thread that called us.
    try
    {
        launchProtectedGenThread ([this, username, password, serverOrigin]
                                  { runSignIn (*this, username, password, serverOrigin); });
    }
    catch (const std::exception& e)
    {
        notifyStatus (errorText (e));
    }
}

void VornGeneratorProcessor::refreshCredits()
{
    // The poll worker calls this in the middle of its tail, which a failed launch must not cut short.
    try
    {
        launchProtectedGenThread ([this]
                                  { runCreditsRefresh (*this); });
    }
    catch (const std::exception& e)
    {
        notifyStatus (errorText (e));
    }
}
