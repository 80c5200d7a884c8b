#include "platform/oneshot_timer_thread.h"

#include <windows.h>

#include <mmsystem.h>

#include <cerrno>

namespace platform {
namespace {

// A high-resolution waitable timer wakes its waiter within a few hundred
// microseconds; the older kind only on the system's timer tick, 1 ms once the
// resolution is raised, and up to a tick late.
constexpr auto kSpinWindowHighResolution = std::chrono::microseconds(700);
constexpr auto kSpinWindowTick = std::chrono::microseconds(2000);

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Set by any thread after the timers changed; the timer thread waits on it
// beside its waitable timer. Auto-reset: one wake-up per wait.
HANDLE changeEvent()
{
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

// Only the timer thread touches these.
HANDLE waitableTimer = nullptr;
TimerClock::duration spinWindow = kSpinWindowTick;

} // namespace

TimerThreadPriority timerThreadPrepare()
{
    changeEvent();
    waitableTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                           TIMER_ALL_ACCESS);
    if (waitableTimer != nullptr) {
        spinWindow = kSpinWindowHighResolution;
    } else {
        // Before Windows 10 1803: the ordinary kind on a 1 ms tick.
        timeBeginPeriod(1);
        waitableTimer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        spinWindow = kSpinWindowTick;
    }

    // The highest priority a thread of an ordinary process can have: it runs as
    // soon as its wait ends, ahead of every thread of normal priority.
    TimerThreadPriority priority;
    priority.policy = "THREAD_PRIORITY_TIME_CRITICAL";
    if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
        priority.realTime = true;
        priority.priority = THREAD_PRIORITY_TIME_CRITICAL;
    } else {
        priority.error = EPERM;
    }
    return priority;
}

TimerClock::duration timerThreadSpinWindow()
{
    return spinWindow;
}

void timerThreadSleep(const std::atomic<std::uint32_t> &changes, std::uint32_t seen)
{
    if (changes.load() != seen) {
        return;
    }
    WaitForSingleObject(changeEvent(), INFINITE);
}

void timerThreadSleepUntil(const std::atomic<std::uint32_t> &changes, std::uint32_t seen,
                           TimerClock::time_point wake)
{
    if (changes.load() != seen) {
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::nanoseconds>(wake - TimerClock::now());
    if (left.count() <= 0) {
        return;
    }
    // Relative due times are negative, in 100 ns units.
    LARGE_INTEGER due;
    due.QuadPart = -static_cast<LONGLONG>((left.count() + 99) / 100);
    if (waitableTimer == nullptr ||
        !SetWaitableTimer(waitableTimer, &due, 0, nullptr, nullptr, FALSE)) {
        const DWORD ms = static_cast<DWORD>(left.count() / 1000000);
        WaitForSingleObject(changeEvent(), ms);
        return;
    }
    const HANDLE handles[2] = {changeEvent(), waitableTimer};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

void timerThreadWake(std::atomic<std::uint32_t> & /*changes*/)
{
    SetEvent(changeEvent());
}

} // namespace platform
