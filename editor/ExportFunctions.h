#pragma once

#include "editor/NativeCall.h"

/** Native functions that hand an audio file to the host by drag and drop, or save it where the user
    chooses.

    Not built yet: until then each answers false and starts nothing.
*/
namespace vorn::bridge
{
void dragFile (const NativeCall&);
void downloadFile (const NativeCall&);
} // namespace vorn::bridge
