#include "platform/oneshot_timer.h"

#include "platform/oneshot_timer_thread.h"
#include "platform/pi_mutex.h"
#include "platform/thread_guard.h"
#include "platform/wait_word.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = TimerClock;

// Timers pending at once: the facade's one and the lamp's timed closes. More
// slots are made when needed, by the caller of start(), never by the timer
// thread, which must not wait inside the memory allocator for another thread.
constexpr std::size_t kSlotsAtStart = 32;

thread_local bool onTimerThread = false;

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

    bool kill(TimerId id) { return kill(id, nullptr) == Killed::Pending; }

    enum class Killed
    {
        Pending,
        NotPending,
        StillRunning,
    };

    // Waits for a running callback until `until` (for ever when null).
    Killed kill(TimerId id, const Clock::time_point *until)
    {
        {
            std::lock_guard<PiMutex> lock(mutex);
            Slot *slot = find(id);
            if (slot == nullptr) {
                return Killed::NotPending;
            }
            if (slot->state == Slot::Pending) {
                slot->state = Slot::Free;
                slot->id = 0;
                return Killed::Pending;
            }
            slot->killed = true;
            slot->rearm = false;
            if (onTimerThread) {
                return Killed::NotPending; // a callback about itself: it is running, there is
                                           // nothing to wait for
            }
            ++killWaiters;
        }
        while (running.load() == id) {
            if (until == nullptr) {
                waitWord(running, id);
            } else if (Clock::now() >= *until) {
                --killWaiters;
                return Killed::StillRunning;
            } else {
                waitWordUntil(running, id, *until);
            }
        }
        --killWaiters;
        return Killed::NotPending;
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
        timerThreadWake(changes);
    }

    void run()
    {
        onTimerThread = true;
        guardThisThread();
        threadPriority = timerThreadPrepare();
        const Clock::duration spinWindow = timerThreadSpinWindow();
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
                timerThreadSleep(changes, seen);
                continue;
            }
            const Clock::time_point deadline = next->deadline;
            if (Clock::now() < deadline - spinWindow) {
                lock.unlock();
                timerThreadSleepUntil(changes, seen, deadline - spinWindow);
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
    // Never destroyed: a callback stuck in a call that never returns (a board
    // that hangs) must not hold up the process's end by a join.
    static Service *instance = new Service;
    return *instance;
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

KillResult oneShotKillWithin(TimerId id, std::chrono::steady_clock::duration maxWait)
{
    if (id == 0) {
        return KillResult::Done;
    }
    const Clock::time_point until = Clock::now() + maxWait;
    return service().kill(id, &until) == Service::Killed::StillRunning ? KillResult::StillRunning
                                                                       : KillResult::Done;
}

TimerThreadPriority oneShotThreadPriority()
{
    return service().priority();
}

} // namespace platform
