// The timer service's re-arm from inside a callback, the kills that race with
// it, and what it says about its thread's priority.
#include "platform/oneshot_timer.h"
#include "tests/platform/thread_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls every millisecond until `done` holds or `limit` passes, then asks `done` once more, so a
// condition met right at the deadline still counts as met.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// Two steps on one timer: the first re-arms it `againAfter` later (after
// `firstStepTakes`), the second does not.
struct TwoSteps
{
    std::chrono::milliseconds againAfter{20};
    std::chrono::milliseconds firstStepTakes{0};
    // Set before the first step sleeps, so a test can act while the callback is still running and
    // has not yet re-armed.
    std::atomic<bool> firstStarted{false};
    std::mutex mutex;
    // Both vectors are filled on the timer's thread and read by the test, so they are touched only
    // under `mutex`.
    std::vector<platform::TimerId> ids;
    std::vector<Clock::time_point> at;
    std::atomic<int> runs{0};
};

// `runs` goes up only after the re-arm, so the first call sees 0 and re-arms while the second sees
// 1 and does not.
void twoSteps(platform::TimerId id, void *user)
{
    auto *s = static_cast<TwoSteps *>(user);
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->ids.push_back(id);
        s->at.push_back(now);
    }
    if (s->runs.load() == 0) {
        s->firstStarted = true;
        std::this_thread::sleep_for(s->firstStepTakes);
        // The target comes from `now`, taken on entry, not after the sleep: with `firstStepTakes`
        // 50ms and `againAfter` 1ms the target is already 49ms past when it is set.
        platform::oneShotRearmAt(id, now + s->againAfter);
    }
    ++s->runs;
}

TEST(OneShotRearm, ACallbackArmsItsOwnTimerAgainForItsNextStep)
{
    TwoSteps steps;
    const platform::TimerId id = platform::oneShotStartAt(Clock::now(), 5, twoSteps, &steps);
    ASSERT_TRUE(waitUntil([&] { return steps.runs.load() == 2; }));
    // A third run, if any, would come about 20ms after the second, well inside these 50ms.
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> lock(steps.mutex);
    EXPECT_EQ(steps.runs.load(), 2) << "the second step did not arm it again";
    EXPECT_EQ(steps.ids, (std::vector<platform::TimerId>{id, id}));
    // The second step was armed for the first step's `now` plus 20ms, so no earlier run is
    // allowed.
    EXPECT_GE(steps.at[1] - steps.at[0], 20ms);
}

TEST(OneShotRearm, TheReArmedTimerIsKilledLikeAnyPendingOne)
{
    TwoSteps steps;
    steps.againAfter = 200ms;
    const platform::TimerId id = platform::oneShotStartAt(Clock::now(), 5, twoSteps, &steps);
    // Once the first step has run, the timer waits 200ms for its second, and the kill must catch
    // it there.
    ASSERT_TRUE(waitUntil([&] { return steps.runs.load() == 1; }));
    EXPECT_TRUE(platform::oneShotKill(id)) << "the re-armed timer was pending";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(steps.runs.load(), 1);
}

TEST(OneShotRearm, AKillWhileTheCallbackRunsWinsOverItsReArm)
{
    TwoSteps steps;
    steps.againAfter = 1ms;
    steps.firstStepTakes = 50ms; // the kill comes while it sleeps, before its re-arm
    const platform::TimerId id = platform::oneShotStartAt(Clock::now(), 5, twoSteps, &steps);
    ASSERT_TRUE(waitUntil([&] { return steps.firstStarted.load(); }));
    // A kill during the callback reports false; `runs` at 1 right after shows it waited for the
    // callback to end.
    EXPECT_FALSE(platform::oneShotKill(id));
    EXPECT_EQ(steps.runs.load(), 1) << "kill returned before the running callback ended";
    // Any re-arm that survived would be due at once (its target is past), so 50ms is enough to see
    // it.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(steps.runs.load(), 1) << "the re-arm outlived the kill";
}

void countRun(platform::TimerId, void *user)
{
    ++*static_cast<std::atomic<int> *>(user);
}

TEST(OneShotRearm, OutsideItsCallbackARearmChangesNothing)
{
    std::atomic<int> runs{0};
    const platform::TimerId id = platform::oneShotStartAt(Clock::now() + 300ms, 5, countRun, &runs);
    // Called from the test's thread, not a callback, so the 300ms deadline stays, as the later
    // kill finding it pending confirms.
    platform::oneShotRearmAt(id, Clock::now());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(platform::oneShotKill(id));
}

struct SeenPolicy
{
    std::atomic<bool> done{false};
    ThreadSchedule schedule;
};

void notePolicy(platform::TimerId, void *user)
{
    auto *seen = static_cast<SeenPolicy *>(user);
    seen->schedule = currentThreadSchedule();
    seen->done = true;
}

TEST(OneShotRearm, ThePriorityItReportsIsTheOneCallbacksRunAt)
{
    const platform::TimerThreadPriority reported = platform::oneShotThreadPriority();
    SeenPolicy seen;
    platform::oneShotStart(0, 5, notePolicy, &seen);
    ASSERT_TRUE(waitUntil([&] { return seen.done.load(); }));
    // Without real-time scheduling the report must carry a nonzero error and callbacks run with
    // ordinary scheduling.
    if (reported.realTime) {
        EXPECT_TRUE(seen.schedule.realTime);
        EXPECT_EQ(seen.schedule.priority, reported.priority);
        EXPECT_EQ(reported.error, 0);
    } else {
        EXPECT_TRUE(seen.schedule.ordinary);
        EXPECT_NE(reported.error, 0);
    }
}

} // namespace
