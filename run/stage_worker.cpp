#include "run/stage_worker.h"

#include "platform/thread_guard.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace run {

// Shared by the worker and its thread; the thread holds it as long as it runs,
// so a thread left behind never touches freed memory.
struct StageWorker::Shared
{
    struct Job
    {
        Call call;
        Done done;
    };
    std::mutex mutex; // guards jobs, quit and context; held for a few loads and stores
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool quit = false;
    QObject *context = nullptr;
    std::atomic<int> outstanding{0};
    std::thread thread;

    void loop()
    {
        // A crash inside the stage library still closes the shutter: the
        // crash handlers run on a stack of this thread's own.
        platform::guardThisThread();
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return quit || !jobs.empty(); });
                if (jobs.empty()) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            const int result = job.call();
            {
                // Under the lock: the worker's destructor, which clears the
                // context, cannot come between the check and the post.
                std::lock_guard<std::mutex> lock(mutex);
                outstanding.fetch_sub(1);
                if (!quit && context) {
                    Done done = std::move(job.done);
                    QMetaObject::invokeMethod(
                        context, [done, result] { done(result); }, Qt::QueuedConnection);
                }
            }
        }
    }
};

StageWorker::StageWorker(QObject *context) : shared(std::make_shared<Shared>())
{
    shared->context = context;
    std::shared_ptr<Shared> keep = shared;
    shared->thread = std::thread([keep] { keep->loop(); });
}

StageWorker::~StageWorker()
{
    bool stuck = false;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->quit = true;
        shared->context = nullptr;
        // Queued calls are dropped; one under way may be stuck.
        shared->outstanding.fetch_sub(int(shared->jobs.size()));
        shared->jobs.clear();
        stuck = shared->outstanding.load() > 0;
    }
    shared->wake.notify_all();
    if (stuck) {
        // Its call may never return: the thread is left to end with the process.
        shared->thread.detach();
    } else {
        shared->thread.join();
    }
}

void StageWorker::post(Call call, Done done)
{
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->outstanding.fetch_add(1);
        shared->jobs.push_back({std::move(call), std::move(done)});
    }
    shared->wake.notify_one();
}

bool StageWorker::isBusy() const
{
    return shared->outstanding.load() > 0;
}

} // namespace run
