#pragma once

#include "editor/NativeCall.h"

/** Native functions that capture the host's input into a WAV file and hand cached files to the page
    in Base64.

    Not built yet: until then each answers null and changes nothing.
*/
namespace vorn::bridge
{
void startListening (const NativeCall&);
void stopListening (const NativeCall&);
void getRecordingLevel (const NativeCall&);
void loadCapturedFile (const NativeCall&);
void getRecordedAudioFile (const NativeCall&);
} // namespace vorn::bridge
