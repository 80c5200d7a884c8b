/*
 * Swaps the Windows standard output handle for the write end of an anonymous pipe, and swaps it
 * back in the destructor. `open` is true only when `SetStdHandle` succeeded, and only then does
 * the destructor restore the saved handle. Whether or not that swap succeeded, the destructor
 * closes both pipe ends.
 */
#include "tests/platform/stdout_pipe.h"

#include <windows.h>

namespace testsupport {

// Only the handle that GetStdHandle gives is changed: the C runtime's stdout,
// and with it the test's own output, stays where it was.
struct StdoutPipe::Ends
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    HANDLE savedStdout = nullptr;
    bool open = false;
};

StdoutPipe::StdoutPipe(std::size_t bufferBytes) : ends(std::make_unique<Ends>())
{
    if (!CreatePipe(&ends->read, &ends->write, nullptr, static_cast<DWORD>(bufferBytes))) {
        return;
    }
    ends->savedStdout = GetStdHandle(STD_OUTPUT_HANDLE);
    ends->open = SetStdHandle(STD_OUTPUT_HANDLE, ends->write) != 0;
}

StdoutPipe::~StdoutPipe()
{
    if (ends->open) {
        SetStdHandle(STD_OUTPUT_HANDLE, ends->savedStdout);
    }
    closeReader();
    if (ends->write != nullptr) {
        CloseHandle(ends->write);
    }
}

bool StdoutPipe::isOpen() const
{
    return ends->open;
}

std::string StdoutPipe::readNow()
{
    std::string got;
    DWORD available = 0;
    // `PeekNamedPipe` reports how many bytes are waiting without blocking, and `ReadFile` asks for
    // exactly that many, so the loop never waits. It stops once the pipe is empty, a peek fails or
    // a read returns nothing.
    while (ends->read != nullptr &&
           PeekNamedPipe(ends->read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string part(available, '\0');
        DWORD n = 0;
        if (!ReadFile(ends->read, &part[0], available, &n, nullptr) || n == 0) {
            break;
        }
        got.append(part, 0, n);
    }
    return got;
}

void StdoutPipe::closeReader()
{
    if (ends->read != nullptr) {
        CloseHandle(ends->read);
        ends->read = nullptr;
    }
}

} // namespace testsupport
