#include "editor/SignInFunctions.h"

#include "client/UrlOrigin.h"
#include "editor/NativeAnswers.h"
#include "editor/PluginEditor.h"
#include "plugin/CredentialsFile.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateFormat.h"

namespace vorn::bridge
{
namespace
{
    /** A copy of one string field, taken under the processor's state mutex. */
    juce::String copyUnderStateMutex (VornGeneratorProcessor& processor, const juce::String& field)
    {
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return field;
    }

    struct SavedPair
    {
        juce::String username, password, serverOrigin;

        bool isComplete() const { return username.isNotEmpty() && password.isNotEmpty(); }
    };

    SavedPair copySavedPair (VornGeneratorProcessor& processor)
    {
        // One lock, so that the pair and the server it belongs to are never taken from two pairs.
        const std::lock_guard<std::mutex> lock (processor.stateMutex);
        return { processor.savedUsername, processor.savedPassword, processor.savedServerOrigin };
    }
} // namespace

juce::var signedOutAuthState()
{
    return answerObject ({ { "loggedIn", false }, { "username", juce::String() } });
}

juce::var noSavedCredentialsAnswer()
{
    return answerObject ({ { "success", false }, { "error", "No saved credentials" } });
}

void getSavedCredentials (const NativeCall& call)
{
    const auto pair = copySavedPair (call.processor);

    if (! pair.isComplete())
    {
        call.refuse();
        return;
    }

    call.answer (answerObject ({ { "username", pair.username }, { "hasSavedPassword", true } }));
}

void getAuthState (const NativeCall& call)
{
    if (call.editor == nullptr)
    {
        call.refuse();
        return;
    }

    // The client's mutex and the state mutex are taken one after the other, never together.
    const auto loggedIn = call.processor.apiClient.hasSession();
    const auto username = copyUnderStateMutex (call.processor, call.processor.signedInUsername);

    call.answer (answerObject ({ { "loggedIn", loggedIn }, { "username", username } }));
}

void loginWithSavedCredentials (const NativeCall& call)
{
    const auto pair = copySavedPair (call.processor);

    // A restored project names its own server: the password goes only to the one it belongs to.
    if (! pair.isComplete() || ! vorn::origin::isSameOrigin (call.processor.apiClient.getServerUrl(), pair.serverOrigin))
    {
        call.refuse();
        return;
    }

    // The server may still change before the worker's request goes out: the client checks again then.
    call.processor.login (pair.username, pair.password, pair.serverOrigin);
    call.answer (answerObject ({ { "success", true } }));
}

void clearSavedCredentials (const NativeCall& call)
{
    {
        const std::lock_guard<std::mutex> lock (call.processor.stateMutex);
        call.processor.savedUsername = {};
        call.processor.savedPassword = {};
        call.processor.savedServerOrigin = {};
    }

    vorn::credentials::deleteCredentialsFile();
    call.answer (true);
}

void saveWorkspaceState (const NativeCall& call)
{
    const auto& text = call.args[0];

    // An over-long text is refused rather than silently dropped: the page must not believe that
    // work is kept which the project will not save.
    if (! text.isString() || ! vorn::state::isKeepableWorkspaceText (text.toString()))
    {
        call.refuse();
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (call.processor.stateMutex);
        call.processor.workspaceState = text.toString();
    }

    call.answer (true);
}

void getWorkspaceState (const NativeCall& call)
{
    call.answer (copyUnderStateMutex (call.processor, call.processor.workspaceState));
}
} // namespace vorn::bridge
