#include "platform/pi_mutex.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

// Windows has no priority inheritance for a lock of user mode. The holders of
// these locks hold them for a few loads and stores, so a waiter first spins
// for about that long instead of going to sleep and waking up late.
constexpr DWORD kSpinCount = 4000;

CRITICAL_SECTION *section(unsigned char *native)
{
    return std::launder(reinterpret_cast<CRITICAL_SECTION *>(native));
}

} // namespace

// A critical section may be entered again by its holder, so both kinds are one.
PiMutex::PiMutex(Kind /*kind*/)
{
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof(native) && alignof(CRITICAL_SECTION) <= 8,
                  "the opaque storage holds a critical section");
    InitializeCriticalSectionAndSpinCount(new (native) CRITICAL_SECTION, kSpinCount);
}

PiMutex::~PiMutex()
{
    DeleteCriticalSection(section(native));
}

void PiMutex::lock()
{
    EnterCriticalSection(section(native));
}

bool PiMutex::try_lock()
{
    return TryEnterCriticalSection(section(native)) != FALSE;
}

void PiMutex::unlock()
{
    LeaveCriticalSection(section(native));
}

} // namespace platform
