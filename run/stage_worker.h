#pragma once

// The stage's own thread: calls into the stage library that wait (a move with
// wait = 1) run here, one after the other, so that the GUI thread never waits
// for the stage. A call's result is handed to the GUI thread as a queued call on
// `context`; the thread is started with the worker and ends with it.
//
// A call that never returns (a jammed axis, a controller that stopped
// answering) keeps the thread: the worker's destructor then leaves it behind
// (detached, with everything it uses kept alive) rather than wait for it, so
// the program can still end.

#include <QObject>

#include <functional>
#include <memory>

namespace run {

class StageWorker
{
public:
    using Call = std::function<int()>;
    using Done = std::function<void(int result)>;

    // `context` lives on the thread that gets the results (the GUI thread) and
    // outlives the worker.
    explicit StageWorker(QObject *context);
    ~StageWorker();

    StageWorker(const StageWorker &) = delete;
    StageWorker &operator=(const StageWorker &) = delete;

    // Queues `call` for the stage's thread; `done` runs on the context's thread
    // with its result. Never waits for the stage.
    void post(Call call, Done done);
    // A call is queued or under way.
    bool isBusy() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

} // namespace run
