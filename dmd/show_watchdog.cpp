/*
 * Holds one deadline in a single atomic word and watches it from a worker thread. The worker
 * blocks on a change counter. arm and disarm swap the word with compare-exchange loops and then
 * call changed, which bumps the counter and wakes the worker. When the worker finds the deadline
 * passed, it swaps the exact value it read for kFired. Only if that swap succeeds does it run the
 * action and then the Fired callback.
 */
#include "dmd/show_watchdog.h"

#include "platform/thread_guard.h"
#include "platform/wait_word.h"

#include <algorithm>

namespace dmdwatch {
namespace {

std::int64_t toNs(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Clock::time_point fromNs(std::int64_t ns)
{
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

} // namespace

ShowWatchdog::ShowWatchdog(Fired fired, void *user)
    : fired(fired), user(user), worker([this] { run(); })
{
}

ShowWatchdog::~ShowWatchdog()
{
    // Raising stopping and then bumping the counter wakes a worker that is waiting on it, so join
    // can return.
    stopping = true;
    changed();
    worker.join();
}

bool ShowWatchdog::arm(Clock::time_point deadline)
{
    // A deadline is never 0 or negative on the steady clock of a running system.
    std::int64_t seen = state.load();
    while (seen != kFired) {
        // Clamping the deadline to at least 1 keeps a deadline from ever equalling kIdle (0) or
        // kFired (-1).
        if (state.compare_exchange_weak(seen, std::max<std::int64_t>(1, toNs(deadline)))) {
            changed();
            return true;
        }
    }
    return false;
}

bool ShowWatchdog::disarm()
{
    std::int64_t seen = state.load();
    while (seen != kFired) {
        if (state.compare_exchange_weak(seen, kIdle)) {
            changed();
            return true;
        }
    }
    // Fired: the next arm starts afresh.
    state.store(kIdle);
    return false;
}

void ShowWatchdog::changed()
{
    changes.fetch_add(1);
    platform::wakeWord(changes);
}

void ShowWatchdog::run()
{
    platform::guardThisThread();
    while (!stopping.load()) {
        // The count is read before the state. The wait is therefore handed a count that predates
        // any arm or disarm made after this point.
        const std::uint32_t seen = changes.load();
        std::int64_t deadline = state.load();
        if (deadline == kIdle || deadline == kFired) {
            platform::waitWord(changes, seen);
            continue;
        }
        if (Clock::now() < fromNs(deadline)) {
            platform::waitWordUntil(changes, seen, fromNs(deadline));
            continue;
        }
        // Past the deadline: fire, unless the trigger returned (or the
        // deadline moved) meanwhile.
        if (!state.compare_exchange_strong(deadline, kFired)) {
            continue;
        }
        if (const Action a = action.load()) {
            a();
        }
        fired(user, Clock::now());
    }
}

} // namespace dmdwatch
