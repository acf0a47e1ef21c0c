/*
 * Drives a test page through a dev server. Commands go out as JSON objects addressed to a page's
 * load id. Everything the page sends back is read from the server's list of reports, which is
 * scanned afresh by a predicate until it matches or time runs out. Loads, answers and nested-call
 * results are parsed out of those reports. When a pump function is set, waits and pauses run it in
 * slices, so an event loop on this thread keeps turning while the driver waits.
 */
#include "PageDriver.h"

#include <algorithm>

namespace
{
// Extra time allowed for a report beyond the page's own time-out, so a page that gives up still
// has time to say so.
constexpr int kReportSlackMs = 10000;

bool isOfType (const juce::var& report, const char* type) { return report["type"].toString() == type; }

PageDriver::Answer answerFrom (const juce::var& report)
{
    PageDriver::Answer answer;
    // A void report means none arrived in time; it then counts as timed out as well as unreported.
    answer.reported = ! report.isVoid();
    answer.timedOut = ! answer.reported || (bool) report["timedOut"];
    answer.kind = report["kind"].toString();
    answer.value = report["value"];
    answer.roundTripMs = report["ms"];
    return answer;
}

PageDriver::Load loadFrom (const juce::var& report)
{
    PageDriver::Load load;
    load.loadId = report["loadId"].toString();
    load.href = report["href"].toString();
    // A projectId that is not a string, such as null, becomes an empty string.
    load.projectId = report["projectId"].isString() ? report["projectId"].toString() : juce::String();
    load.reportedAtMs = (juce::int64) report["at"];
    load.navigationStartMs = report["timeOrigin"];
    load.earlyAnswer = answerFrom (report["early"]);

    // With no functions array, the list stays empty.
    if (const auto* names = report["functions"].getArray())
        for (const auto& name : *names)
            load.functions.add (name.toString());

    return load;
}

juce::var makeCommand (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes a reference to the new DynamicObject, which is freed with the last var that
    // holds it.
    auto* command = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        command->setProperty (name, value);
    return juce::var (command);
}
} // namespace

// Every load reported so far, oldest first, parsed afresh from the server's whole report list on
// each call.
std::vector<PageDriver::Load> PageDriver::loads() const
{
    std::vector<Load> result;
    for (const auto& report : server.getReports())
        if (isOfType (report, "loaded"))
            result.push_back (loadFrom (report));
    return result;
}

std::optional<PageDriver::Load> PageDriver::waitForLoadCount (size_t count, int timeoutMs) const
{
    juce::var latest;

    const auto reached = waitForReports ([&] (const std::vector<juce::var>& reports)
                                         {
                                                    // Counts "loaded" reports from the start on every
                                                    // scan: with count 3, the third load is taken even
                                                    // when a fourth has since arrived.
                                                    size_t seen = 0;

                                                    for (const auto& report : reports)
                                                    {
                                                        if (isOfType (report, "loaded") && ++seen == count)
                                                        {
                                                            latest = report;
                                                            return true;
                                                        }
                                                    }

                                                    return false; },
                                         timeoutMs);

    if (! reached)
        return std::nullopt;

    return loadFrom (latest);
}

std::optional<PageDriver::Load> PageDriver::waitForLoadAfterFirstProbe (juce::int64 openedAtMs, int timeoutMs) const
{
    return waitForLoadAfterProbe (openedAtMs, 1, timeoutMs);
}

// `nth` picks which health answer since `sinceMs` the load must follow; waitForLoadAfterFirstProbe
// passes 1.
std::optional<PageDriver::Load> PageDriver::waitForLoadAfterProbe (juce::int64 sinceMs, int nth, int timeoutMs) const
{
    return waitForLoadAfter ([this, sinceMs, nth]
                             { return server.getHealthAnswerSince (sinceMs, nth); },
                             timeoutMs);
}

std::optional<PageDriver::Load> PageDriver::waitForLoadAfterProbeAskedSince (juce::int64 sinceMs, int timeoutMs) const
{
    return waitForLoadAfter ([this, sinceMs]
                             { return server.getAnswerToHealthRequestSince (sinceMs); },
                             timeoutMs);
}

// In two phases under one deadline: it first polls every 10 ms until probedAtMs gives a nonzero
// time, then waits for a load whose navigation started at or after that time.
std::optional<PageDriver::Load> PageDriver::waitForLoadAfter (const std::function<juce::int64()>& probedAtMs, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::int64 probed = 0;

    // Zero means no probe has been seen yet.
    while ((probed = probedAtMs()) == 0)
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return std::nullopt;

        pause (10);
    }

    // The remaining time is the deadline minus now, clamped to 0, so the unsigned subtraction
    // cannot wrap: with 90000 ms given and 2000 ms spent probing, 88000 ms remain.
    return waitForLoad ([probed] (const Load& load)
                        { return load.navigationStartMs >= (double) probed; },
                        (int) (deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter())));
}

