/*
 * Implements the word waits with Linux futex system calls on the atomic's own address: the kernel
 * puts the caller to sleep only if the word still holds `seen`, so a change made before the wait
 * begins is not missed. The private operations keep the wait within this process.
 */
#include "platform/wait_word.h"

#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex is a plain 32-bit word");

void *address(const std::atomic<std::uint32_t> &word)
{
    return const_cast<std::atomic<std::uint32_t> *>(&word);
}

} // namespace

void waitWord(const std::atomic<std::uint32_t> &word, std::uint32_t seen)
{
    syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void waitWordUntil(const std::atomic<std::uint32_t> &word, std::uint32_t seen,
                   std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC, the clock of an absolute futex wait.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    // A deadline at or before the clock's zero has passed already, so no call is made.
    if (ns <= 0) {
        return;
    }
    timespec at{};
    at.tv_sec = static_cast<time_t>(ns / 1000000000);
    at.tv_nsec = static_cast<long>(ns % 1000000000);
    syscall(SYS_futex, address(word), FUTEX_WAIT_BITSET_PRIVATE, seen, &at, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void wakeWord(std::atomic<std::uint32_t> &word)
{
    // A count of INT_MAX wakes every thread waiting on the word.
    syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
}

} // namespace platform
