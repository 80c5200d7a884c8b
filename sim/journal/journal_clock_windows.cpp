#include "sim/journal/journal_clock.h"

#include <windows.h>

namespace simjournal {

namespace {

std::int64_t counterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency); // never fails since Windows XP
    return frequency.QuadPart;
}

} // namespace

std::int64_t journalMicros()
{
    static const std::int64_t frequency = counterFrequency();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const std::int64_t seconds = now.QuadPart / frequency;
    const std::int64_t rest = now.QuadPart % frequency;
    return seconds * 1000000 + rest * 1000000 / frequency;
}

} // namespace simjournal
