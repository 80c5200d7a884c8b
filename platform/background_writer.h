#pragma once

// A writer thread for texts that must not hold up the one who says them: the
// board adapter's console texts and running-log records, the message log's
// ordinary lines, the run record's rows. Posting copies the text into a
// bounded queue and returns; the writer's own thread writes it out.
//
// - Posting never waits for a console, a disk or the writer, and never
//   allocates or grows anything: it takes the queue's lock (with priority
//   inheritance where the system has it) for a few loads and stores and copies
//   the text into storage made once, when the writer starts.
// - Each destination (a sink) gets its texts in the order they were posted. A
//   console that is not read does not hold up the others: the writer waits for
//   it to take more and writes the other sinks meanwhile.
// - The queue holds about 4 MB in at most 32768 texts. When either is full the
//   oldest texts are dropped; the sink they were meant for later gets one line
//   saying how many characters were dropped there.
// - At the end, finish() writes out what is queued and gives up after a
//   limit (1 s for the process's writer), so a console that is never read
//   does not hold the exit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class BackgroundWriter
{
public:
    // A destination. Only the writer's thread calls it.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // Writes from the front of `text` what the destination takes now and
        // returns how many bytes that was. A sink that must not wait returns
        // fewer than all when its destination is full; the writer comes back to
        // it once pollFd() can be written (or after a short pause without one).
        // `source` and `line` say where the text was said (null and 0 when
        // nobody said).
        virtual std::size_t write(const std::string &text, const char *source, int line) = 0;
        virtual int pollFd() const { return -1; }
        // Whether the destination would take something now. The writer leaves the
        // texts of a sink that would not in the queue, where the oldest can still
        // be dropped.
        virtual bool canTake() { return true; }
        // Whether texts that follow each other may reach write() as one text (a
        // sink of records, one per text, says no).
        virtual bool joinsTexts() const { return true; }
        // What stands where `chars` characters meant for this sink were dropped.
        virtual std::string droppedNote(std::size_t chars) const;
    };

    static constexpr std::size_t kDefaultCapacity = std::size_t(4) << 20;
    static constexpr std::size_t kDefaultEntries = 32768;
    // Sinks that can have texts queued at once; a sink with nothing queued
    // gives its place to the next new one.
    static constexpr std::size_t kMaxSinks = 64;
    static constexpr std::chrono::milliseconds kFinishLimit{1000};

    // Starts the writer's thread and makes the queue's storage, once: room for
    // `capacity` characters in at most `entries` texts.
    explicit BackgroundWriter(std::size_t capacity = kDefaultCapacity,
                              std::size_t entries = kDefaultEntries);
    // finish(kFinishLimit).
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    // The process's writer, started on first use; it finishes when the process
    // exits (or earlier, when the program calls finish()).
    static BackgroundWriter &instance();

    // Queues a copy of `text` for `sink`, which must live until the writer has
    // finished. A text longer than the queue keeps its end. When more than
    // kMaxSinks sinks have texts queued, a new one's text is dropped.
    void post(Sink &sink, std::string_view text, const char *source = nullptr, int line = 0);
    // Queues `text` for standard output (file descriptor 1, on Windows the
    // handle GetStdHandle gives; whatever it is at the time of writing).
    void print(std::string_view text);
    // Queues bytes to be appended to the file at `path` (opened for each write,
    // created when missing, never synced; nothing is written where it cannot be
    // opened, and no folder is made). On Windows `path` is UTF-8. The first
    // append to a path makes its sink (an allocation); later ones only post.
    void append(const std::string &path, std::string_view bytes);

    // Standard output as a sink.
    static Sink &console();
    // The sink that append() uses for `path`; it lives as long as the writer.
    Sink &file(const std::string &path);

    // Waits until everything posted before the call, to every sink or to one, is
    // written (or dropped), the notes of drops included. False when `limit`
    // passed first. For tests that read what was written right after a call.
    bool waitWritten(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
    bool waitWritten(Sink &sink,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

    // Writes out what is queued, for at most `limit`, then stops the thread; what
    // is posted afterwards is dropped. True when everything was written.
    bool finish(std::chrono::milliseconds limit = kFinishLimit);

    // How many characters the queue holds at most (tests make it small); never
    // more than the storage made at the start.
    void setCapacity(std::size_t capacity);
    // Characters dropped so far, over all sinks.
    std::size_t droppedChars() const;
    // Texts posted so far, written, waiting or dropped: for tests that look at
    // when a text was posted.
    std::uint64_t postedTexts() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace platform
