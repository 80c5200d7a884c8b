// How long a stop takes to reach the lamp during a large run, on the whole
// virtual station, from the lamp's journal: in the shown window ("Stop"
// clicked) and through `veldra --run` (SIGINT, the program's own stop).
//
// A list of 10 masks of 1 ms is exposed without waits on a 100 x 100 grid with
// moves that take no time, as dead_time_bench runs it. Once the run has shown
// masks for a while (a different while in each trial, so that the stop falls
// at different places of a spot), the stop is given; the latency runs from
// that moment (the monotonic clock, the journals' own) to the lamp's first
// "RX S0" after it. Also counted: masks that went up (a STEP onto a mask in the
// board's journal) after that close. Printed per way: the latency's median
// and maximum in milliseconds; the goal: every stop at the lamp within 10 ms
// and no mask up after it. The baseline beside it: a write of "S0" into the
// same link from this process, received by the same lamp (the link's own time).
//
// Run: <build>/bin/stop_latency_bench [trials] [window|cli|both]   (default 5
// trials per way, both). It puts <build>/lib on LD_LIBRARY_PATH and starts
// again by itself.

#include "bench/station_window.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::waitFor;

constexpr int kMasks = 10;
constexpr int kMaskMs = 1;
constexpr int kSide = 100;

// The first "RX S0" of the lamp at or after `fromUs`; 0 when none.
long long firstClose(const bench::Station &station, long long fromUs)
{
    QFile uv(station.journal("uv.journal"));
    if (!uv.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : uv.readAll().split('\n')) {
        const long long us = line.split(' ').value(0).toLongLong();
        if (us >= fromUs && line.endsWith(" RX S0"))
            return us;
    }
    return 0;
}

// Masks that went up after `closeUs`, and whether any went up before the stop.
int masksAfter(const bench::Station &station, long long closeUs, bool &ran)
{
    int after = 0;
    ran = false;
    for (const bench::Shown &shown : bench::exposures(bench::readJournal(station.journal("board.journal")))) {
        ran = true;
        if (shown.onUs > closeUs)
            ++after;
    }
    return after;
}

struct Trial
{
    double latencyMs = 0;
    int masksAfter = 0;
};

bool measure(const bench::Station &station, long long stopUs, Trial &trial)
{
    const long long close = firstClose(station, stopUs);
    if (close == 0) {
        std::fprintf(stderr, "no close reached the lamp after the stop\n");
        return false;
    }
    bool ran = false;
    trial.latencyMs = double(close - stopUs) / 1000.0;
    trial.masksAfter = masksAfter(station, close, ran);
    if (!ran)
        std::fprintf(stderr, "no mask went up before the stop\n");
    return ran;
}

void clearJournals(const bench::Station &station)
{
    QFile::remove(station.journal("board.journal"));
    QFile::remove(station.journal("stage.journal"));
}

bool stopInWindow(const bench::Station &station, int delayMs, Trial &trial)
{
    clearJournals(station);
    bench::StationWindow window(station.masks);
    if (!window.typeListRun(kMasks, kMaskMs, kSide))
        return false;
    window.button("listActionButton")->click();
    const QString board = station.journal("board.journal");
    if (!waitFor([&] { return !bench::exposures(bench::readJournal(board)).empty(); }, 30000)) {
        std::fprintf(stderr, "the list exposure did not start\n");
        return false;
    }
    waitFor([] { return false; }, delayMs);
    const long long stopUs = bench::monotonicUs();
    window.button("stopButton")->click();
    if (!waitFor([&] { return window.ended(); }, 60000)) {
        std::fprintf(stderr, "the run did not stop\n");
        return false;
    }
    for (const QString &box : window.boxes())
        std::fprintf(stderr, "message box: %s\n", qPrintable(box));
    return measure(station, stopUs, trial);
}

