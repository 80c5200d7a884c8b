/*
 * Hands the pause to the system's Sleep, in milliseconds.
 */
#include "platform/sleep.h"

#include <windows.h>

namespace platform {

void sleepMs(unsigned ms)
{
    Sleep(ms);
}

} // namespace platform
