#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// One-shot timer service: callbacks run on the service's own thread, never on
// the caller's. Deadlines are on the monotonic clock; the service sleeps until
// shortly before a deadline and spins the rest, so a callback starts within
// microseconds of its deadline and never before it.
using TimerId = std::uint32_t;                          // 0 = no timer
using TimerCallback = void (*)(TimerId id, void *user); // runs on the timer thread

// Arms a callback `delayMs` milliseconds from now. The resolution is accepted for
// the callers' sake and ignored: the service is always as precise as it can be.
// Returns the timer's id, never 0.
TimerId oneShotStart(unsigned delayMs, unsigned resolutionMs, TimerCallback callback, void *user);

// Arms a callback for a deadline on the monotonic clock (a deadline already past
// fires at once). For a time that runs from an event that happened a moment
// ago, so that what the caller did since does not lengthen it.
TimerId oneShotStartAt(std::chrono::steady_clock::time_point deadline, unsigned resolutionMs,
                       TimerCallback callback, void *user);

// Kills a timer. When this returns the callback will not start any more; a
// callback that is running is waited for, unless the kill comes from a callback
// itself (on the timer thread). Returns true when the timer was still pending.
bool oneShotKill(TimerId id);

} // namespace platform
