#include "platform/background_writer.h"

#include "platform/pi_mutex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Texts of one sink joined into one write at most.
constexpr std::size_t kBatchBytes = 16384;
// After poll() has said a pipe can be written, a write of at most PIPE_BUF
// bytes does not wait.
constexpr std::size_t kConsoleChunk = PIPE_BUF;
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

// Standard output. It is written only as far as it takes bytes without
// waiting, so a pipe that nobody reads (or a stalled terminal) holds up only
// its own texts.
class ConsoleSink : public BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *, int) override
    {
        std::size_t done = 0;
        while (done < text.size()) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            const int ready = ::poll(&out, 1, 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                break; // full: later
            }
            if (ready < 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return text.size(); // nobody there any more: what went there is lost
            }
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done,
                                      std::min(text.size() - done, kConsoleChunk));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                }
                return text.size(); // a reader that went away (EPIPE) or a console that broke
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    int pollFd() const override { return STDOUT_FILENO; }

    bool canTake() override
    {
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        return ::poll(&out, 1, 0) != 0; // an error is found out by write()
    }

    std::string droppedNote(std::size_t chars) const override
    {
        char text[128];
        std::snprintf(text, sizeof text,
                      "\n*** %zu characters of console output dropped here: the console did not "
                      "take them in time ***\n",
                      chars);
        return text;
    }
};

// A file appended to, opened for each write so that a file moved away or a
// folder made later are taken as they are then.
class FileSink : public BackgroundWriter::Sink
{
public:
    explicit FileSink(std::string path) : path(std::move(path)) {}

    std::size_t write(const std::string &text, const char *, int) override
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return text.size(); // a file that cannot be written loses its texts
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return text.size();
    }

private:
    std::string path;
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
    std::map<std::string, std::unique_ptr<FileSink>> files;
    std::size_t queued = 0; // characters in the queues
    std::uint64_t lastSeq = 0;
    bool sleeping = false;
    bool stopping = false;

    std::atomic<std::size_t> capacity;
    std::atomic<std::size_t> droppedTotal{0};
    std::atomic<bool> ended{false};
    int wakeFd = -1;
    std::thread thread;

    explicit State(std::size_t chars) : capacity(chars)
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    ~State()
    {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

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

    // Whether everything posted to `q` up to `seq` is out, its drop note included.
    static bool writtenThrough(const Queue &q, std::uint64_t seq)
    {
        return (q.inHand == 0 || q.inHand > seq) && q.dropped == 0 &&
               (q.entries.empty() || q.entries.front().seq > seq);
    }

    void wake()
    {
        const std::uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // The counter is full, so the writer is awake anyway.
        }
    }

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
            std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
            std::vector<Queue *> waiting{nullptr};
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
                            fds.push_back({fd, POLLOUT, 0});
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
            ::poll(fds.data(), fds.size(), retryLater ? kRetryMs : -1);
            std::uint64_t count;
            if (::read(wakeFd, &count, sizeof count) < 0) {
                // Nothing to take: the wake-up was a sink's.
            }
            std::lock_guard<PiMutex> lock(mutex);
            sleeping = false;
            // A sink with a descriptor is tried again once the descriptor says so;
            // one without after its pause (or any wake-up: trying is cheap).
            for (const auto &q : queues) {
                if (q->sink->pollFd() < 0) {
                    q->blocked = false;
                }
            }
            for (std::size_t k = 1; k < fds.size(); ++k) {
                if (fds[k].revents != 0) {
                    waiting[k]->blocked = false;
                }
            }
        }
        ended = true;
    }
};

BackgroundWriter::BackgroundWriter(std::size_t capacity) : state(std::make_shared<State>(capacity))
{
    // The thread takes no signal: they belong to the program's own threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    state->thread = std::thread([s = state] { s->run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
    static Sink *const sink = new ConsoleSink();
    return *sink;
}

BackgroundWriter::Sink &BackgroundWriter::file(const std::string &path)
{
    std::lock_guard<PiMutex> lock(state->mutex);
    std::unique_ptr<FileSink> &sink = state->files[path];
    if (!sink) {
        sink = std::make_unique<FileSink>(path);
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

bool BackgroundWriter::waitWritten(std::chrono::milliseconds limit)
{
    State &s = *state;
    const auto end = Clock::now() + limit;
    std::uint64_t target;
    {
        std::lock_guard<PiMutex> lock(s.mutex);
        target = s.lastSeq;
    }
    for (;;) {
        {
            std::lock_guard<PiMutex> lock(s.mutex);
            bool done = true;
            for (const auto &q : s.queues) {
                done = done && State::writtenThrough(*q, target);
            }
            if (done) {
                return true;
            }
        }
        if (Clock::now() >= end || s.ended) {
            return false;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
}

bool BackgroundWriter::waitWritten(Sink &sink, std::chrono::milliseconds limit)
{
    State &s = *state;
    const auto end = Clock::now() + limit;
    std::uint64_t target;
    {
        std::lock_guard<PiMutex> lock(s.mutex);
        target = s.lastSeq;
    }
    for (;;) {
        {
            std::lock_guard<PiMutex> lock(s.mutex);
            bool done = true;
            for (const auto &q : s.queues) {
                if (q->sink == &sink) {
                    done = State::writtenThrough(*q, target);
                }
            }
            if (done) {
                return true;
            }
        }
        if (Clock::now() >= end || s.ended) {
            return false;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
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
