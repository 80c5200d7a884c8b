#include "platform/standard_output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace platform {

std::FILE *keepStandardOutputApart()
{
    std::fflush(stdout);
    const int out = _fileno(stdout);
    const int err = _fileno(stderr);
    if (out < 0 || err < 0) {
        return nullptr;
    }
    const int kept = _dup(out);
    if (kept < 0) {
        return nullptr;
    }
    std::FILE *stream = _fdopen(kept, "wb");
    if (stream == nullptr) {
        _close(kept);
        return nullptr;
    }
    if (_dup2(err, out) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    // What writes to the handle of standard output (the background writer's
    // console) takes it from here.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return stream;
}

} // namespace platform
