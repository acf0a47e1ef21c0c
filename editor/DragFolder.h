#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The folder "dragged" beside the audio cache, where the files dragged into the host are copied.

    The host may keep a dropped file's path for as long as the project lives, so a drag hands it a
    copy that stays put: the cache may delete or trash its own file later. Nothing ever empties this
    folder.
*/
namespace vorn::exports
{
/** The "dragged" folder in the "Brindlewave" folder of the user application data folder; creates nothing. */
juce::File dragFolder();

/** Copies `source` into the drag folder (created first) and gives the file to drag.

    A copy there under the source's name is dragged again only when its bytes are those of the
    source; otherwise the source is copied under the next free name with a number in brackets
    ("take(2).wav"). When the copy cannot be made (the folder cannot be created, the disk is full, a
    folder holds the name), the source itself is given, to be dragged from its own place.

    The source is read through one handle opened without waiting; nothing when it is not a regular
    file by then (a named pipe put under its name would otherwise hold the copy until some writer
    came).
*/
std::optional<juce::File> prepareFileToDrag (const juce::File& source);
} // namespace vorn::exports
