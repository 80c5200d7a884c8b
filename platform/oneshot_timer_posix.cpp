#include "platform/oneshot_timer_thread.h"
#include "platform/wait_word.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace platform {
namespace {

// Real-time priority of the timer thread, where the process may take one: low
// among real-time threads, above every ordinary one.
constexpr int kRealTimePriority = 10;

// The kernel wakes a sleeping thread up to about half a millisecond late.
constexpr auto kSpinWindow = std::chrono::microseconds(700);

} // namespace

// On a busy machine an ordinary thread whose sleep has ended can wait
// milliseconds for a processor, long past the spin window, and the mask stays
// on the board that much longer. A real-time thread runs as soon as it wakes.
// It sleeps until shortly before each deadline, so it takes a processor from
// the others for the spin window only. Without the right to a real-time
// priority the thread keeps the ordinary one.
TimerThreadPriority timerThreadPrepare()
{
    // Ask the kernel for the tightest wake-up it can give this thread.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param param{};
    param.sched_priority = std::min(std::max(kRealTimePriority, sched_get_priority_min(SCHED_FIFO)),
                                    sched_get_priority_max(SCHED_FIFO));
    const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    TimerThreadPriority priority;
    priority.realTime = refused == 0;
    priority.priority = refused == 0 ? param.sched_priority : 0;
    priority.error = refused;
    return priority;
}

TimerClock::duration timerThreadSpinWindow()
{
    return kSpinWindow;
}

void timerThreadSleep(const std::atomic<std::uint32_t> &changes, std::uint32_t seen)
{
    waitWord(changes, seen);
}

void timerThreadSleepUntil(const std::atomic<std::uint32_t> &changes, std::uint32_t seen,
                           TimerClock::time_point wake)
{
    waitWordUntil(changes, seen, wake);
}

void timerThreadWake(std::atomic<std::uint32_t> &changes)
{
    wakeWord(changes);
}

} // namespace platform
