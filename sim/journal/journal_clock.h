#pragma once

// The clock of the virtual board's and stage's journals, one implementation per
// platform. On Linux it is CLOCK_MONOTONIC, the clock of the virtual UV source's
// journal and of std::chrono::steady_clock, so the three journals read side by
// side. On Windows it is the performance counter; under Wine 8 that counter is
// Linux's CLOCK_MONOTONIC_RAW in steps of 100 ns, so the stamps of these journals
// are CLOCK_MONOTONIC_RAW microseconds there (see the README on the virtual
// station under Wine for putting them beside the lamp's).

#include <cstdint>

namespace simjournal {

// Microseconds on the journals' clock.
std::int64_t journalMicros();

} // namespace simjournal
