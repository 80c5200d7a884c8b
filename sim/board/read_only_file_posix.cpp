/*
 * Opens a regular file read-only, with its descriptor closed on exec, and reads from it, retrying
 * calls cut short by a signal.
 */
#include "sim/board/read_only_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wlpsim {

ReadOnlyFile::~ReadOnlyFile()
{
    if (native >= 0)
        ::close(int(native));
}

bool ReadOnlyFile::open(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is kept before the checks so the destructor closes it even when open returns
    // false.
    native = fd;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    bytes = uint64_t(st.st_size);
    return true;
}

std::size_t ReadOnlyFile::read(uint8_t *out, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::read(int(native), out, length);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? std::size_t(n) : 0;
    }
}

} // namespace wlpsim
