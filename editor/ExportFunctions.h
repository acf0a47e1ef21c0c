#pragma once

#include "editor/NativeCall.h"

/** Native functions that hand an audio file to the host: dragFile starts a native file drag of a
    copy in the drag folder, downloadFile copies the file where the user chooses in a save dialog.

    Both take the full path of a file in the audio cache folder or the temporary folder (see
    ExportSource.h) and answer a boolean: false at once on a refusal, else later, from a posted job
    or when the dialog closes. A later step that finds the editor gone does nothing and answers
    nothing: the page that asked has gone with the editor.
*/
namespace vorn::bridge
{
void dragFile (const NativeCall&);
void downloadFile (const NativeCall&);
} // namespace vorn::bridge
