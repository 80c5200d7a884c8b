#include "platform/sleep.h"

#include <cerrno>
#include <ctime>

namespace platform {

void sleepMs(unsigned ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Signals must not shorten a pause the board relies on.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace platform
