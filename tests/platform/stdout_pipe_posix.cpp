/*
 * Redirects the process's standard output descriptor into a pipe for as long as the object lives.
 * The constructor makes the pipe, sets its buffer size, saves descriptor 1 and points it at the
 * write end. `readNow` drains the read end, and the destructor puts descriptor 1 back before
 * closing both ends. If `pipe2` fails, every descriptor stays -1, `isOpen` is false and the other
 * methods do nothing.
 */
#include "tests/platform/stdout_pipe.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

struct StdoutPipe::Ends
{
    int read = -1;
    int write = -1;
    int savedStdout = -1;
};

StdoutPipe::StdoutPipe(std::size_t bufferBytes) : ends(std::make_unique<Ends>())
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    ends->read = fds[0];
    ends->write = fds[1];
    fcntl(ends->read, F_SETPIPE_SZ, static_cast<int>(bufferBytes));
    // A non-blocking read end makes `read` in `readNow` fail at once when the pipe is empty, which
    // ends its loop instead of waiting for more output.
    fcntl(ends->read, F_SETFL, O_NONBLOCK);
    // Flushing first keeps text already buffered by stdio going to the real output rather than
    // into the pipe.
    fflush(stdout);
    ends->savedStdout = dup(STDOUT_FILENO);
    dup2(ends->write, STDOUT_FILENO);
}

StdoutPipe::~StdoutPipe()
{
    if (ends->savedStdout >= 0) {
        dup2(ends->savedStdout, STDOUT_FILENO);
        close(ends->savedStdout);
    }
    closeReader();
    if (ends->write >= 0) {
        close(ends->write);
    }
}

bool StdoutPipe::isOpen() const
{
    return ends->savedStdout >= 0;
}

std::string StdoutPipe::readNow()
{
    std::string got;
    char buffer[4096];
    ssize_t n;
    while (ends->read >= 0 && (n = read(ends->read, buffer, sizeof buffer)) > 0) {
        got.append(buffer, std::size_t(n));
    }
    return got;
}

void StdoutPipe::closeReader()
{
    if (ends->read >= 0) {
        close(ends->read);
        ends->read = -1;
    }
}

} // namespace testsupport
