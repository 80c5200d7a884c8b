#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// One-shot timer service: callbacks run on the service's own thread, never on
// the caller's. Deadlines are on the monotonic clock; the service sleeps until
// shortly before a deadline and spins the rest, so a callback starts within
// microseconds of its deadline and never before it.
//
// The thread takes a real-time priority where the process may, and it never
// waits for an ordinary thread: the service's lock has priority inheritance and
// is held for a few loads and stores, and the thread sleeps on a word of its
// own rather than on a condition variable.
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

// Called by a running callback about its own timer: once the callback has
// returned, the same timer (same id, callback and datum) is armed again for
// `deadline`. A kill that comes meanwhile wins. Ignored anywhere else.
void oneShotRearmAt(TimerId id, std::chrono::steady_clock::time_point deadline);

// Kills a timer. When this returns the callback will not start any more (nor
// again, after a re-arm); a callback that is running is waited for, unless the
// kill comes from a callback itself (on the timer thread). Returns true when the
// timer was still pending.
bool oneShotKill(TimerId id);

// A kill that waits for a running callback `maxWait` at most: a callback stuck
// in a call that never returns is not waited for. Either way the timer will
// not start (nor be armed again) afterwards.
enum class KillResult
{
    Done,         // nothing runs any more: the timer was pending, had run, or was unknown
    StillRunning, // its callback was still running when the wait ran out
};
KillResult oneShotKillWithin(TimerId id, std::chrono::steady_clock::duration maxWait);

// How the timer thread runs; the first call starts the service and waits until
// its thread has asked for a real-time priority.
struct TimerThreadPriority
{
    bool realTime = false;             // the system's highest class for a thread granted
    int priority = 0;                  // its priority, when granted
    int error = 0;                     // errno of the refusal, when not
    const char *policy = "SCHED_FIFO"; // what the system calls that class
};
TimerThreadPriority oneShotThreadPriority();

} // namespace platform
