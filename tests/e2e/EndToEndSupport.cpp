/*
 * Helpers shared by the end-to-end tests: a display check that explains a skip, printing and
 * recording of measured figures, a percentile over a sorted copy of a sample, and dev server
 * options for a quiet page. The process counts all come from one scan of /proc that parses each
 * process's stat line, differing only in which field they match.
 */
#include "EndToEndSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace vorn::e2e
{
namespace
{
    /** Living processes whose /proc stat field `fieldAfterName` (counted after the command name: 0 the
        state, 1 the parent id, 2 the process group) is `value`: their ids.
    */
    std::vector<int> livingProcesses (int fieldAfterName, int value)
    {
        std::vector<int> living;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            // Only entries named by digits are processes; the rest of /proc is passed over.
            if (! entry.getFile().getFileName().containsOnly ("0123456789"))
                continue;

            // The files of /proc report a size of 0, which juce::File takes at its word: read to the end.
            std::ifstream statFile (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
            const juce::String stat (std::string (std::istreambuf_iterator<char> (statFile), {}));
            // The command name sits in parentheses and may itself hold spaces or ')', so fields
            // are split only after the last ')': field 0 is the state, 1 the parent id, 2 the
            // group.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");

            // Zombies (state Z) are left out, and a stat file that could not be read yields no
            // fields and fails the size check.
            if (fields.size() > fieldAfterName && fields[0] != "Z" && fields[fieldAfterName].getIntValue() == value)
                living.push_back (entry.getFile().getFileName().getIntValue());
        }

        return living;
    }
} // namespace

bool haveDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

bool haveDisplayOrExplain()
{
    if (haveDisplay())
        return true;

    std::cout << "e2e: there is no X server (Xvfb could not be started and DISPLAY is not set), so the web"
                 " view cannot run: every end-to-end test is skipped. Install the xvfb package."
              << std::endl;
    return false;
}

void reportMeasure (const std::string& what, double value, const char* unit)
{
    std::cout << "[ MEASURE  ] " << what << ": " << juce::String (value, 1) << " " << unit << std::endl;
    // The property name drops spaces, parentheses and commas, so "a (b), c" is recorded as "abc",
    // with the value at one decimal place.
    testing::Test::RecordProperty (juce::String (what).removeCharacters (" (),").toStdString(), juce::String (value, 1).toStdString());
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    // The index is fraction times the count, clamped to the last: with 10 values, 0.5 picks index
    // 5 (the sixth smallest) and 1.0 picks index 9.
    return values[std::min (values.size() - 1, (size_t) (fraction * (double) values.size()))];
}

DevServer::Options quietPageOptions()
{
    auto options = DevServer::Options::ofThisBuild();
    options.pageCallsOnLoad = false;
    return options;
}

// Field 1 after the command name is the parent id; countLivingInGroup below matches field 2, the
// group.
std::vector<int> livingChildren (int parentId) { return livingProcesses (1, parentId); }

int countLivingChildren (int parentId) { return (int) livingChildren (parentId).size(); }

int countLivingInGroup (int groupId) { return (int) livingProcesses (2, groupId).size(); }
} // namespace vorn::e2e
