#include "platform/emergency_line.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace platform {
namespace {

// Both are lock-free, so a signal handler may use them.
std::atomic<int> lineFd{-1};
// Writes in progress: a release waits for them before it closes the duplicate.
std::atomic<int> writers{0};

static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");

} // namespace

int emergencyLineTake(std::intptr_t nativeHandle)
{
    const int fd = fcntl(static_cast<int>(nativeHandle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A line taken earlier and not released stops being the line; its
    // descriptor stays its owner's to release.
    lineFd.store(fd);
    return fd;
}

void emergencyLineRelease(int id)
{
    if (id < 0) {
        return;
    }
    int expected = id;
    lineFd.compare_exchange_strong(expected, -1);
    // A writer that loaded the descriptor before it stopped being the line may
    // still be writing; it runs to its end without waiting on anything, so
    // this wait is short (a handler that interrupted this very thread has
    // already ended when it resumes).
    while (writers.load() > 0) {
        sched_yield();
    }
    ::close(id);
}

bool emergencyLineWrite(const char *bytes, std::size_t size) noexcept
{
    const int savedErrno = errno;
    writers.fetch_add(1);
    const int fd = lineFd.load();
    bool written = false;
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // a full queue or a broken line: nothing to wait for here
            }
            done += static_cast<std::size_t>(n);
        }
        written = done == size;
    }
    writers.fetch_sub(1);
    errno = savedErrno;
    return written;
}

} // namespace platform
