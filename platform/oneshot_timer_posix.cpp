#include "platform/oneshot_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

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

// On a busy machine an ordinary thread whose sleep has ended can wait
// milliseconds for a processor, long past the spin window, and the mask stays
// on the board that much longer. A real-time thread runs as soon as it wakes.
// It sleeps until shortly before each deadline, so it takes a processor from
// the others for the spin window only. Without the right to a real-time
// priority the thread keeps the ordinary one.
void takeRealTimePriority()
{
    sched_param param{};
    param.sched_priority = std::min(std::max(kRealTimePriority, sched_get_priority_min(SCHED_FIFO)),
                                    sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

struct Entry
{
    Clock::time_point deadline;
    TimerCallback callback;
    void *user;
};

class Service
{
public:
    Service() : worker([this] { run(); }) {}

    ~Service()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    TimerId start(Clock::time_point deadline, TimerCallback callback, void *user)
    {
        TimerId id;
        {
            std::lock_guard<std::mutex> lock(mutex);
            do {
                id = ++lastId;
            } while (id == 0 || pending.count(id) != 0);
            pending.emplace(id, Entry{deadline, callback, user});
            byDeadline.emplace(deadline, id);
            changed.store(true, std::memory_order_release);
        }
        wake.notify_all();
        return id;
    }

    bool kill(TimerId id)
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto it = pending.find(id);
        if (it != pending.end()) {
            eraseOrder(it->first, it->second.deadline);
            pending.erase(it);
            changed.store(true, std::memory_order_release);
            return true;
        }
        if (std::this_thread::get_id() != worker.get_id()) {
            finished.wait(lock, [&] { return running != id; });
        }
        return false;
    }

private:
    void eraseOrder(TimerId id, Clock::time_point deadline)
    {
        auto range = byDeadline.equal_range(deadline);
        for (auto o = range.first; o != range.second; ++o) {
            if (o->second == id) {
                byDeadline.erase(o);
                return;
            }
        }
    }

    void run()
    {
        // Ask the kernel for the tightest wake-up it can give this thread.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        takeRealTimePriority();
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            if (byDeadline.empty()) {
                wake.wait(lock);
                continue;
            }
            const auto deadline = byDeadline.begin()->first;
            if (Clock::now() < deadline - kSpinWindow) {
                changed.store(false, std::memory_order_relaxed);
                wake.wait_until(lock, deadline - kSpinWindow);
                continue;
            }
            if (Clock::now() < deadline) {
                changed.store(false, std::memory_order_relaxed);
                lock.unlock();
                while (Clock::now() < deadline && !changed.load(std::memory_order_acquire)) {
                }
                lock.lock();
                continue; // re-read: the timer may have been killed or an earlier one armed
            }
            const TimerId id = byDeadline.begin()->second;
            byDeadline.erase(byDeadline.begin());
            auto it = pending.find(id);
            const Entry entry = it->second;
            pending.erase(it);
            running = id;
            lock.unlock();
            entry.callback(id, entry.user);
            lock.lock();
            running = 0;
            finished.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::unordered_map<TimerId, Entry> pending;
    std::multimap<Clock::time_point, TimerId> byDeadline;
    std::atomic<bool> changed{false};
    TimerId lastId = 0;
    TimerId running = 0;
    bool stopping = false;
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

bool oneShotKill(TimerId id)
{
    if (id == 0) {
        return false;
    }
    return service().kill(id);
}

} // namespace platform
