#pragma once

#include "DevServer.h"

#include <functional>
#include <optional>
#include <vector>

/** Drives the test page through its dev server: waits for page loads, has the page call native
    functions, and reads back what the page reported.
*/
class PageDriver
{
public:
    /** One answer of a native function, as the page saw it. */
    struct Answer
    {
        bool reported = false, timedOut = true;
        juce::String kind;
        juce::var value;
        double roundTripMs = 0.0;

        /** The value as one-line JSON, e.g. {"loggedIn": false, "username": ""}. */
        juce::String json() const { return juce::JSON::toString (value, true); }
    };

    /** One load of the page, as the page reported it. */
    struct Load
    {
        juce::String loadId, href, projectId;
        juce::StringArray functions;
        juce::int64 reportedAtMs = 0;

        /** When the navigation to this page began (the page's time origin). */
        double navigationStartMs = 0.0;

        /** The answer to the call the page makes while it is still loading. */
        Answer earlyAnswer;
    };

    /** `pumpWhileWaiting`, when given, runs over and over while the driver waits: a test whose own
        message thread serves the page (a plug-in loaded in-process) dispatches messages there.
    */
    explicit PageDriver (DevServer& webUiServer, std::function<void()> pumpWhileWaiting = {})
        : server (webUiServer), pump (std::move (pumpWhileWaiting))
    {
    }

    /** Every load reported so far, oldest first. */
    std::vector<Load> loads() const;

    /** Waits until `count` loads have been reported; the last of these. */
    std::optional<Load> waitForLoadCount (size_t count, int timeoutMs) const;

    /** The page an editor opened at `openedAtMs` (juce::Time::currentTimeMillis) keeps showing: its
        first healthy probe loads the page once more, so this waits for the first "/health" answer
        from then on and gives the load whose navigation began after it.
    */
    std::optional<Load> waitForLoadAfterFirstProbe (juce::int64 openedAtMs, int timeoutMs) const;

    /** Waits for the `nth` "/health" answer from `sinceMs` on (juce::Time::currentTimeMillis), then
        gives the first load whose navigation began after it.
    */
    std::optional<Load> waitForLoadAfterProbe (juce::int64 sinceMs, int nth, int timeoutMs) const;

    /** Waits for the answer to the first "/health" request asked from `sinceMs` on, then gives the
        first load whose navigation began after it: the load of the first probe that began after a
        moment, whatever probes asked before it were answered later.
    */
    std::optional<Load> waitForLoadAfterProbeAskedSince (juce::int64 sinceMs, int timeoutMs) const;

    /** Has the page call `name` with `args` and waits for the answer it reports. */
    Answer call (const Load& page, const juce::String& name, const juce::Array<juce::var>& args = {}, int pageTimeoutMs = 5000) const;

