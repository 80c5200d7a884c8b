#include "platform/memory_lock.h"

namespace platform {

// Windows locks pages one range at a time (VirtualLock), within a working set
// the process must first be allowed to fix; it has nothing like locking the
// current and future pages of the whole process. Nothing is done.
MemoryLockReport lockMemoryWherePermitted()
{
    MemoryLockReport report;
    report.outcome = MemoryLockReport::Unsupported;
    return report;
}

long long lockedMemoryKb()
{
    return -1;
}

} // namespace platform
