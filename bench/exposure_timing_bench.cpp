// How long each mask stays on the board against the exposure time asked for,
// on the virtual board, from the board's journal.
//
// 200 exposures of 1 to 50 ms (each time four times, in a shuffled order) are
// shown through DMD::showNext(t), waiting for signalDMDCleared before the next.
// The baseline, measured in the same run on the same board and journal, shows the
// same exposures with QTimer::singleShot(t, Qt::PreciseTimer) on the GUI thread
// stepping the board to the black frame. The two take turns in blocks, so that
// both see the same machine.
//
// The on-time of an exposure is the time from the STEP line of the mask's trigger
// to the STEP line of the black frame's; the error is the on-time less t. Printed:
// the error's median, 99th percentile and extremes in microseconds for each, and
// the goal: a 99th percentile of at most 50 us, at least 10x below the baseline's.
// Under the facade's row, its error in two parts: from the mask's STEP until
// showNext has returned (the timer is armed last thing in it, after the trigger's
// own work: the board call, the console text and the running-log record), and
// from that return plus t until the black frame's STEP (the timer's lateness and
// the callback's way to the board).
//
// Run: <build>/bin/exposure_timing_bench [blocks]   (default 4 blocks of 50 each
// way). It puts <build>/lib on LD_LIBRARY_PATH and starts again by itself; the
// adapter's console texts go to /dev/null while it measures.

#include "bench/bench_support.h"
#include "dmd/dmd.h"
#include "dmd/wlp_adapter.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int kExposures = 200;
constexpr int kLongestMs = 50;

// The facade's frame list, for the baseline's own adapter: each mask, then the
// all-black frame of the working directory.
std::vector<std::string> frameList(const QStringList &masks)
{
    std::vector<std::string> frames;
    for (const QString &mask : masks) {
        frames.push_back(QFile::encodeName(mask).toStdString());
        frames.push_back("./allblack.bmp");
    }
    return frames;
}

// The clock of the board's journal, in microseconds.
long long monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// Gives up on an exposure that never ends (a board that refuses its steps).
bool waitLoop(QEventLoop &loop)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(5000);
    loop.exec();
    return !timedOut;
}

// DMD::showNext(t) for each delay; the board's black frame comes from the
// facade's one-shot timer. `returnedUs` gets, for each exposure, when showNext returned (the timer
// armed).
bool runFacade(const QStringList &masks, const std::vector<int> &delays,
               std::vector<long long> &returnedUs)
{
    std::unique_ptr<DMD> facade;
    {
        // A board that cannot be opened is reported in a message box.
        bench::MessageBoxCloser closer;
        facade = std::make_unique<DMD>(nullptr);
    }
    DMD &dmd = *facade;
    if (!dmd.isBoardOpen() || dmd.loadImages(masks, false, false) != DMD::LoadOk ||
        dmd.downloadImages() != 1 || !dmd.isDisplayReady())
        return false;
    for (const int t : delays) {
        QEventLoop loop;
        QObject::connect(&dmd, &DMD::signalDMDCleared, &loop, &QEventLoop::quit);
        dmd.showNext(t);
        returnedUs.push_back(monotonicUs());
        if (!waitLoop(loop))
            return false;
    }
    dmd.stopDisplay();
    return true;
}

// The same exposures with the board stepped by a precise QTimer on the GUI
// thread: what the facade does, with the timer swapped.
bool runQTimer(const QStringList &masks, const std::vector<int> &delays)
{
    WlpAdapter adapter;
    if (!adapter.openDevice())
        return false;
    adapter.selectFiles(frameList(masks));
    if (!adapter.download(5000, 0, 1, 0, 0) ||
        !adapter.setTriggerExtension(0, 0, 20, adapter.imageCount()))
        return false;
    adapter.startDisplay();
    for (const int t : delays) {
        QEventLoop loop;
        adapter.triggerSingle();
        QTimer::singleShot(t, Qt::PreciseTimer, &loop, [&] {
            adapter.triggerSingle();
            loop.quit();
        });
        if (!waitLoop(loop))
            return false;
    }
    adapter.stopDisplay();
    return true;
}

