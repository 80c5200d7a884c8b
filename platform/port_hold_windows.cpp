#include "platform/port_hold.h"

#include <windows.h>

#include <string>

namespace platform {

// The port was opened without sharing: holding it is having it open.
bool portHoldTake(std::intptr_t)
{
    return true;
}

bool portHeldElsewhere(const std::string &device)
{
    const std::wstring name(device.begin(), device.end());
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A COM port another handle has open is refused with "access denied".
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    CloseHandle(h);
    return false;
}

} // namespace platform
