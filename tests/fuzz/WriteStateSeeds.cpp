// Writes the fuzzer's seed corpus: states as the writer produces them, from a fresh processor to the
// largest state the reader accepts, and a few trees of other versions and layouts.
//   state_fuzz_seeds <folder>

#include "plugin/StateFormat.h"
#include "tests/state/StateFixtures.h"
#include "tests/support/ScopedHomeFolder.h"

#include <iostream>
#include <memory>

namespace
{
using namespace vorn::state;
using namespace vorn::state_test;

void save (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    folder.getChildFile (name).replaceWithData (block.getData(), block.getSize());
}

juce::MemoryBlock withVersion (const juce::MemoryBlock& block, const juce::var& version)
{
    auto tree = toTree (block);
    tree.setProperty (keys::schemaVersion, version, nullptr);
    return toBlock (tree);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: state_fuzz_seeds <folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
    {
        std::cerr << "state_fuzz_seeds: cannot create " << argv[1] << "\n";
        return 1;
    }

    const vorn::test::ScopedHomeFolder home;

    save (folder, "fresh", writeState (*std::make_unique<VornGeneratorProcessor>()));

    VornGeneratorProcessor everyField;
    fillEveryField (everyField, "seed");
    const auto full = writeState (everyField);
    save (folder, "every-field", full);
    save (folder, "version-text", withVersion (full, "2"));
    save (folder, "version-later", withVersion (full, 200));
    save (folder, "version-int64", withVersion (full, (juce::int64) 1));

    VornGeneratorProcessor largest;
    fillLargestState (largest);
    save (folder, "largest", writeState (largest));

    // Too large to keep: the writer drops the bulky children and the longest strings.
    {
        const std::lock_guard<std::mutex> lock (everyField.stateMutex);
        everyField.workspaceState = textOf (kMaxWorkspaceStateBytes / 4, 4);

        for (const auto& field : rootStringFields)
            everyField.*(field.member) = textOf (kMaxStoredStringChars, 3);
    }

    save (folder, "fitted", writeState (everyField));
    return 0;
}
