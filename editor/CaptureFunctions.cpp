#include "editor/CaptureFunctions.h"

namespace vorn::bridge
{
void startListening (const NativeCall& call) { call.refuse(); }

void stopListening (const NativeCall& call) { call.refuse(); }

void getRecordingLevel (const NativeCall& call) { call.refuse(); }

void loadCapturedFile (const NativeCall& call) { call.refuse(); }

void getRecordedAudioFile (const NativeCall& call) { call.refuse(); }
} // namespace vorn::bridge
