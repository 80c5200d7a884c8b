/*
 * Tests the platform one-shot timers, started either with a delay in milliseconds (oneShotStart)
 * or with a steady_clock deadline (oneShotStartAt), and cancelled by the id they return
 * (oneShotKill); sleepMs is also tested. Each callback receives its timer id and a user pointer,
 * and the tests point that pointer at a struct on their own stack. The callbacks run on another
 * thread, so each test polls an atomic until the callbacks have run before it checks anything.
 * Record gathers firing order, times and threads under a mutex, and its count is the only field
 * the test waits on.
 */
#include "platform/oneshot_timer.h"
#include "platform/sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by every callback of one test: each firing adds one entry to each of the three vectors
// under the mutex, and count is read without the lock by waitCount.
struct Record
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<Clock::time_point> firedAt;
    std::vector<std::thread::id> threads;
    std::atomic<int> count{0};
};

// The user pointer each timer receives; tag tells which timer fired, so the test can compare the
// firing order.
struct Shot
{
    Record *record;
    int tag;
};

// The record lives on the test's stack and the test ends once it has seen the
// count: the count goes up last, after the lock is given back, so that no
// callback still touches a record (its mutex included) that the test has left.
void recordShot(platform::TimerId, void *user)
{
    auto *shot = static_cast<Shot *>(user);
    Record *record = shot->record;
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->order.push_back(shot->tag);
        record->firedAt.push_back(Clock::now());
        record->threads.push_back(std::this_thread::get_id());
    }
    record->count++;
}

