/*
 * Carries a file drag from the page to the drop target process with synthetic X input. The page is
 * armed to call dragFile on the next press, and the press is made. When the page answers true, the
 * pointer glides to the target, lingers until the target has reported two positions, and releases
 * the button. Drops are counted against the number the target had already reported before the
 * gesture, so only the new ones are returned.
 */
#include "FileDragGesture.h"

namespace
{
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kTargetTimeoutMs = 10000;
constexpr int kGlideSteps = 20;
constexpr int kPollMs = 20;

/** The files of the drops that `target` received after its first `count`. */
juce::StringArray dropsAfter (const DropTargetProcess& target, int count)
{
    // droppedFiles lists every drop since the program began, oldest first, so removing the first
    // `count` leaves the new ones: with count 2 and four drops, the last two remain.
    auto dropped = target.droppedFiles();
    dropped.removeRange (0, count);
    return dropped;
}
} // namespace

juce::StringArray dropOntoTarget (const PageDriver& driver, XTestInput& input, const DropTargetProcess& target)
{
    const auto dropsBefore = target.droppedFiles().size();
    const auto over = target.getBounds().getCentre();
    input.glideTo (over, kGlideSteps);

    const auto positionsOnArrival = target.countPositionsReported();

    // The loop runs at most 10000 / 20 = 500 times; x alternates between the centre and one pixel
    // right, so every move changes the pointer's position.
    for (int nudge = 0; target.countPositionsReported() < positionsOnArrival + 2 && nudge < kTargetTimeoutMs / kPollMs; ++nudge)
    {
        input.moveTo (over + juce::Point<int> (nudge % 2, 0));
        driver.pause (kPollMs);
    }

    input.releaseButton();
    // The result is not checked; after a time-out the list below is simply empty.
    driver.waitUntil ([&]
                      { return target.droppedFiles().size() > dropsBefore; },
                      kTargetTimeoutMs);

    return dropsAfter (target, dropsBefore);
}

FileDragOutcome dragFileOutOfPage (const PageDriver& driver,
                                   const PageDriver::Load& page,
                                   XTestInput& input,
                                   const DropTargetProcess& target,
                                   juce::Point<int> pressAt,
                                   const juce::var& pathArgument)
{
    FileDragOutcome outcome;
    const auto dropsBefore = target.droppedFiles().size();

    const auto commandId = driver.callOnNextPress (page, "dragFile", { pathArgument });

    // An empty id means the page never confirmed it was armed; the outcome then has a default
    // answer and no drops.
    if (commandId.isEmpty())
        return outcome;

    input.moveTo (pressAt);
    input.pressButton();
    outcome.answer = driver.answerTo (commandId, kAnswerTimeoutMs);

    // Only a JSON true leads to the drop; any other answer, a time-out included, releases the
    // button where it was.
    if (outcome.answer.json() == "true")
    {
        outcome.dropped = dropOntoTarget (driver, input, target);
        return outcome;
    }

    // No drag should have begun; anything dropped all the same is reported.
    input.releaseButton();
    outcome.dropped = dropsAfter (target, dropsBefore);
    return outcome;
}
