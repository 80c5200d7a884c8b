#pragma once

namespace platform {

// Blocks the calling thread for at least the given number of milliseconds.
void sleepMs(unsigned ms);

} // namespace platform