bool stopFromCommandLine(const bench::Station &station, int delayMs, Trial &trial)
{
    clearJournals(station);
    const QString job = bench::writeListJob(station, kSide, kMaskMs);
    if (job.isEmpty())
        return false;
    QProcess veldra;
    veldra.setProgram(QString::fromStdString(bench::binaryDir()) + QStringLiteral("/veldra"));
    veldra.setArguments({QStringLiteral("--run"), job});
    veldra.setWorkingDirectory(station.work.filePath(QStringLiteral(".")));
    veldra.setStandardOutputFile(QProcess::nullDevice());
    veldra.setStandardErrorFile(QProcess::nullDevice());
    veldra.start();
    const QString board = station.journal("board.journal");
    if (!veldra.waitForStarted(10000) ||
        !waitFor([&] { return !bench::exposures(bench::readJournal(board)).empty(); }, 30000)) {
        std::fprintf(stderr, "veldra --run did not start its run\n");
        veldra.kill();
        veldra.waitForFinished(5000);
        return false;
    }
    waitFor([] { return false; }, delayMs);
    const long long stopUs = bench::monotonicUs();
    ::kill(pid_t(veldra.processId()), SIGINT);
    if (!veldra.waitForFinished(60000)) {
        std::fprintf(stderr, "veldra --run did not stop\n");
        veldra.kill();
        veldra.waitForFinished(5000);
        return false;
    }
    return measure(station, stopUs, trial);
}

// The link's own time: "S0" written into the lamp's port by this process.
bool baseline(const bench::Station &station, Trial &trial)
{
    QFile port(station.journal("ports/COM3"));
    if (!port.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const long long sentUs = bench::monotonicUs();
    if (port.write("S0\r") != 3)
        return false;
    port.close();
    long long close = 0;
    waitFor([&] { return (close = firstClose(station, sentUs)) != 0; }, 5000);
    trial.latencyMs = double(close - sentUs) / 1000.0;
    return close != 0;
}

void printRow(const char *name, const std::vector<Trial> &trials)
{
    std::vector<double> ms;
    int after = 0;
    for (const Trial &t : trials) {
        ms.push_back(t.latencyMs);
        after += t.masksAfter;
    }
    const bench::Summary s = bench::summarize(ms);
    std::printf("%-36s %6zu %9.2f %9.2f %14d\n", name, ms.size(), s.median, s.max, after);
}

} // namespace

int main(int argc, char **argv)
{
    bench::stationProcess(argv);
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string ways = argc > 2 ? argv[2] : "both";
    QApplication app(argc, argv);
    const bench::Station station(kMasks);
    if (!station.ready())
        return 1;

    std::vector<Trial> link, window, cli;
    for (int t = 0; t < trials; ++t) {
        Trial trial;
        if (baseline(station, trial))
            link.push_back(trial);
    }
    bool failed = false;
    for (int t = 0; t < trials && !failed; ++t) {
        // The stop falls 300 ms to about 1 s into the run, at different places.
        const int delayMs = 300 + 173 * t % 700;
        Trial trial;
        if (ways != "cli") {
            failed = !stopInWindow(station, delayMs, trial);
            if (!failed)
                window.push_back(trial);
        }
        if (ways != "window" && !failed) {
            failed = !stopFromCommandLine(station, delayMs, trial);
            if (!failed)
                cli.push_back(trial);
        }
    }
    std::printf("Stop to the lamp's \"S0\" during a %d x %d list run (%d masks of %d ms, no wait, "
                "moves that take no time), in ms:\n",
                kSide, kSide, kMasks, kMaskMs);
    std::printf("%-36s %6s %9s %9s %14s\n", "", "n", "median", "max", "masks after S0");
    printRow("baseline: \"S0\" written to the link", link);
    if (!window.empty())
        printRow("\"Stop\" in the shown window", window);
    if (!cli.empty())
        printRow("SIGINT to veldra --run", cli);
    if (failed)
        return 1;
    bool met = true;
    for (const std::vector<Trial> *way : {&window, &cli})
        for (const Trial &t : *way)
            met = met && t.latencyMs <= 10.0 && t.masksAfter == 0;
    std::printf("Goal: every stop at the lamp within 10 ms, no mask up after it: %s\n",
                met ? "met" : "MISSED");
    return 0;
}
