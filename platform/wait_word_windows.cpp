#include "platform/wait_word.h"

#include <windows.h>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "WaitOnAddress compares a plain 32-bit word");

volatile void *address(const std::atomic<std::uint32_t> &word)
{
    return const_cast<std::atomic<std::uint32_t> *>(&word);
}

} // namespace

void waitWord(const std::atomic<std::uint32_t> &word, std::uint32_t seen)
{
    WaitOnAddress(address(word), &seen, sizeof seen, INFINITE);
}

void waitWordUntil(const std::atomic<std::uint32_t> &word, std::uint32_t seen,
                   std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return;
    }
    // Whole milliseconds, rounded up: the wait never ends before the deadline
    // for want of precision, and callers check their condition again anyway.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    WaitOnAddress(address(word), &seen, sizeof seen, static_cast<DWORD>(ms));
}

void wakeWord(std::atomic<std::uint32_t> &word)
{
    WakeByAddressAll(const_cast<void *>(address(word)));
}

} // namespace platform