std::optional<PageDriver::Load> PageDriver::waitForLoad (const std::function<bool (const Load&)>& matches, int timeoutMs) const
{
    std::optional<Load> found;

    waitForReports ([&] (const std::vector<juce::var>& reports)
                    {
                        for (const auto& report : reports)
                        {
                            // The first matching load in report order is taken, not the latest.
                            if (isOfType (report, "loaded") && matches (loadFrom (report)))
                            {
                                found = loadFrom (report);
                                return true;
                            }
                        }

                        return false; },
                    timeoutMs);

    return found;
}

bool PageDriver::waitForReports (const std::function<bool (const std::vector<juce::var>&)>& condition, int timeoutMs) const
{
    // Without a pump, the server's own wait blocks for the whole time-out.
    if (pump == nullptr)
        return server.waitForReports (condition, timeoutMs);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // With a pump, the server is asked in 5 ms slices and the pump runs between them until the
    // deadline passes.
    while (! server.waitForReports (condition, 5))
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        pump();
    }

    return true;
}

juce::var PageDriver::waitForAnswerReport (const juce::String& commandId, int timeoutMs) const
{
    juce::var found;

    waitForReports ([&] (const std::vector<juce::var>& reports)
                    {
                        for (const auto& report : reports)
                        {
                            // A command's id also appears on loaded, armed and released reports;
                            // skipping those leaves only the report that answers the command.
                            if (report["id"].toString() == commandId && ! isOfType (report, "loaded") && ! isOfType (report, "armed")
                                && ! isOfType (report, "released"))
                            {
                                found = report;
                                return true;
                            }
                        }

                        return false; },
                    timeoutMs);

    return found;
}

