#include "platform/port_hold.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool portHoldTake(std::intptr_t nativeHandle)
{
    const int fd = static_cast<int>(nativeHandle);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        // Only a lock someone has is a refusal; a device that cannot be locked
        // at all is used as before.
        return errno != EWOULDBLOCK;
    }
    return true;
}

bool portHeldElsewhere(const std::string &device)
{
    // Non-blocking, so a modem line without carrier does not hold the open;
    // a port that is open already keeps its line settings.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY; // TIOCEXCL of the holder, for users other than root
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace platform
