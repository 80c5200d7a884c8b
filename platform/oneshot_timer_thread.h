#pragma once

// What the one-shot timer service (oneshot_timer.cpp) asks of the system for
// its thread: a priority, and sleeping until a deadline or until the service's
// word of changes moves. One file per platform gives these.

#include "platform/oneshot_timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

using TimerClock = std::chrono::steady_clock;

// Called once, on the timer thread, before it serves any timer.
TimerThreadPriority timerThreadPrepare();

// How late the system may wake the sleeping timer thread: the last stretch
// before a deadline is spun instead of slept. Known once prepared.
TimerClock::duration timerThreadSpinWindow();

// On the timer thread: sleeps while `changes` holds `seen`.
void timerThreadSleep(const std::atomic<std::uint32_t> &changes, std::uint32_t seen);

// On the timer thread: sleeps while `changes` holds `seen`, until `wake` at the latest.
void timerThreadSleepUntil(const std::atomic<std::uint32_t> &changes, std::uint32_t seen,
                           TimerClock::time_point wake);

// From any thread, after changing `changes`: ends the timer thread's sleep.
void timerThreadWake(std::atomic<std::uint32_t> &changes);

} // namespace platform