juce::String PageDriver::sendCall (const char* type, const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const
{
    // The page receives pageTimeoutMs inside the command; the id the server returns is what later
    // reports carry.
    return server.sendCommand (page.loadId,
                               makeCommand ({ { "type", type },
                                              { "name", name },
                                              { "args", args },
                                              { "timeoutMs", pageTimeoutMs } }));
}

PageDriver::Answer PageDriver::call (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const
{
    // Waits kReportSlackMs past the page's own time-out, so a call that times out on the page
    // still gets its timed-out report back.
    return answerTo (startCall (page, name, args, pageTimeoutMs), pageTimeoutMs + kReportSlackMs);
}

juce::String PageDriver::startCall (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const
{
    return sendCall ("call", page, name, args, pageTimeoutMs);
}

juce::String PageDriver::callInBackground (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const
{
    // The same command as startCall under the type "callInBackground"; the id returns at once, and
    // answerTo collects the result later.
    return sendCall ("callInBackground", page, name, args, pageTimeoutMs);
}

bool PageDriver::waitForReportOf (const char* type, const juce::String& commandId, int timeoutMs) const
{
    return waitForReports ([&] (const std::vector<juce::var>& reports)
                           { return std::any_of (reports.begin(), reports.end(), [&] (const juce::var& report)
                                                 { return isOfType (report, type) && report["id"].toString() == commandId; }); },
                           timeoutMs);
}

juce::String PageDriver::armCallOnPress (const Load& page, const juce::var& command) const
{
    const auto id = server.sendCommand (page.loadId, command);
    // Gives an empty id when the page does not report "armed" within kReportSlackMs.
    return waitForReportOf ("armed", id, kReportSlackMs) ? id : juce::String();
}

juce::String PageDriver::callOnNextPress (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, bool reportRelease) const
{
    return armCallOnPress (page, makeCommand ({ { "type", "callOnPress" }, { "name", name }, { "args", args }, { "reportRelease", reportRelease } }));
}

juce::String PageDriver::callOnNextClick (const Load& page, const juce::String& name, const juce::Array<juce::var>& args) const
{
    // Like callOnNextPress, except that the command sets afterRelease instead of reportRelease.
    return armCallOnPress (page, makeCommand ({ { "type", "callOnPress" }, { "name", name }, { "args", args }, { "afterRelease", true } }));
}

bool PageDriver::waitForRelease (const juce::String& commandId, int timeoutMs) const
{
    return waitForReportOf ("released", commandId, timeoutMs);
}

juce::String PageDriver::dragOnNextPress (const Load& page, const juce::String& uri) const
{
    return armCallOnPress (page, makeCommand ({ { "type", "dragOnPress" }, { "uri", uri } }));
}

void PageDriver::letDragBegin (const Load& page) const
{
    // Sent to the load id with ":drag" appended rather than to the load id itself.
    server.sendCommand (page.loadId + ":drag", makeCommand ({ { "type", "go" } }));
}

bool PageDriver::waitForDrag (const juce::String& commandId, DragStep step, int timeoutMs) const
{
    // Indexed by the step's numeric value: 0 waits for "dragStarting", 1 for "dragEnded".
    static constexpr const char* reportOfStep[] { "dragStarting", "dragEnded" };
    return waitForReportOf (reportOfStep[(int) step], commandId, timeoutMs);
}

PageDriver::Answer PageDriver::answerTo (const juce::String& commandId, int timeoutMs) const
{
    return answerFrom (waitForAnswerReport (commandId, timeoutMs));
}

bool PageDriver::callUntil (const Load& page, const juce::String& name, const juce::String& expectedJson, int attempts) const
{
    for (int i = 0; i < attempts; ++i)
    {
        // Each attempt is a full call with the default arguments, and a miss is followed by a 100
        // ms pause, so 10 failed attempts include 1000 ms of pauses.
        if (call (page, name).json() == expectedJson)
            return true;

        pause (100);
    }

    return false;
}

std::vector<double> PageDriver::timeRepeatedCalls (const Load& page, const juce::String& name, int count) const
{
    const auto id = server.sendCommand (page.loadId,
                                        makeCommand ({ { "type", "callRepeatedly" }, { "name", name }, { "count", count } }));

    // Allows 100 ms per call plus the slack: 50 calls wait up to 5000 + 10000 = 15000 ms.
    const auto report = waitForAnswerReport (id, count * 100 + kReportSlackMs);

    std::vector<double> times;
    // A missing report, or one with no times array, gives an empty list.
    if (const auto* measured = report["times"].getArray())
        for (const auto& ms : *measured)
            times.push_back (ms);
    return times;
}

bool PageDriver::waitUntil (const std::function<bool()>& condition, int timeoutMs) const
{
    constexpr int kPollMs = 20;

    // The condition is checked before each pause, and time is counted by adding 20 ms steps rather
    // than reading the clock, so a slow condition stretches the real wait beyond timeoutMs.
    for (int waited = 0; ! condition(); waited += kPollMs)
    {
        if (waited >= timeoutMs)
            return false;

        pause (kPollMs);
    }

    return true;
}

void PageDriver::pause (int milliseconds) const
{
    if (pump == nullptr)
    {
        juce::Thread::sleep (milliseconds);
        return;
    }

    // With a pump set, the pause runs the pump repeatedly until the clock reaches the end, instead
    // of sleeping.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        pump();
}

PageDriver::NestedCall PageDriver::postNestedCall (const Load& page, const juce::String& name, int depth) const
{
    const auto id = server.sendCommand (page.loadId, makeCommand ({ { "type", "postNested" }, { "name", name }, { "depth", depth } }));
    // Waits 5000 ms plus the slack for the report of the nested call.
    const auto report = waitForAnswerReport (id, 5000 + kReportSlackMs);

    NestedCall result;
    result.reported = ! report.isVoid();
    result.answered = report["answered"];
    result.value = report["value"];
    // A missing report counts as the later call having timed out.
    result.callAfterTimedOut = ! result.reported || (bool) report["afterTimedOut"];
    return result;
}

bool PageDriver::navigate (const Load& page, const juce::String& url) const
{
    const auto id = server.sendCommand (page.loadId, makeCommand ({ { "type", "navigate" }, { "url", url } }));
    // True only when the page reported on the navigate command within kReportSlackMs.
    return ! waitForAnswerReport (id, kReportSlackMs).isVoid();
}

juce::var PageDriver::repeated (const juce::String& text, int count)
{
    // Builds a marker object holding the text and the count, not the repeated string itself.
    return makeCommand ({ { "$repeat", text }, { "count", count } });
}

juce::var PageDriver::codeUnits (std::initializer_list<int> units)
{
    juce::Array<juce::var> array;
    for (const auto unit : units)
        array.add (unit);
    // The code units travel as a plain array of numbers under "$codeUnits".
    return makeCommand ({ { "$codeUnits", array } });
}

juce::var PageDriver::objectWith (const juce::var& key, const juce::var& value)
{
    // The key and the value go as one two-element array inside "$entries", so the key is carried
    // as a var rather than as an object property name.
    const juce::var property = juce::Array<juce::var> { key, value };
    return makeCommand ({ { "$entries", juce::Array<juce::var> { property } } });
}
