// Answers every line read from standard input with the journals' clock
// (journal_clock.h) in microseconds, one line each, at once. veldra_journal_clock_check
// starts it (under Wine for a Windows build) to find out which clock of the
// machine the journals' stamps follow.

#include "sim/journal/journal_clock.h"

#include <cinttypes>
#include <cstdio>

int main()
{
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::printf("%" PRId64 "\n", simjournal::journalMicros());
        std::fflush(stdout);
    }
    return 0;
}
