#include "platform/background_writer.h"

#include "platform/background_writer_system.h"
#include "platform/pi_mutex.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Texts of one sink joined into one write at most.
constexpr std::size_t kBatchBytes = 16384;
// A sink without a descriptor that took less than all is tried again after this.
constexpr int kRetryMs = 20;
// How often a waiter looks whether its texts are out.
constexpr auto kWaitStep = std::chrono::microseconds(200);
// After finish() has waited its limit, how long the thread may take to come out
// of the write it is in before it is left to itself.
constexpr auto kEndGrace = std::chrono::milliseconds(100);

struct Entry
{
    std::string text;
    const char *source = nullptr;
    int line = 0;
    std::uint64_t seq = 0; // the order of posting, over all sinks
};

// First in, first out. It only grows: once it has reached the size a run needs,
// queuing allocates nothing.
class Ring
{
public:
    bool empty() const { return count == 0; }
    const Entry &front() const { return slots[head]; }

    void pushBack(Entry &&entry)
    {
        if (count == slots.size()) {
            grow();
        }
        slots[(head + count) % slots.size()] = std::move(entry);
        ++count;
    }

    void pushFront(Entry &&entry)
    {
        if (count == slots.size()) {
            grow();
        }
        head = (head + slots.size() - 1) % slots.size();
        slots[head] = std::move(entry);
        ++count;
    }

    Entry popFront()
    {
        Entry entry = std::move(slots[head]);
        head = (head + 1) % slots.size();
        --count;
        return entry;
    }

private:
    void grow()
    {
        std::vector<Entry> bigger(std::max<std::size_t>(64, slots.size() * 2));
        for (std::size_t i = 0; i < count; ++i) {
            bigger[i] = std::move(slots[(head + i) % slots.size()]);
        }
        slots.swap(bigger);
        head = 0;
    }

    std::vector<Entry> slots;
    std::size_t head = 0;
    std::size_t count = 0;
};

} // namespace

std::string BackgroundWriter::Sink::droppedNote(std::size_t chars) const
{
    char text[96];
    std::snprintf(text, sizeof text,
                  "*** %zu characters dropped here: they came faster than they could be "
                  "written ***\n",
                  chars);
    return text;
}

std::string writer_system::consoleDroppedNote(std::size_t chars)
{
    char text[128];
    std::snprintf(text, sizeof text,
                  "\n*** %zu characters of console output dropped here: the console did not "
                  "take them in time ***\n",
                  chars);
    return text;
}

struct BackgroundWriter::State
{
    struct Queue
    {
        Sink *sink = nullptr;
        Ring entries;
        std::size_t dropped = 0;  // characters dropped since the last note
        std::uint64_t inHand = 0; // the first sequence number the writer holds, 0 none
        bool blocked = false;     // took nothing in this round
    };

    // Guards everything below but the atomics. Posting holds it for a few loads
    // and stores; the writer never holds it while it writes.
    PiMutex mutex;
    std::vector<std::unique_ptr<Queue>> queues; // in the order the sinks were first posted to
    std::map<std::string, std::unique_ptr<Sink>> files;
    std::size_t queued = 0; // characters in the queues
    std::uint64_t lastSeq = 0;
    bool sleeping = false;
    bool stopping = false;

    std::atomic<std::size_t> capacity;
    std::atomic<std::size_t> droppedTotal{0};
    std::atomic<bool> ended{false};
    writer_system::Wakeup wakeup;
    std::thread thread;

    explicit State(std::size_t chars) : capacity(chars) {}

    Queue &queueFor(Sink &sink)
    {
        for (const auto &q : queues) {
            if (q->sink == &sink) {
                return *q;
            }
        }
        queues.push_back(std::make_unique<Queue>());
        queues.back()->sink = &sink;
        return *queues.back();
    }

    // Drops the oldest texts, whatever their sink, until `chars` more fit.
    void makeRoom(std::size_t chars)
    {
        const std::size_t limit = capacity.load(std::memory_order_relaxed);
        while (queued + chars > limit) {
            Queue *oldest = nullptr;
            for (const auto &q : queues) {
                if (!q->entries.empty() &&
                    (oldest == nullptr || q->entries.front().seq < oldest->entries.front().seq)) {
                    oldest = q.get();
                }
            }
            if (oldest == nullptr) {
                return;
            }
            const std::size_t size = oldest->entries.popFront().text.size();
            oldest->dropped += size;
            droppedTotal += size;
            queued -= size;
        }
    }

