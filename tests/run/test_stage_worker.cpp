// The stage's thread: calls run there in the order posted, their results come
// back on the GUI thread, the worker is busy exactly while a call is queued or
// under way, and a worker whose call never returns can still be destroyed
// without waiting for it, and never hands that call's result to anyone.
#include "run/stage_worker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the event loop until `done` holds; false after 10 s (a guard, not a
// measure: the cases never come near it).
template <typename F> bool spinUntil(F done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

TEST(StageWorker, CallsRunInOrderOffTheGuiThreadAndAnswerOnIt)
{
    QObject context;
    run::StageWorker worker(&context);
    const std::thread::id gui = std::this_thread::get_id();
    std::vector<int> calledInOrder;
    std::vector<int> answered;
    std::atomic<bool> offGui{true};
    bool answeredOnGui = true;
    for (int i = 0; i < 5; ++i) {
        worker.post(
            [&, i] {
                offGui = offGui && std::this_thread::get_id() != gui;
                calledInOrder.push_back(i); // one call at a time: no lock needed
                return 10 + i;
            },
            [&](int result) {
                answeredOnGui = answeredOnGui && std::this_thread::get_id() == gui;
                answered.push_back(result);
            });
    }
    ASSERT_TRUE(spinUntil([&] { return answered.size() == 5; }));
    EXPECT_EQ(calledInOrder, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(answered, (std::vector<int>{10, 11, 12, 13, 14}));
    EXPECT_TRUE(offGui.load());
    EXPECT_TRUE(answeredOnGui);
    EXPECT_FALSE(worker.isBusy());
}

TEST(StageWorker, BusyFromThePostUntilTheCallHasReturned)
{
    QObject context;
    run::StageWorker worker(&context);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> inCall{false};
    bool answered = false;
    EXPECT_FALSE(worker.isBusy());
    worker.post(
        [&inCall, released] {
            inCall = true;
            released.wait();
            return 0;
        },
        [&answered](int) { answered = true; });
    EXPECT_TRUE(worker.isBusy());
    ASSERT_TRUE(spinUntil([&] { return inCall.load(); }));
    EXPECT_TRUE(worker.isBusy()) << "a call under way";
    EXPECT_FALSE(answered);
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_FALSE(worker.isBusy());
}

TEST(StageWorker, AStuckCallDoesNotHoldUpTheEndAndItsResultGoesNowhere)
{
    auto context = std::make_unique<QObject>();
    auto worker = std::make_unique<run::StageWorker>(context.get());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> inCall{false};
    bool answered = false;
    int queuedCalls = 0;
    worker->post(
        [&inCall, released, returned] {
            inCall = true;
            released.wait();
            *returned = true;
            return 5;
        },
        [&answered](int) { answered = true; });
    // A call queued behind the stuck one is dropped with the worker.
    worker->post([&queuedCalls] { return ++queuedCalls; }, [&answered](int) { answered = true; });
    ASSERT_TRUE(spinUntil([&] { return inCall.load(); }));
    worker.reset(); // must return although the call has not
    EXPECT_FALSE(returned->load());
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return returned->load(); }));
    // Whatever the thread might still post would have come by now.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(answered);
    EXPECT_EQ(queuedCalls, 0);
}

} // namespace
