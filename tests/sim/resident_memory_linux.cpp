/*
 * Reads this process's resident memory on Linux from the VmRSS line of /proc/self/status,
 * converting kB to bytes.
 */
#include "tests/sim/board_library.h"

#include <fstream>
#include <string>

namespace simtest {

uint64_t residentProcessBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024; // "VmRSS:   1234 kB"
    }
    // Zero when the file cannot be read or has no VmRSS line.
    return 0;
}

} // namespace simtest
