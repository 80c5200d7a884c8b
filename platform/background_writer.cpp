#include "platform/background_writer.h"

#include "platform/background_writer_system.h"
#include "platform/pi_mutex.h"

#include <algorithm>
#include <array>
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

constexpr std::uint32_t kNone = UINT32_MAX;

// Texts are kept in blocks of this many bytes, chained: a block pool never
// runs out before the limit in characters or in texts is reached, so dropping
// the oldest always makes room, and any block fits any text's piece.
constexpr std::size_t kBlockBytes = 64;

struct Block
{
    char bytes[kBlockBytes];
    std::uint32_t next;
};

struct Entry
{
    std::uint64_t seq = 0; // the order of posting, over all sinks
    const char *source = nullptr;
    int line = 0;
    std::size_t size = 0;
    std::uint32_t firstBlock = kNone;
    std::uint32_t next = kNone; // the next text of the same sink, or the next free entry
};

std::size_t blocksFor(std::size_t size)
{
    return (size + kBlockBytes - 1) / kBlockBytes;
}

// The queue's storage: entries and blocks made once, handed out and taken back
// through free lists. Nothing here allocates after the constructor.
class Store
{
public:
    Store(std::size_t chars, std::size_t entryCount)
        : entryCount(std::max<std::size_t>(entryCount, 1)),
          blockCount(this->entryCount + blocksFor(chars) + 1),
          entries(new Entry[this->entryCount]), blocks(new Block[blockCount])
    {
        for (std::size_t i = 0; i < this->entryCount; ++i) {
            entries[i].next = i + 1 < this->entryCount ? std::uint32_t(i + 1) : kNone;
        }
        for (std::size_t i = 0; i < blockCount; ++i) {
            blocks[i].next = i + 1 < blockCount ? std::uint32_t(i + 1) : kNone;
        }
        freeEntry = 0;
        freeBlock = 0;
        freeBlocks = blockCount;
    }

    bool hasRoom(std::size_t size) const
    {
        return freeEntry != kNone && freeBlocks >= blocksFor(size);
    }

    // Copies `text` into a new entry; hasRoom(text.size()) must hold.
    std::uint32_t put(std::string_view text, std::uint64_t seq, const char *source, int line)
    {
        const std::uint32_t e = freeEntry;
        Entry &entry = entries[e];
        freeEntry = entry.next;
        entry = Entry{seq, source, line, text.size(), kNone, kNone};
        std::uint32_t *link = &entry.firstBlock;
        for (std::size_t done = 0; done < text.size(); done += kBlockBytes) {
            const std::uint32_t b = freeBlock;
            freeBlock = blocks[b].next;
            --freeBlocks;
            text.copy(blocks[b].bytes, kBlockBytes, done);
            blocks[b].next = kNone;
            *link = b;
            link = &blocks[b].next;
        }
        return e;
    }

    Entry &operator[](std::uint32_t e) { return entries[e]; }
    const Entry &operator[](std::uint32_t e) const { return entries[e]; }

    void appendText(std::uint32_t e, std::string &out) const
    {
        std::size_t left = entries[e].size;
        for (std::uint32_t b = entries[e].firstBlock; b != kNone && left > 0; b = blocks[b].next) {
            const std::size_t n = std::min(left, kBlockBytes);
            out.append(blocks[b].bytes, n);
            left -= n;
        }
    }

    // Gives the entry and its blocks back.
    void release(std::uint32_t e)
    {
        Entry &entry = entries[e];
        std::uint32_t b = entry.firstBlock;
        while (b != kNone) {
            const std::uint32_t next = blocks[b].next;
            blocks[b].next = freeBlock;
            freeBlock = b;
            ++freeBlocks;
            b = next;
        }
        entry.firstBlock = kNone;
        entry.next = freeEntry;
        freeEntry = e;
    }

private:
    const std::size_t entryCount;
    const std::size_t blockCount;
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<Block[]> blocks;
    std::uint32_t freeEntry = kNone;
    std::uint32_t freeBlock = kNone;
    std::size_t freeBlocks = 0;
};

} // namespace

