#include "tests/sim/board_library.h"

#include <windows.h>

#include <psapi.h>

namespace simtest {

// The working set: the pages of the process that are in memory.
uint64_t residentProcessBytes()
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

} // namespace simtest
