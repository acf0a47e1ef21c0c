/*
 * Points TMPDIR at the scratch temporary folder while this object lives, then puts back the
 * earlier value or removes the variable.
 */
#include "tests/workers/ScratchEnvironment.h"

#include <cstdlib>

ScratchEnvironment::ScratchEnvironment()
{
    if (const char* old = std::getenv ("TMPDIR"))
        previousTmp = old;

    ::setenv ("TMPDIR", temp().getFullPathName().toRawUTF8(), 1);
}

ScratchEnvironment::~ScratchEnvironment()
{
    if (previousTmp.has_value())
        ::setenv ("TMPDIR", previousTmp->c_str(), 1);
    else
        ::unsetenv ("TMPDIR");
}
