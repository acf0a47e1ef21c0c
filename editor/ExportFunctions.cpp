#include "editor/ExportFunctions.h"

namespace vorn::bridge
{
void dragFile (const NativeCall& call) { call.refuse(); }

void downloadFile (const NativeCall& call) { call.refuse(); }
} // namespace vorn::bridge
