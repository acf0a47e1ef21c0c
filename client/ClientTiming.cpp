/*
 * Keeps one function-local ClientTiming; resetting assigns a freshly defaulted one.
 */
#include "client/ClientTiming.h"

namespace vorn
{
ClientTiming& clientTiming()
{
    static ClientTiming timing;
    return timing;
}

void resetClientTiming()
{
    clientTiming() = ClientTiming {};
}
} // namespace vorn
