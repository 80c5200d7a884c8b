#include "platform/thread_guard.h"

#include <windows.h>

namespace platform {
namespace {

// Stack kept back for the handlers after an overflow: the vectored handler and
// the unhandled-exception filter (platform/signals_windows.cpp) write the
// shutter close and go on to whoever handled crashes before.
constexpr ULONG kStackGuaranteeBytes = 64 * 1024;

} // namespace

void guardThisThread()
{
    thread_local bool guarded = false;
    if (guarded) {
        return;
    }
    guarded = true;
    // Windows has no signal masks to set and no broken-pipe signal: a write to
    // a pipe without a reader fails with an error code.
    ULONG reserve = kStackGuaranteeBytes;
    SetThreadStackGuarantee(&reserve);
}

} // namespace platform