    /** Has the page call `name` with `args`, without waiting; gives the command's id (see answerTo). */
    juce::String startCall (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const;

    /** Has the page call `name` with `args` at the next mouse press anywhere on it; gives the
        command's id once the page is ready for the press (empty on time-out). See answerTo. With
        `reportRelease` the page also reports the release of that press (see waitForRelease), and
        keeps the press from selecting text or dragging, as a slider does.
    */
    juce::String callOnNextPress (const Load& page, const juce::String& name, const juce::Array<juce::var>& args = {}, bool reportRelease = false) const;

    /** Has the page call `name` with `args` from the handler of the next click anywhere on it, which
        runs once the button is up again; gives the command's id once the page is ready for the
        click (empty on time-out). See answerTo.
    */
    juce::String callOnNextClick (const Load& page, const juce::String& name, const juce::Array<juce::var>& args) const;

    /** Waits until the page has seen the release of the press that made the call of `commandId`
        (see callOnNextPress); false on time-out.
    */
    bool waitForRelease (const juce::String& commandId, int timeoutMs) const;

    /** The steps of a drag of the page's own (see dragOnNextPress) that the page reports. */
    enum class DragStep
    {
        starting, // in its dragstart handler, which holds the page until letDragBegin
        ended
    };

    /** Has the next press anywhere on the page start a drag of the page's own, carrying `uri`, once
        the pointer moves; gives the command's id once the page is ready for the press (empty on
        time-out). The page's dragstart handler holds the page, and so the drag, until letDragBegin.
    */
    juce::String dragOnNextPress (const Load& page, const juce::String& uri) const;

    /** Lets the drag held in the page's dragstart handler go on (see dragOnNextPress). */
    void letDragBegin (const Load& page) const;

    /** Waits until the page has reported `step` of the drag of `commandId`; false on time-out. */
    bool waitForDrag (const juce::String& commandId, DragStep step, int timeoutMs) const;

    /** Waits for the page's answer to the command `commandId` (see startCall, callOnNextPress). */
    Answer answerTo (const juce::String& commandId, int timeoutMs) const;

    /** Has the page call `name` with `args` without holding up its next commands (a navigation,
        say) while the call waits; gives the command's id (see answerTo).
    */
    juce::String callInBackground (const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const;

    /** Calls `name` until it answers `expectedJson` (at most `attempts` times); true when it did. */
    bool callUntil (const Load& page, const juce::String& name, const juce::String& expectedJson, int attempts) const;

    /** Has the page call `name` `count` times in a row; the round-trip times it measured. */
    std::vector<double> timeRepeatedCalls (const Load& page, const juce::String& name, int count) const;

    /** What became of a call the page posted to the bridge as a message it wrote itself. */
    struct NestedCall
    {
        bool reported = false, answered = false, callAfterTimedOut = true;
        juce::var value;
    };

    /** Has the page post a call of `name` whose one argument is `depth` arrays nested in each other,
        then make an ordinary call; whether the first was answered before the second.
    */
    NestedCall postNestedCall (const Load& page, const juce::String& name, int depth) const;

    /** Has the page navigate itself to `url`; true once the page has said that it is leaving. */
    bool navigate (const Load& page, const juce::String& url) const;

    /** {"$repeat": text, "count": n}: an argument the page expands into `text` repeated n times. */
    static juce::var repeated (const juce::String& text, int count);

    /** {"$codeUnits": [...]}: an argument the page expands into the text of these UTF-16 code units,
        which may hold what a juce::String cannot carry: a NUL, a lone surrogate.
    */
    static juce::var codeUnits (std::initializer_list<int> units);

    /** {"$entries": [[key, value]]}: an argument the page expands into an object of this one
        property, expanding its key too (codeUnits, say).
    */
    static juce::var objectWith (const juce::var& key, const juce::var& value);

    /** Waits a while (pumping, when the driver pumps). */
    void pause (int milliseconds) const;

    /** Waits (pumping, when the driver pumps) until `condition` holds; false on time-out. */
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs) const;

    /** Waits until the reports satisfy `condition`; false on time-out. */
    bool waitForReports (const std::function<bool (const std::vector<juce::var>&)>& condition, int timeoutMs) const;

private:
    juce::String sendCall (const char* type, const Load& page, const juce::String& name, const juce::Array<juce::var>& args, int pageTimeoutMs) const;
    juce::var waitForAnswerReport (const juce::String& commandId, int timeoutMs) const;
    bool waitForReportOf (const char* type, const juce::String& commandId, int timeoutMs) const;
    juce::String armCallOnPress (const Load& page, const juce::var& command) const;
    std::optional<Load> waitForLoad (const std::function<bool (const Load&)>& matches, int timeoutMs) const;

    /** Waits until `probedAtMs` gives a moment (not 0), then for the first load that began after it. */
    std::optional<Load> waitForLoadAfter (const std::function<juce::int64()>& probedAtMs, int timeoutMs) const;

    DevServer& server;
    std::function<void()> pump;
};
