#include "platform/console_output.h"

#include <windows.h>

#include <cstdio>

namespace platform {

namespace {

// A handle the starting process passed (a pipe or a file a script reads) is
// kept; only a missing one is replaced by the console's.
bool handedOver(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

void joinStartingConsole()
{
    const bool out = handedOver(STD_OUTPUT_HANDLE);
    const bool err = handedOver(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!out) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!err) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace platform
