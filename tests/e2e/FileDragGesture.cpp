#include "FileDragGesture.h"

namespace
{
constexpr int kAnswerTimeoutMs = 10000;
constexpr int kTargetTimeoutMs = 10000;
constexpr int kGlideSteps = 20;
constexpr int kPollMs = 20;
} // namespace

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

    if (commandId.isEmpty())
        return outcome;

    input.moveTo (pressAt);
    input.pressButton();
    outcome.answer = driver.answerTo (commandId, kAnswerTimeoutMs);

    if (outcome.answer.json() == "true")
    {
        const auto over = target.getBounds().getCentre();
        input.glideTo (over, kGlideSteps);

        const auto positionsOnArrival = target.countPositionsReported();

        for (int nudge = 0; target.countPositionsReported() < positionsOnArrival + 2 && nudge < kTargetTimeoutMs / kPollMs; ++nudge)
        {
            input.moveTo (over + juce::Point<int> (nudge % 2, 0));
            driver.pause (kPollMs);
        }
    }

    input.releaseButton();

    if (outcome.answer.json() == "true")
        driver.waitUntil ([&]
                          { return target.droppedFiles().size() > dropsBefore; },
                          kTargetTimeoutMs);

    const auto allDrops = target.droppedFiles();
    for (int i = dropsBefore; i < allDrops.size(); ++i)
        outcome.dropped.add (allDrops[i]);

    return outcome;
}
