// Finds out which clock of this machine the journals' stamps of a build of the
// virtual instruments follow, and how far it lies from CLOCK_MONOTONIC, the
// clock of the virtual UV source's journal:
//
//   veldra_journal_clock_check [--expect monotonic|raw] <probe command...>
//
// It starts the probe (journal_clock_probe, or for a Windows build under Wine
// "wine64 journal_clock_probe.exe"), asks it for its stamp many times over a
// pipe, and reads CLOCK_MONOTONIC and CLOCK_MONOTONIC_RAW just before each
// question and just after each answer: a stamp of one of these clocks lies
// between that clock's two readings every time. It prints which clock that was
// and CLOCK_MONOTONIC less CLOCK_MONOTONIC_RAW in microseconds, which turns
// stamps of the second into stamps of the first. Exit 0 when every stamp lay
// in one clock's brackets (and it is the expected one when --expect is given),
// 1 otherwise, 2 on a usage or start-up error.

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kExchanges = 200;

int64_t nowNs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Bracket
{
    int64_t monoBeforeNs, rawBeforeNs, monoAfterNs, rawAfterNs;
    int64_t stampUs;
};

// A stamp in microseconds, truncated, of a moment between the two readings.
bool within(int64_t stampUs, int64_t beforeNs, int64_t afterNs)
{
    return stampUs >= beforeNs / 1000 && stampUs <= afterNs / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    std::string expected;
    if (argc > 2 && std::strcmp(argv[1], "--expect") == 0) {
        expected = argv[2];
        first = 3;
    }
    if (first >= argc || (!expected.empty() && expected != "monotonic" && expected != "raw")) {
        std::fprintf(stderr, "usage: %s [--expect monotonic|raw] <probe command...>\n", argv[0]);
        return 2;
    }

    int toProbe[2], fromProbe[2];
    if (pipe(toProbe) != 0 || pipe(fromProbe) != 0) {
        std::perror("pipe");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        dup2(toProbe[0], STDIN_FILENO);
        dup2(fromProbe[1], STDOUT_FILENO);
        close(toProbe[0]);
        close(toProbe[1]);
        close(fromProbe[0]);
        close(fromProbe[1]);
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }
    close(toProbe[0]);
    close(fromProbe[1]);
    FILE *answers = fdopen(fromProbe[0], "r");

    std::vector<Bracket> brackets;
    for (int i = 0; i < kExchanges; ++i) {
        Bracket b{};
        b.monoBeforeNs = nowNs(CLOCK_MONOTONIC);
        b.rawBeforeNs = nowNs(CLOCK_MONOTONIC_RAW);
        char line[64];
        if (write(toProbe[1], "?\n", 2) != 2 || std::fgets(line, sizeof line, answers) == nullptr)
            break;
        b.rawAfterNs = nowNs(CLOCK_MONOTONIC_RAW);
        b.monoAfterNs = nowNs(CLOCK_MONOTONIC);
        b.stampUs = std::strtoll(line, nullptr, 10);
        brackets.push_back(b);
    }
    close(toProbe[1]);
    fclose(answers);
    int status = 0;
    waitpid(child, &status, 0);
    if (brackets.size() != std::size_t(kExchanges)) {
        std::fprintf(stderr, "the probe answered %zu of %d questions\n", brackets.size(),
                     kExchanges);
        return 2;
    }

    bool monotonic = true, raw = true;
    std::vector<int64_t> roundTripsUs;
    std::vector<int64_t> offsetsUs;
    for (const Bracket &b : brackets) {
        monotonic = monotonic && within(b.stampUs, b.monoBeforeNs, b.monoAfterNs);
        raw = raw && within(b.stampUs, b.rawBeforeNs, b.rawAfterNs);
        roundTripsUs.push_back((b.monoAfterNs - b.monoBeforeNs) / 1000);
        // The two readings of each clock are taken in mirrored order, so their
        // middles are moments as close as the calls allow.
        offsetsUs.push_back(((b.monoBeforeNs + b.monoAfterNs) - (b.rawBeforeNs + b.rawAfterNs)) /
                            2000);
    }
    std::nth_element(offsetsUs.begin(), offsetsUs.begin() + kExchanges / 2, offsetsUs.end());
    std::nth_element(roundTripsUs.begin(), roundTripsUs.begin() + kExchanges / 2,
                     roundTripsUs.end());
    const char *clock = monotonic && raw ? "CLOCK_MONOTONIC and CLOCK_MONOTONIC_RAW alike"
                        : monotonic      ? "CLOCK_MONOTONIC"
                        : raw            ? "CLOCK_MONOTONIC_RAW"
                                         : "neither CLOCK_MONOTONIC nor CLOCK_MONOTONIC_RAW";
    std::printf("journal clock: %s (%d exchanges, %" PRId64 " us apart in the median)\n", clock,
                kExchanges, roundTripsUs[kExchanges / 2]);
    std::printf("CLOCK_MONOTONIC - CLOCK_MONOTONIC_RAW: %" PRId64 " us\n",
                offsetsUs[kExchanges / 2]);
    if (!monotonic && !raw)
        return 1;
    if (expected == "monotonic" && !monotonic)
        return 1;
    if (expected == "raw" && !raw)
        return 1;
    return 0;
}
