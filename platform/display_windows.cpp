/*
 * Answers true unconditionally; nothing about the session is queried.
 */
#include "platform/display.h"

namespace platform {

bool displayAvailable()
{
    return true;
}

} // namespace platform
