#pragma once

// The virtual board's journal: one line per call that changes the board and one
// per display step, appended to the file WLP_SIM_JOURNAL names (format in the
// README's "Virtual DMD board").
//
// A real board takes a trigger in microseconds and touches no disk, and so
// must the virtual one: a trigger may come from the program's real-time timer
// thread, which must not wait for a file or for another thread. The lines of a
// trigger call go into a ring of fixed slots without a lock or an allocation;
// a writer thread of the journal's own puts them into the file within a few
// milliseconds. Every other call queues its lines and, once it has let go of
// the board's lock, writes them out with everything noted before them, so the
// file is in order and whole whenever the board has changed in any other way
// (a stop, a load, a close).
//
// Noting (note, noteStep) is done with the board's lock held, so one thread
// notes at a time; writing out (flush) may happen on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace wlpsim {

// Microseconds on the journals' clock (sim/journal/journal_clock.h).
uint64_t monotonicMicros();

class Journal
{
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // Opens `path` for appending; an empty path keeps the journal off.
    bool open(const std::string &path);
    // Writes out what is noted and closes the file.
    void close();
    bool enabled() const { return file != nullptr; }

    // Notes "<us> <text>" for the next flush.
    void note(uint64_t us, const std::string &text);
    // The same for a line of a trigger call, of at most kStepText characters:
    // no lock, no allocation. A line that finds the ring full is lost and
    // counted; a LOST line says so later.
    void noteStep(uint64_t us, const char *text);
    // Writes out everything noted before the call (with the file's own lock).
    void flush();

    static constexpr std::size_t kStepText = 119;

private:
    struct StepSlot
    {
        uint64_t seq;
        uint64_t us;
        char text[kStepText + 1];
    };
    struct Line
    {
        uint64_t seq;
        std::string text; // the whole line, with its stamp and line feed
    };
    static constexpr std::size_t kSteps = 4096;

    void run();

    std::FILE *file = nullptr;
    std::mutex ioMutex; // the file, and the consumer's side of the ring

    // Under the board's lock: the order of all lines noted.
    uint64_t lastSeq = 0;
    std::atomic<uint64_t> published{0}; // every line up to it is in the ring or `lines`

    // The ring of step lines: one thread notes at a time (the board's lock),
    // one writes out at a time (ioMutex).
    StepSlot steps[kSteps];
    std::atomic<uint64_t> stepHead{0};
    std::atomic<uint64_t> stepTail{0};
    std::atomic<uint64_t> lost{0};

    std::mutex linesMutex; // never taken on a trigger call
    std::deque<Line> lines;

    std::atomic<bool> stopping{false};
    std::thread writer;
};

} // namespace wlpsim
