#pragma once

// The virtual board's journal: one line per call that changes the board and one
// per display step, appended to the file WLP_SIM_JOURNAL names (format in the
// README's "Virtual DMD board").

#include <cstdint>
#include <cstdio>
#include <string>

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
    void close();
    bool enabled() const { return file != nullptr; }

    // Writes "<us> <text>\n" and flushes it, so that a reader sees it at once.
    void write(uint64_t us, const std::string &text);

private:
    std::FILE *file = nullptr;
};

} // namespace wlpsim
