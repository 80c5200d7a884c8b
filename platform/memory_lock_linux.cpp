/*
 * Calls mlockall only under an unlimited soft RLIMIT_MEMLOCK and outside AddressSanitizer builds,
 * then reads VmLck from /proc/self/status for the report.
 */
#include "platform/memory_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__; Clang is detected through __has_feature instead.
#define VELDRA_UNDER_SANITIZERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRA_UNDER_SANITIZERS 1
#endif
#endif

namespace platform {

long long lockedMemoryKb()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return -1;
    }
    long long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // Lines other than VmLck fail the scan and are skipped; a missing line leaves -1.
        if (std::sscanf(line, "VmLck: %lld kB", &kb) == 1) {
            break;
        }
    }
    std::fclose(status);
    return kb;
}

MemoryLockReport lockMemoryWherePermitted()
{
    MemoryLockReport report;
#ifdef VELDRA_UNDER_SANITIZERS
    report.outcome = MemoryLockReport::UnderSanitizers;
#else
    rlimit limit{};
    // A failed getrlimit also counts as Limited, with the zero-initialised limit giving 0 kB.
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) {
        report.outcome = MemoryLockReport::Limited;
        // A soft limit of 8388608 bytes reports 8192 kB.
        report.limitKb = static_cast<unsigned long long>(limit.rlim_cur) / 1024;
    } else if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        report.outcome = MemoryLockReport::Failed;
        report.error = errno;
    } else {
        report.outcome = MemoryLockReport::Locked;
    }
#endif
    report.lockedKb = lockedMemoryKb();
    return report;
}

} // namespace platform
