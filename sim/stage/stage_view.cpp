/*
 * Chooses, once per process, where the stage's reports go: a view that does nothing when
 * TANGO_SIM_VIEW is empty or its file cannot be opened, otherwise a publisher with a writer
 * thread. Report calls only merge their news into a shared News under the mutex. The thread wakes
 * every kWriterPeriod, takes a copy, clears the pending segments and writes the copy into the
 * mapped file between beginWrite and endWrite with the mutex released. Only that thread writes the
 * file, so the stage's own calls never wait on it.
 */
#include "sim/stage/stage_view.h"

#include "sim/published/mapped_state.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tangosim {

namespace {

// How long news may wait for the writer: well under the view's refresh.
constexpr std::chrono::milliseconds kWriterPeriod(10);

// Publishes nothing: TANGO_SIM_VIEW is unset, or its file could not be made.
class Silent final : public StageView
{
public:
    void connected(bool) override {}
    void moveStarted(double, double, double, double, std::int64_t, std::int64_t) override {}
    void moveEnded(double, double, std::int64_t) override {}
    void origin(double, double, std::int64_t) override {}
};

class Publisher final : public StageView
{
public:
    explicit Publisher(const std::string &path, std::string &error)
    {
        if (!file.open(path, error)) {
            return;
        }
        // The thread starts only after a successful open, so its joinable state serves as isOpen
        // and state() is mapped whenever run uses it.
        writer = std::thread([this] { run(); });
    }

    ~Publisher()
    {
        if (writer.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Set under the mutex so that run cannot miss it between checking the predicate
                // and waiting.
                stopping = true;
            }
            wake.notify_one();
            writer.join();
        }
    }

    bool isOpen() const { return writer.joinable(); }

    void connected(bool on) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        news.connected = on;
        news.changed = true;
    }

    void moveStarted(double x0, double y0, double x1, double y1, std::int64_t beginUs,
                     std::int64_t endUs) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        news.moving = true;
        news.current = {published::SegmentMove,
                        0,
                        std::uint64_t(beginUs),
                        std::uint64_t(endUs),
                        x0,
                        y0,
                        x1,
                        y1};
        news.changed = true;
    }

    void moveEnded(double x, double y, std::int64_t endUs) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        news.moving = false;
        news.current.endUs = std::uint64_t(endUs);
        news.current.x1 = x;
        news.current.y1 = y;
        news.segments.push_back(news.current);
        news.x = x;
        news.y = y;
        news.changed = true;
    }

    void origin(double x, double y, std::int64_t us) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The segment runs from the last known position, kept from the latest moveEnded or origin,
        // to the declared one; nothing moved, so its begin and end times match.
        news.segments.push_back({published::SegmentOrigin, 0, std::uint64_t(us), std::uint64_t(us),
                                 news.x, news.y, x, y});
        news.x = x;
        news.y = y;
        news.changed = true;
    }

private:
    struct News
    {
        bool changed = false;
        bool connected = false;
        bool moving = false;
        published::StageSegment current{};
        double x = 0, y = 0;
        std::vector<published::StageSegment> segments; // not yet in the file
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // Returns on a notify after stopping is set or after 10 ms; the predicate also covers
            // spurious wakeups.
            wake.wait_for(lock, kWriterPeriod, [this] { return stopping; });
            if (news.changed) {
                News taken = news;
                news.segments.clear();
                news.changed = false;
                lock.unlock();
                publish(taken);
                lock.lock();
            }
            // Checked after publishing, so news handed over before the destructor still reaches
            // the file.
            if (stopping) {
                return;
            }
        }
    }

    void publish(const News &n)
    {
        published::StageState &s = file.state();
        file.beginWrite();
        s.connected = n.connected ? 1 : 0;
        s.moving = n.moving ? 1 : 0;
        s.current = n.current;
        s.x = n.x;
        s.y = n.y;
        for (const published::StageSegment &segment : n.segments) {
            // The file's segments form a ring: with segmentCount 4097 the next one goes to slot 1,
            // replacing segment 1.
            s.segments[s.segmentCount % published::SegmentSlots] = segment;
            ++s.segmentCount;
        }
        file.endWrite();
    }

    published::Writer<published::StageState> file;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    News news;
    std::thread writer;
};

StageView &make()
{
    static Silent silent;
    const char *path = std::getenv("TANGO_SIM_VIEW");
    if (path == nullptr || *path == '\0') {
        return silent;
    }
    std::string error;
    // Constructed on the first call only; make itself runs once, through instance's static
    // reference.
    static Publisher publisher(path, error);
    if (!publisher.isOpen()) {
        std::fprintf(stderr, "Tango_DLL (virtual stage): no live view: %s\n", error.c_str());
        return silent;
    }
    return publisher;
}

} // namespace

StageView &StageView::instance()
{
    static StageView &view = make();
    return view;
}

} // namespace tangosim
