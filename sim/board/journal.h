#pragma once

// The virtual board's journal: one line per call that changes the board and one
// per display step, appended to the file WLP_SIM_JOURNAL names (format in the
// README's "Virtual DMD board").
//
// A real board takes a trigger in microseconds, and so must the virtual one:
// appending to a file after a pause can take tens of microseconds, which would
// lengthen every timed exposure. Step lines are therefore handed to a writer
// thread of the journal's own and reach the file within a few milliseconds;
// every other
// line first writes out the steps before it, so the file is in order and whole
// whenever the board has changed in any other way (a stop, a load, a close).

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace wlpsim {

// Microseconds on the monotonic clock (CLOCK_MONOTONIC).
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
    // Writes out what is pending and closes the file.
    void close();
    bool enabled() const { return file != nullptr; }

    // Writes "<us> <text>\n" behind everything pending and flushes it, so that a
    // reader sees it at once.
    void write(uint64_t us, const std::string &text);
    // Queues "<us> <text>\n" for the writer thread (a display step); it is in
    // the file within a few milliseconds, or with the next write().
    void writeSoon(uint64_t us, const std::string &text);

private:
    void writeOut(std::unique_lock<std::mutex> &lock); // queue locked on entry and exit
    void run();

    std::FILE *file = nullptr;
    std::mutex mutex;   // the queue
    std::mutex ioMutex; // the file
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool stopping = false;
    std::thread writer;
};

} // namespace wlpsim
