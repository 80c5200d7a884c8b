#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// Waiting on a 32-bit word without a lock or a condition variable (glibc's
// condition variables take an internal lock that ignores priority
// inheritance): a waiter sleeps while the word holds the value it last saw; a
// changer changes the word, then wakes the waiters. A wait may also end early,
// so callers check their own condition again.

// Sleeps while `word` holds `seen`.
void waitWord(const std::atomic<std::uint32_t> &word, std::uint32_t seen);
// The same, until `deadline` on the monotonic clock at the latest.
void waitWordUntil(const std::atomic<std::uint32_t> &word, std::uint32_t seen,
                   std::chrono::steady_clock::time_point deadline);
// Wakes every thread waiting on `word`.
void wakeWord(std::atomic<std::uint32_t> &word);

} // namespace platform
