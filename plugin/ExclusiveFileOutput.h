#pragma once

#include <juce_core/juce_core.h>

/** Writes a file that this object creates itself: the file must not exist beforehand (not even as a
    symbolic link, which is never followed), and it is readable and writable by its owner only from
    the moment it appears, whatever the process umask. Meant for files with predictable names in
    shared folders, where someone else could otherwise plant a link or a file of their own under that
    name, and for files that hold secrets.

    Writes go straight to the file, unbuffered; the caller chooses the size of each write.
*/
class ExclusiveFileOutput
{
public:
    /** Creates the file; check openedOk() before writing. */
    explicit ExclusiveFileOutput (const juce::File& file);

    /** Closes the file if close() was not called. */
    ~ExclusiveFileOutput();

    bool openedOk() const noexcept { return fd >= 0; }

    /** Writes all the bytes; false when any of them could not be written. */
    bool write (const void* data, size_t numBytes);

    /** Waits until what was written is on the disk; false when the system reports an error. */
    bool flushToDisk();

    /** Closes the file; false when the file was not open or the system reports an error. */
    bool close();

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (ExclusiveFileOutput)
};
