#pragma once

#include "editor/NativeCall.h"

/** Native functions that capture the host's input into a WAV file and hand cached files to the page
    in Base64.

    The page arms the capture (startListening), watches the input level (getRecordingLevel), ends it
    (stopListening) and fetches it (getRecordedAudioFile), which writes what was recorded to a
    "Capture-...wav" file in the audio cache folder. The audio callback does the recording itself.
    loadCapturedFile fetches any file of the cache folder the same way: {path, name, size, base64}.
*/
namespace vorn::bridge
{
void startListening (const NativeCall&);
void stopListening (const NativeCall&);
void getRecordingLevel (const NativeCall&);
void loadCapturedFile (const NativeCall&);
void getRecordedAudioFile (const NativeCall&);
} // namespace vorn::bridge
