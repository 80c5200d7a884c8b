/*
 * Opens journal files with close-on-exec and appends whole texts, retrying writes that a signal
 * interrupts or cuts short.
 */
#include "sim/journal/journal_file.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace simjournal {

std::FILE *openForAppending(const std::string &path)
{
    // The e flag sets close-on-exec, so child processes do not inherit it.
    return std::fopen(path.c_str(), "ae");
}

void appendToFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A short write resumes after its last byte; zero or another error gives up.
        if (written <= 0)
            break;
        data += written;
        left -= std::size_t(written);
    }
    ::close(fd);
}

} // namespace simjournal