std::string BackgroundWriter::Sink::droppedNote(std::size_t chars) const
{
    char text[128]; // room for the longest count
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
        std::uint32_t head = kNone; // the oldest queued text, or kNone
        std::uint32_t tail = kNone;
        std::size_t dropped = 0;  // characters dropped since the last note
        std::uint64_t inHand = 0; // the first sequence number the writer holds, 0 none
        bool blocked = false;     // took nothing in this round
        // What the sink left of the writer's last batch: it goes first next
        // time, with the place and sequence number of its first text. Only the
        // writer's thread fills it.
        std::string carry;
        const char *carrySource = nullptr;
        int carryLine = 0;
        std::uint64_t carrySeq = 0;

        bool hasWork() const { return head != kNone || dropped > 0 || !carry.empty(); }
        bool idle() const { return !hasWork() && inHand == 0; }
    };

    // Guards everything below but the atomics. Posting holds it for a few loads
    // and stores; the writer never holds it while it writes.
    PiMutex mutex;
    Store store;
    const std::size_t madeChars;
    std::array<Queue, kMaxSinks> queues; // the first `queueCount` are in use
    std::size_t queueCount = 0;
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

    State(std::size_t chars, std::size_t entries)
        : store(chars, entries), madeChars(chars), capacity(chars)
    {
    }

    // The queue of `sink`; null when every place is taken by a sink with texts.
    Queue *queueFor(Sink &sink)
    {
        for (std::size_t i = 0; i < queueCount; ++i) {
            if (queues[i].sink == &sink) {
                return &queues[i];
            }
        }
        Queue *q = nullptr;
        if (queueCount < queues.size()) {
            q = &queues[queueCount++];
        } else {
            for (std::size_t i = 0; i < queueCount && q == nullptr; ++i) {
                if (queues[i].idle()) {
                    q = &queues[i];
                }
            }
        }
        if (q != nullptr) {
            q->sink = &sink;
            q->blocked = false;
        }
        return q;
    }

    void pushBack(Queue &q, std::uint32_t e)
    {
        if (q.tail == kNone) {
            q.head = e;
        } else {
            store[q.tail].next = e;
        }
        q.tail = e;
    }

    // Takes the oldest text of `q` off the queue, without giving it back.
    std::uint32_t popFront(Queue &q)
    {
        const std::uint32_t e = q.head;
        q.head = store[e].next;
        if (q.head == kNone) {
            q.tail = kNone;
        }
        queued -= store[e].size;
        return e;
    }

    // Drops the oldest texts, whatever their sink, until a text of `chars`
    // characters fits in characters, texts and blocks. False when it cannot.
    bool makeRoom(std::size_t chars)
    {
        const std::size_t limit = capacity.load(std::memory_order_relaxed);
        while (queued + chars > limit || !store.hasRoom(chars)) {
            Queue *oldest = nullptr;
            for (std::size_t i = 0; i < queueCount; ++i) {
                Queue &q = queues[i];
                if (q.head != kNone &&
                    (oldest == nullptr || store[q.head].seq < store[oldest->head].seq)) {
                    oldest = &q;
                }
            }
            if (oldest == nullptr) {
                return false;
            }
            const std::uint32_t e = popFront(*oldest);
            const std::size_t size = store[e].size;
            store.release(e);
            oldest->dropped += size;
            droppedTotal += size;
        }
        return true;
    }

    void post(Sink &sink, std::string_view text, const char *source, int line)
    {
        const std::size_t limit = capacity.load(std::memory_order_relaxed);
        std::size_t cut = 0;
        if (text.size() > limit) {
            cut = text.size() - limit; // only its end fits
            text.remove_prefix(cut);
        }
        bool wake = false;
        {
            std::lock_guard<PiMutex> lock(mutex);
            Queue *q = stopping ? nullptr : queueFor(sink);
            if (q == nullptr) {
                droppedTotal += text.size() + cut;
                return;
            }
            q->dropped += cut;
            droppedTotal += cut;
            if (!makeRoom(text.size())) {
                q->dropped += text.size();
                droppedTotal += text.size();
                return;
            }
            queued += text.size();
            pushBack(*q, store.put(text, ++lastSeq, source, line));
            wake = sleeping;
            sleeping = false;
        }
        if (wake) {
            wakeup.wake();
        }
    }

    bool waitWritten(const Sink *only, std::chrono::milliseconds limit);

    // Whether everything posted to `q` up to `seq` is out, its drop note included.
    bool writtenThrough(const Queue &q, std::uint64_t seq) const
    {
        return (q.inHand == 0 || q.inHand > seq) && q.dropped == 0 &&
               (q.head == kNone || store[q.head].seq > seq) &&
               (q.carry.empty() || q.carrySeq > seq);
    }

    void wake() { wakeup.wake(); }

    // Takes the next batch of `q` into `out` (what the sink left last time
    // goes alone); `noteChars` says how many characters were dropped before it.
    // False when it has nothing.
    bool take(Queue &q, std::string &out, std::size_t &noteChars, const char *&source, int &line)
    {
        if (q.blocked || !q.hasWork()) {
            return false;
        }
        if (!q.carry.empty()) {
            out.swap(q.carry);
            q.carry.clear();
            q.inHand = q.carrySeq;
            source = q.carrySource;
            line = q.carryLine;
            return true;
        }
        noteChars = q.dropped;
        q.dropped = 0;
        q.inHand = lastSeq; // a note alone
        if (q.head != kNone) {
            const std::uint32_t first = popFront(q);
            q.inHand = store[first].seq;
            source = store[first].source;
            line = store[first].line;
            store.appendText(first, out);
            store.release(first);
            while (q.sink->joinsTexts() && q.head != kNone && out.size() < kBatchBytes) {
                const std::uint32_t next = popFront(q);
                store.appendText(next, out);
                store.release(next);
            }
        }
        return true;
    }

    void run()
    {
        // The writer's own buffers: made here, reused for every batch.
        std::string text, rest;
        text.reserve(kBatchBytes);
        std::vector<int> fds;
        std::vector<Queue *> waiting;
        std::vector<bool> ready;
        for (;;) {
            bool progress = false;
            for (std::size_t i = 0;; ++i) {
                Queue *q = nullptr;
                {
                    std::lock_guard<PiMutex> lock(mutex);
                    if (stopping || i >= queueCount) {
                        break;
                    }
                    q = &queues[i];
                    if (q->blocked || !q->hasWork()) {
                        continue;
                    }
                }
                const bool canTake = q->sink->canTake();
                text.clear();
                std::size_t noteChars = 0;
                const char *source = nullptr;
                int line = 0;
                {
                    std::lock_guard<PiMutex> lock(mutex);
                    if (!canTake) {
                        q->blocked = true;
                        continue;
                    }
                    if (!take(*q, text, noteChars, source, line)) {
                        continue;
                    }
                }
                const std::string note = noteChars > 0 ? q->sink->droppedNote(noteChars) : "";
                if (!note.empty()) {
                    if (q->sink->joinsTexts()) {
                        text.insert(0, note);
                    } else {
                        q->sink->write(note, nullptr, 0);
                    }
                }
                const std::size_t taken = text.empty() ? 0 : q->sink->write(text, source, line);
                rest.clear();
                if (taken < text.size()) {
                    rest.assign(text, taken, std::string::npos);
                }
                std::lock_guard<PiMutex> lock(mutex);
                if (!rest.empty()) {
                    q->carry.swap(rest);
                    q->carrySource = source;
                    q->carryLine = line;
                    q->carrySeq = q->inHand;
                    q->blocked = taken == 0;
                }
                q->inHand = 0;
                progress = progress || taken > 0 || !note.empty();
            }

            // Nothing more to do now: sleep until a post, a sink's descriptor that
            // can be written, or the pause of a sink without one.
            fds.clear();
            waiting.clear();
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
                for (std::size_t i = 0; i < queueCount; ++i) {
                    Queue &q = queues[i];
                    if (q.blocked) {
                        const int fd = q.sink->pollFd();
                        if (fd >= 0) {
                            fds.push_back(fd);
                            waiting.push_back(&q);
                        } else {
                            retryLater = true;
                        }
                    } else if (q.hasWork()) {
                        work = true;
                    }
                }
                if (work) {
                    continue;
                }
                sleeping = true;
            }
            wakeup.sleep(fds, ready, retryLater ? kRetryMs : -1);
            std::lock_guard<PiMutex> lock(mutex);
            sleeping = false;
            // A sink with a descriptor is tried again once the descriptor says so;
            // one without after its pause (or any wake-up: trying is cheap).
            for (std::size_t i = 0; i < queueCount; ++i) {
                if (queues[i].sink->pollFd() < 0) {
                    queues[i].blocked = false;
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

BackgroundWriter::BackgroundWriter(std::size_t capacity, std::size_t entries)
    : state(std::make_shared<State>(capacity, entries))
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
    const auto found = state->files.find(path);
    if (found != state->files.end()) {
        return *found->second;
    }
    std::unique_ptr<Sink> &sink = state->files[path];
    sink = writer_system::makeFile(path);
    return *sink;
}

void BackgroundWriter::post(Sink &sink, std::string_view text, const char *source, int line)
{
    state->post(sink, text, source, line);
}

void BackgroundWriter::print(std::string_view text)
{
    post(console(), text);
}

void BackgroundWriter::append(const std::string &path, std::string_view bytes)
{
    post(file(path), bytes);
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
            for (std::size_t i = 0; i < queueCount; ++i) {
                if (only == nullptr || queues[i].sink == only) {
                    done = done && writtenThrough(queues[i], target);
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
        for (std::size_t i = 0; i < s.queueCount; ++i) {
            left += s.queues[i].dropped + s.queues[i].carry.size();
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
    state->capacity = std::min(capacity, state->madeChars);
}

std::size_t BackgroundWriter::droppedChars() const
{
    return state->droppedTotal;
}

std::uint64_t BackgroundWriter::postedTexts() const
{
    std::lock_guard<PiMutex> lock(state->mutex);
    return state->lastSeq;
}

} // namespace platform
