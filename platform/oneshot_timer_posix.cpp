#include "platform/oneshot_timer.h"

#include "platform/pi_mutex.h"
#include "platform/wait_word.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel wakes a sleeping thread up to about half a millisecond late; the
// last stretch before a deadline is spun instead of slept.
constexpr auto kSpinWindow = std::chrono::microseconds(700);

// Real-time priority of the timer thread, where the process may take one: low
// among real-time threads, above every ordinary one.
constexpr int kRealTimePriority = 10;

// Timers pending at once: the facade's one and the lamp's timed closes. More
// slots are made when needed, by the caller of start(), never by the timer
// thread, which must not wait inside the memory allocator for another thread.
constexpr std::size_t kSlotsAtStart = 32;

thread_local bool onTimerThread = false;

// On a busy machine an ordinary thread whose sleep has ended can wait
// milliseconds for a processor, long past the spin window, and the mask stays
// on the board that much longer. A real-time thread runs as soon as it wakes.
// It sleeps until shortly before each deadline, so it takes a processor from
// the others for the spin window only. Without the right to a real-time
// priority the thread keeps the ordinary one. Returns 0 or the refusal's errno.
int takeRealTimePriority(int &priority)
{
    sched_param param{};
    param.sched_priority = std::min(std::max(kRealTimePriority, sched_get_priority_min(SCHED_FIFO)),
                                    sched_get_priority_max(SCHED_FIFO));
    priority = param.sched_priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

struct Slot
{
    enum State
    {
        Free,
        Pending,
        Running,
    };
    State state = Free;
    TimerId id = 0;
    Clock::time_point deadline;
    TimerCallback callback = nullptr;
    void *user = nullptr;
    bool killed = false; // while running: do not arm it again
    bool rearm = false;  // while running: arm it again for `deadline`
};

class Service
{
public:
    Service() : worker([this] { run(); }) {}

    ~Service()
    {
        {
            std::lock_guard<PiMutex> lock(mutex);
            stopping = true;
        }
        changed();
        worker.join();
    }

    TimerId start(Clock::time_point deadline, TimerCallback callback, void *user)
    {
        TimerId id;
        {
            std::lock_guard<PiMutex> lock(mutex);
            do {
                id = ++lastId;
            } while (id == 0 || find(id) != nullptr);
            Slot *slot = freeSlot();
            slot->state = Slot::Pending;
            slot->id = id;
            slot->deadline = deadline;
            slot->callback = callback;
            slot->user = user;
            slot->killed = false;
            slot->rearm = false;
        }
        changed();
        return id;
    }

    void rearm(TimerId id, Clock::time_point deadline)
    {
        std::lock_guard<PiMutex> lock(mutex);
        Slot *slot = find(id);
        if (onTimerThread && slot != nullptr && slot->state == Slot::Running && !slot->killed) {
            slot->rearm = true;
            slot->deadline = deadline;
        }
    }

    bool kill(TimerId id)
    {
        {
            std::lock_guard<PiMutex> lock(mutex);
            Slot *slot = find(id);
            if (slot == nullptr) {
                return false;
            }
            if (slot->state == Slot::Pending) {
                slot->state = Slot::Free;
                slot->id = 0;
                return true;
            }
            slot->killed = true;
            slot->rearm = false;
            if (onTimerThread) {
                return false; // a callback about itself: it is running, there is nothing to wait
                              // for
            }
            ++killWaiters;
        }
        while (running.load() == id) {
            waitWord(running, id);
        }
        --killWaiters;
        return false;
    }

    TimerThreadPriority priority()
    {
        while (!priorityKnown.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return threadPriority;
    }

private:
    Slot *find(TimerId id)
    {
        for (Slot &slot : slots) {
            if (slot.state != Slot::Free && slot.id == id) {
                return &slot;
            }
        }
        return nullptr;
    }

    Slot *freeSlot()
    {
        for (Slot &slot : slots) {
            if (slot.state == Slot::Free) {
                return &slot;
            }
        }
        slots.emplace_back();
        return &slots.back();
    }

    // Tells the timer thread that the timers changed.
    void changed()
    {
        changes.fetch_add(1);
        wakeWord(changes);
    }

    void run()
    {
        onTimerThread = true;
        // Ask the kernel for the tightest wake-up it can give this thread.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        int priorityValue = 0;
        const int refused = takeRealTimePriority(priorityValue);
        threadPriority.realTime = refused == 0;
        threadPriority.priority = refused == 0 ? priorityValue : 0;
        threadPriority.error = refused;
        priorityKnown = true;

        for (;;) {
            std::unique_lock<PiMutex> lock(mutex);
            if (stopping) {
                return;
            }
            const std::uint32_t seen = changes.load();
            Slot *next = nullptr;
            for (Slot &slot : slots) {
                if (slot.state == Slot::Pending &&
                    (next == nullptr || slot.deadline < next->deadline)) {
                    next = &slot;
                }
            }
            if (next == nullptr) {
                lock.unlock();
                waitWord(changes, seen);
                continue;
            }
            const Clock::time_point deadline = next->deadline;
            if (Clock::now() < deadline - kSpinWindow) {
                lock.unlock();
                waitWordUntil(changes, seen, deadline - kSpinWindow);
                continue;
            }
            if (Clock::now() < deadline) {
                lock.unlock();
                while (Clock::now() < deadline && changes.load(std::memory_order_acquire) == seen) {
                }
                continue; // look again: the timer may have been killed or an earlier one armed
            }

            // By index: start() may move the slots while the callback runs.
            const std::size_t index = static_cast<std::size_t>(next - slots.data());
            const TimerId id = next->id;
            next->state = Slot::Running;
            next->rearm = false;
            next->killed = false;
            running = id;
            const TimerCallback callback = next->callback;
            void *const user = next->user;
            lock.unlock();

            callback(id, user);

            lock.lock();
            Slot &slot = slots[index];
            if (slot.rearm && !slot.killed) {
                slot.state = Slot::Pending;
            } else {
                slot.state = Slot::Free;
                slot.id = 0;
            }
            slot.rearm = false;
            running = 0;
            const bool waiters = killWaiters > 0;
            lock.unlock();
            if (waiters) {
                wakeWord(running);
            }
        }
    }

    // Guards the slots and the flags; nobody holds it across a callback.
    PiMutex mutex;
    std::vector<Slot> slots = std::vector<Slot>(kSlotsAtStart);
    TimerId lastId = 0;
    bool stopping = false;
    std::atomic<int> killWaiters{0};
    std::atomic<std::uint32_t> changes{0}; // the timer thread sleeps on it
    std::atomic<std::uint32_t> running{0}; // the id whose callback runs; kill() waits on it
    TimerThreadPriority threadPriority;
    std::atomic<bool> priorityKnown{false};
    std::thread worker; // last: starts once everything above exists
};

Service &service()
{
    static Service instance;
    return instance;
}

} // namespace

TimerId oneShotStart(unsigned delayMs, unsigned /*resolutionMs*/, TimerCallback callback,
                     void *user)
{
    return service().start(Clock::now() + std::chrono::milliseconds(delayMs), callback, user);
}

TimerId oneShotStartAt(std::chrono::steady_clock::time_point deadline, unsigned /*resolutionMs*/,
                       TimerCallback callback, void *user)
{
    return service().start(deadline, callback, user);
}

void oneShotRearmAt(TimerId id, std::chrono::steady_clock::time_point deadline)
{
    service().rearm(id, deadline);
}

bool oneShotKill(TimerId id)
{
    if (id == 0) {
        return false;
    }
    return service().kill(id);
}

TimerThreadPriority oneShotThreadPriority()
{
    return service().priority();
}

} // namespace platform
