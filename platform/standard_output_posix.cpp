/*
 * Copies standard output's descriptor to one numbered 3 or higher, wraps that copy in a stream,
 * then points descriptor 1 at standard error.
 */
#include "platform/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::FILE *keepStandardOutputApart()
{
    std::fflush(stdout);
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) {
        return nullptr;
    }
    std::FILE *stream = ::fdopen(kept, "w");
    if (stream == nullptr) {
        ::close(kept);
        return nullptr;
    }
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

} // namespace platform
