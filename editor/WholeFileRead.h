#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Reading a file whole through one open handle, so that the bytes and the size they are checked
    against belong to the same file even while its name is given to another file meanwhile.
*/
namespace vorn::files
{
struct WholeFile
{
    /** Every byte of the opened file was read, and no more than its size said. */
    bool complete = false;
    juce::MemoryBlock bytes;
};

/** Opens `file` and reads it to its end, at most one byte beyond the size that the opened file
    reports: a file that grows meanwhile is never answered as a cut-off piece. Not complete when the
    file is missing, not a regular file (a folder, a named pipe, a device), cannot be opened or
    read, or is larger than `largestSize` (then nothing is read); no such file is waited on.
    `afterOpen`, when given, runs once the file is open and before anything about it is read: tests
    change the file's name there. May throw std::bad_alloc for a large file. Any thread.
*/
WholeFile readWholeFile (const juce::File& file, juce::int64 largestSize, const std::function<void()>& afterOpen = {});
} // namespace vorn::files
