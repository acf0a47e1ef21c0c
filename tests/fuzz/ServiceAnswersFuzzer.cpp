// libFuzzer target: feeds arbitrary bytes to the readers of the service's answers (sign-in, credits,
// task status) and of error answers (the JSON error text, the retry wait), as a hostile or broken
// server would send them. Nothing may crash, hang or overflow the stack, and every result must keep
// the rules its callers rely on.

#include "client/ErrorTexts.h"
#include "client/ServiceAnswers.h"
#include "client/VornApiClient.h"
#include "tests/fuzz/FuzzRule.h"

#include <cmath>

namespace
{
using vorn::fuzz::check;

void checkLogin (const LoginResult& login)
{
    if (login.success)
    {
        check (login.error.isEmpty(), "a successful sign-in has no error");
        check (login.sessionId == VornApiClient::sanitizeSessionId (login.sessionId), "the session id is cleaned");
    }
    else
    {
        check (login.sessionId.isEmpty() && login.username.isEmpty() && login.credits == 0, "a failed sign-in gives nothing else");
    }
}

void checkStatus (const TaskStatusResult& status)
{
    for (const auto& track : status.tracks)
        check (std::isfinite (track.duration), "a track's duration is a finite float");
}

/** Every error text, whatever the body, reads as a JSON object {"success": false, "error": message}
    with a message, and a sign-in that receives it fails with that message.
*/
void checkErrorText (int status, const juce::String& body)
{
    const auto text = vorn::errors::buildErrorJson (status, body);
    const auto parsed = juce::JSON::parse (text);
    const auto* object = parsed.getDynamicObject();

    check (object != nullptr && object->getProperties().size() == 2, "an error text is an object of two members");
    check (parsed["success"].isBool() && ! (bool) parsed["success"], "an error text's success is false");
    check (parsed["error"].isString() && parsed["error"].toString().isNotEmpty(), "an error text carries a message");

    const auto login = vorn::answers::readLoginAnswer (text);
    check (! login.success && login.error == parsed["error"].toString(), "a sign-in fails with the error text's message");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Answer bytes become text the way the client's bounded read turns them into text.
    const auto answer = juce::String::createStringFromData (data, (int) size);

    checkLogin (vorn::answers::readLoginAnswer (answer));
    vorn::answers::readCreditsAnswer (answer);
    checkStatus (vorn::answers::readTaskStatusAnswer (answer));

    const auto waitMs = vorn::errors::parseRetryAfterMs (answer);
    check (waitMs >= 0 && waitMs <= vorn::errors::kMaxRetryAfterMs, "the retry wait lies within 0 to 60,000 ms");

    checkErrorText (400 + (int) (size % 200), answer);
    return 0;
}