    bool waitWritten(const Sink *only, std::chrono::milliseconds limit);

    // Whether everything posted to `q` up to `seq` is out, its drop note included.
    static bool writtenThrough(const Queue &q, std::uint64_t seq)
    {
        return (q.inHand == 0 || q.inHand > seq) && q.dropped == 0 &&
               (q.entries.empty() || q.entries.front().seq > seq);
    }

    void wake() { wakeup.wake(); }

    // Takes the next batch of `q` into `out`; false when it has nothing.
    bool take(Queue &q, std::string &out, std::string &note, const char *&source, int &line)
    {
        if (q.blocked || (q.entries.empty() && q.dropped == 0)) {
            return false;
        }
        if (q.dropped > 0) {
            note = q.sink->droppedNote(q.dropped);
            q.dropped = 0;
        }
        q.inHand = lastSeq; // a note alone
        if (!q.entries.empty()) {
            Entry first = q.entries.popFront();
            queued -= first.text.size();
            q.inHand = first.seq;
            source = first.source;
            line = first.line;
            out = std::move(first.text);
            while (q.sink->joinsTexts() && !q.entries.empty() && out.size() < kBatchBytes) {
                Entry next = q.entries.popFront();
                queued -= next.text.size();
                out += next.text;
            }
        }
        return true;
    }

    void run()
    {
        for (;;) {
            bool progress = false;
            for (std::size_t i = 0;; ++i) {
                Queue *q = nullptr;
                {
                    std::lock_guard<PiMutex> lock(mutex);
                    if (stopping || i >= queues.size()) {
                        break;
                    }
                    q = queues[i].get();
                    if (q->blocked || (q->entries.empty() && q->dropped == 0)) {
                        continue;
                    }
                }
                const bool ready = q->sink->canTake();
                std::string text, note;
                const char *source = nullptr;
                int line = 0;
                {
                    std::lock_guard<PiMutex> lock(mutex);
                    if (!ready) {
                        q->blocked = true;
                        continue;
                    }
                    if (!take(*q, text, note, source, line)) {
                        continue;
                    }
                }
                if (!note.empty()) {
                    if (q->sink->joinsTexts()) {
                        text.insert(0, note);
                    } else {
                        q->sink->write(note, nullptr, 0);
                    }
                }
                const std::size_t taken = text.empty() ? 0 : q->sink->write(text, source, line);
                std::lock_guard<PiMutex> lock(mutex);
                if (taken < text.size()) {
                    // The rest goes first next time, with the place of its first text.
                    Entry rest{text.substr(taken), source, line, q->inHand};
                    queued += rest.text.size();
                    q->entries.pushFront(std::move(rest));
                    q->blocked = taken == 0;
                }
                q->inHand = 0;
                progress = progress || taken > 0 || !note.empty();
            }

            // Nothing more to do now: sleep until a post, a sink's descriptor that
            // can be written, or the pause of a sink without one.
            std::vector<int> fds;
            std::vector<Queue *> waiting;
            bool retryLater = false;
            {
                std::lock_guard<PiMutex> lock(mutex);
                if (stopping) {
                    break;
                }
                if (progress) {
                    continue;
                }
                bool work = false;
                for (const auto &q : queues) {
                    if (q->blocked) {
                        const int fd = q->sink->pollFd();
                        if (fd >= 0) {
                            fds.push_back(fd);
                            waiting.push_back(q.get());
                        } else {
                            retryLater = true;
                        }
                    } else if (!q->entries.empty() || q->dropped > 0) {
                        work = true;
                    }
                }
                if (work) {
                    continue;
                }
                sleeping = true;
            }
            std::vector<bool> ready;
            wakeup.sleep(fds, ready, retryLater ? kRetryMs : -1);
            std::lock_guard<PiMutex> lock(mutex);
            sleeping = false;
            // A sink with a descriptor is tried again once the descriptor says so;
            // one without after its pause (or any wake-up: trying is cheap).
            for (const auto &q : queues) {
                if (q->sink->pollFd() < 0) {
                    q->blocked = false;
                }
            }
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (ready[k]) {
                    waiting[k]->blocked = false;
                }
            }
        }
        ended = true;
    }
};