struct Series
{
    const char *name;
    std::vector<double> errorsUs;
};

void printRow(const Series &s)
{
    const bench::Summary m = bench::summarize(s.errorsUs);
    std::printf("%-34s %5zu %9.1f %9.1f %9.1f %9.1f\n", s.name, s.errorsUs.size(), m.median, m.p99,
                m.max, m.min);
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::WorkDir work;
    const QStringList masks = work.makeMasks(4);
    const QString journal = work.filePath(QStringLiteral("board.journal"));
    qputenv("WLP_SIM_JOURNAL", QFile::encodeName(journal));
    qputenv("WLP_SIM_TYPE", "2");
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("WLP_SIM_MEMORY_MB");
    qunsetenv("WLP_SIM_FIRMWARE");

    // Every time from 1 to 50 ms, four times over, in a fixed shuffled order.
    std::vector<int> delays;
    for (int i = 0; i < kExposures; ++i)
        delays.push_back(i % kLongestMs + 1);
    std::mt19937 random(20240501u);
    for (std::size_t i = delays.size() - 1; i > 0; --i)
        std::swap(delays[i], delays[random() % (i + 1)]);

    Series facade{"DMD::showNext (one-shot timer)", {}};
    Series baseline{"QTimer::singleShot, PreciseTimer", {}};
    // Where the facade's error arises: before showNext has armed its timer (the
    // trigger's own work after the board took the mask), and after it.
    Series untilArmed{"  mask STEP to showNext's return", {}};
    Series afterArmed{"  return + t to black STEP", {}};
    const std::size_t perBlock = (delays.size() + std::size_t(blocks) - 1) / std::size_t(blocks);
    for (std::size_t first = 0; first < delays.size(); first += perBlock) {
        const std::vector<int> block(delays.begin() + long(first),
                                     delays.begin() +
                                         long(std::min(delays.size(), first + perBlock)));
        for (Series *s : {&facade, &baseline}) {
            std::vector<long long> returnedUs;
            const qint64 from = bench::fileSize(journal);
            bool done;
            {
                bench::Silence quiet;
                done = s == &facade ? runFacade(masks, block, returnedUs) : runQTimer(masks, block);
            }
            const std::vector<bench::Shown> shown =
                bench::exposures(bench::readJournal(journal, from));
            if (!done || shown.size() != block.size()) {
                std::fprintf(stderr, "%s: the board showed %zu of %zu exposures\n", s->name,
                             shown.size(), block.size());
                return 1;
            }
            for (std::size_t i = 0; i < returnedUs.size(); ++i) {
                untilArmed.errorsUs.push_back(double(returnedUs[i] - shown[i].onUs));
                afterArmed.errorsUs.push_back(double(shown[i].offUs - returnedUs[i]) -
                                              1000.0 * block[i]);
            }
            for (std::size_t i = 0; i < block.size(); ++i)
                s->errorsUs.push_back(double(shown[i].offUs - shown[i].onUs) - 1000.0 * block[i]);
        }
    }

    std::printf("Exposure on-time on the virtual board: %d exposures of 1 to %d ms each way, in "
                "%d alternating blocks.\n",
                kExposures, kLongestMs, int((delays.size() + perBlock - 1) / perBlock));
    std::printf("Error = on-time (mask STEP to black-frame STEP in the board's journal) - t, in "
                "microseconds:\n");
    std::printf("%-34s %5s %9s %9s %9s %9s\n", "", "n", "median", "p99", "max", "min");
    printRow(facade);
    printRow(untilArmed);
    printRow(afterArmed);
    printRow(baseline);
    const double p99 = bench::summarize(facade.errorsUs).p99;
    const double baseP99 = bench::summarize(baseline.errorsUs).p99;
    const bool absolute = p99 <= 50.0;
    const bool relative = p99 * 10.0 <= baseP99;
    std::printf("Goal: p99 at most 50 us: %s (%.1f us); p99 at least 10x below the baseline's: %s "
                "(%.1fx)\n",
                absolute ? "met" : "MISSED", p99, relative ? "met" : "MISSED",
                p99 > 0 ? baseP99 / p99 : 0.0);
    return 0;
}
