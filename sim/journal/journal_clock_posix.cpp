/*
 * Reads CLOCK_MONOTONIC and returns it as microseconds, truncated, for journal stamps.
 */
#include "sim/journal/journal_clock.h"

#include <time.h>

namespace simjournal {

std::int64_t journalMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace simjournal
