#pragma once

namespace platform {

// Locking the process's memory against paging, so that no page fault lands
// between a mask and its black frame. It is done only where the process may
// lock without limit (RLIMIT_MEMLOCK unlimited: the operator allowed it, see
// the README), and never under the sanitizers, which intercept mlockall.
struct MemoryLockReport
{
    enum Outcome
    {
        Locked,          // mlockall of current and future pages
        Limited,         // RLIMIT_MEMLOCK is not unlimited: nothing done
        UnderSanitizers, // a sanitizer build: nothing done
        Failed,          // mlockall refused
        Unsupported,     // the system has no lock of all a process's memory (Windows)
    };
    Outcome outcome = Limited;
    unsigned long long limitKb = 0; // RLIMIT_MEMLOCK when Limited
    int error = 0;                  // errno when Failed
    long long lockedKb = -1;        // VmLck afterwards; -1 when it cannot be read
};

// Does what the rules above allow, once, and says what it did.
MemoryLockReport lockMemoryWherePermitted();

// VmLck of /proc/self/status in kB, -1 when it cannot be read.
long long lockedMemoryKb();

} // namespace platform
