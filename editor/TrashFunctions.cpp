#include "editor/TrashFunctions.h"

#include "editor/NativeAnswers.h"

namespace vorn::bridge
{
juce::var nothingTrashedAnswer()
{
    return answerObject ({ { "token", juce::String() }, { "moved", juce::Array<juce::var>() } });
}

void trashCacheFiles (const NativeCall& call) { call.refuse(); }

void restoreTrash (const NativeCall& call) { call.refuse(); }

void purgeTrash (const NativeCall& call) { call.refuse(); }
} // namespace vorn::bridge