BackgroundWriter::BackgroundWriter(std::size_t capacity) : state(std::make_shared<State>(capacity))
{
    state->thread = writer_system::startThread([s = state] { s->run(); });
}

BackgroundWriter::~BackgroundWriter()
{
    finish(kFinishLimit);
}

BackgroundWriter &BackgroundWriter::instance()
{
    // Never destroyed: texts may be posted until the very end. What is queued
    // when the process exits is written out then, within the limit.
    static BackgroundWriter *const writer = [] {
        auto *w = new BackgroundWriter();
        std::atexit([] { instance().finish(kFinishLimit); });
        return w;
    }();
    return *writer;
}

BackgroundWriter::Sink &BackgroundWriter::console()
{
    static Sink *const sink = writer_system::makeConsole().release();
    return *sink;
}

BackgroundWriter::Sink &BackgroundWriter::file(const std::string &path)
{
    std::lock_guard<PiMutex> lock(state->mutex);
    std::unique_ptr<Sink> &sink = state->files[path];
    if (!sink) {
        sink = writer_system::makeFile(path);
    }
    return *sink;
}

void BackgroundWriter::post(Sink &sink, std::string text, const char *source, int line)
{
    State &s = *state;
    const std::size_t limit = s.capacity.load(std::memory_order_relaxed);
    std::size_t cut = 0;
    if (text.size() > limit) {
        cut = text.size() - limit; // only its end fits
        text.erase(0, cut);
    }
    bool wake = false;
    {
        std::lock_guard<PiMutex> lock(s.mutex);
        if (s.stopping) {
            s.droppedTotal += text.size() + cut;
            return;
        }
        State::Queue &q = s.queueFor(sink);
        q.dropped += cut;
        s.droppedTotal += cut;
        s.makeRoom(text.size());
        s.queued += text.size();
        q.entries.pushBack(Entry{std::move(text), source, line, ++s.lastSeq});
        wake = s.sleeping;
        s.sleeping = false;
    }
    if (wake) {
        s.wake();
    }
}

void BackgroundWriter::print(std::string text)
{
    post(console(), std::move(text));
}

void BackgroundWriter::append(const std::string &path, std::string bytes)
{
    post(file(path), std::move(bytes));
}

// Waits until everything posted so far to `only` (every sink when null) is
// written or dropped.
bool BackgroundWriter::State::waitWritten(const Sink *only, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    std::uint64_t target;
    {
        std::lock_guard<PiMutex> lock(mutex);
        target = lastSeq;
    }
    for (;;) {
        {
            std::lock_guard<PiMutex> lock(mutex);
            bool done = true;
            for (const auto &q : queues) {
                if (only == nullptr || q->sink == only) {
                    done = done && writtenThrough(*q, target);
                }
            }
            if (done) {
                return true;
            }
        }
        if (Clock::now() >= end || ended) {
            return false;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
}

bool BackgroundWriter::waitWritten(std::chrono::milliseconds limit)
{
    return state->waitWritten(nullptr, limit);
}

bool BackgroundWriter::waitWritten(Sink &sink, std::chrono::milliseconds limit)
{
    return state->waitWritten(&sink, limit);
}

bool BackgroundWriter::finish(std::chrono::milliseconds limit)
{
    State &s = *state;
    const bool written = waitWritten(limit);
    {
        std::lock_guard<PiMutex> lock(s.mutex);
        if (s.stopping) {
            return written;
        }
        s.stopping = true;
        s.sleeping = false;
        std::size_t left = 0;
        for (const auto &q : s.queues) {
            left += q->dropped;
        }
        s.droppedTotal += s.queued + left;
    }
    s.wake();
    const auto end = Clock::now() + kEndGrace;
    while (!s.ended && Clock::now() < end) {
        std::this_thread::sleep_for(kWaitStep);
    }
    if (s.ended) {
        s.thread.join();
    } else {
        s.thread.detach(); // still inside a write that does not return; it keeps its own state
    }
    return written;
}

void BackgroundWriter::setCapacity(std::size_t capacity)
{
    state->capacity = capacity;
}

std::size_t BackgroundWriter::droppedChars() const
{
    return state->droppedTotal;
}

} // namespace platform