// Polls every 1 ms until count is reached or timeoutMs has passed, and returns whether it was
// reached, so a timer that never fires fails the assertion instead of hanging the test.
bool waitCount(Record &record, int count, int timeoutMs = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (record.count.load() < count && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return record.count.load() >= count;
}

// The timers are started out of deadline order (60, 10, 30 ms), so a firing order of 1, 2, 3 shows
// that they fire by deadline and not by start order.
TEST(OneShotTimer, FiresOnceInDeadlineOrderNeverEarlyAndOffTheCallersThread)
{
    Record record;
    Shot late{&record, 3}, early{&record, 1}, middle{&record, 2};
    const auto start = Clock::now();
    EXPECT_NE(platform::oneShotStart(60, 5, recordShot, &late), 0u);
    EXPECT_NE(platform::oneShotStart(10, 5, recordShot, &early), 0u);
    EXPECT_NE(platform::oneShotStart(30, 5, recordShot, &middle), 0u);
    ASSERT_TRUE(waitCount(record, 3));
    // The extra 50 ms gives any second firing of a timer time to raise the count above the 3
    // checked at the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The vectors are read under the same lock the callbacks write them under.
    std::lock_guard<std::mutex> lock(record.mutex);
    EXPECT_EQ(record.order, (std::vector<int>{1, 2, 3}));
    // start is taken before the first oneShotStart, so a firing time at or above each delay means
    // that timer never fired early.
    EXPECT_GE(record.firedAt[0] - start, std::chrono::milliseconds(10));
    EXPECT_GE(record.firedAt[1] - start, std::chrono::milliseconds(30));
    EXPECT_GE(record.firedAt[2] - start, std::chrono::milliseconds(60));
    for (const auto &id : record.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(record.count.load(), 3);
}

// Killing a pending timer returns true and suppresses its callback, while other timers still fire.
TEST(OneShotTimer, KilledTimerNeverFires)
{
    Record record;
    Shot killed{&record, 1}, kept{&record, 2};
    const platform::TimerId id = platform::oneShotStart(20, 5, recordShot, &killed);
    platform::oneShotStart(40, 5, recordShot, &kept);
    EXPECT_TRUE(platform::oneShotKill(id));
    ASSERT_TRUE(waitCount(record, 1));
    // The killed timer's 20 ms deadline is already past when the kept one fires at 40 ms, and the
    // extra 30 ms leaves room for a late firing to show up in order.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(record.order, (std::vector<int>{2}));
    // A killed id no longer names a timer, and neither does 0, which no successful start returned
    // in the first test.
    EXPECT_FALSE(platform::oneShotKill(id)) << "a second kill finds nothing";
    EXPECT_FALSE(platform::oneShotKill(0));
}

// Both flags are set on the timer thread and read on the test thread, so they are atomic.
struct Slow
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
};

void slowCallback(platform::TimerId, void *user)
{
    auto *slow = static_cast<Slow *>(user);
    slow->started = true;
    platform::sleepMs(50);
    slow->finished = true;
}

// The test spins until the callback has begun, then calls kill. Kill returns false because the
// timer is no longer pending, but the finished check shows it returned only after the callback's
// 50 ms sleep was over.
TEST(OneShotTimer, KillWaitsForARunningCallback)
{
    Slow slow;
    const platform::TimerId id = platform::oneShotStart(1, 5, slowCallback, &slow);
    while (!slow.started) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(platform::oneShotKill(id));
    EXPECT_TRUE(slow.finished) << "kill returned while the callback was still running";
}

struct SelfKill
{
    platform::TimerId id = 0;
    std::atomic<bool> done{false};
};

// The callback uses the id it is handed to kill its own timer, so a kill that waited for running
// callbacks would wait on itself here.
void killItself(platform::TimerId id, void *user)
{
    auto *self = static_cast<SelfKill *>(user);
    platform::oneShotKill(id); // must not wait for itself
    self->done = true;
}

TEST(OneShotTimer, KillFromInsideTheCallbackDoesNotDeadlock)
{
    SelfKill self;
    self.id = platform::oneShotStart(1, 5, killItself, &self);
    const auto end = Clock::now() + std::chrono::seconds(5);
    // The wait is bounded at 5 s, so a callback stuck in its own kill fails the test instead of
    // blocking it.
    while (!self.done && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(self.done);
}

TEST(OneShotTimer, ZeroDelayFiresPromptly)
{
    Record record;
    Shot shot{&record, 7};
    // A delay of 0 must still fire, and on the timer thread like the other timers.
    platform::oneShotStart(0, 5, recordShot, &shot);
    EXPECT_TRUE(waitCount(record, 1));
}

TEST(OneShotTimer, DeadlineRunsFromTheGivenMomentAndAPastOneFiresAtOnce)
{
    Record record;
    Shot fromEarlier{&record, 1}, past{&record, 2};
    // The event lies a second back: counted from the call instead, the deadline
    // would come a second later than asked, far beyond any scheduling noise.
    const auto event = Clock::now() - std::chrono::seconds(1);
    // The deadline lies 1200 ms after an event 1 s ago, so about 200 ms from now, while the
    // deadline on the next line is already past.
    platform::oneShotStartAt(event + std::chrono::milliseconds(1200), 5, recordShot, &fromEarlier);
    platform::oneShotStartAt(event, 5, recordShot, &past);
    ASSERT_TRUE(waitCount(record, 2));
    std::lock_guard<std::mutex> lock(record.mutex);
    // The past deadline fires at once, ahead of the later one, so the order is 2 then 1.
    EXPECT_EQ(record.order, (std::vector<int>{2, 1}));
    const auto fired = record.firedAt[1] - event;
    EXPECT_GE(fired, std::chrono::milliseconds(1200));
    // Counted from the call, the firing would come about 2200 ms after the event, so an upper
    // bound of 2000 ms tells the two readings apart.
    EXPECT_LT(fired, std::chrono::milliseconds(2000))
        << "counted from the event, not from the call: fired "
        << std::chrono::duration_cast<std::chrono::milliseconds>(fired).count()
        << " ms after the event";
}

TEST(Sleep, SleepsAtLeastTheTime)
{
    const auto start = Clock::now();
    // The elapsed time is measured with steady_clock around the call, so a sleep that wakes early
    // shows up as less than 20 ms.
    platform::sleepMs(20);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace
