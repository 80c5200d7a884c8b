// How long each mask stays on the board against the exposure time asked for,
// on the virtual board, on a quiet machine and under a load the bench makes.
//
// 201 exposures of 7 to 29 ms (in a fixed shuffled order) are shown through
// DMD::showNext(t), waiting for signalDMDCleared before the next. The error of
// an exposure is its on-time less t, where the on-time is what the program
// timed (DMD::lastShowTiming: from the return of the trigger that put the mask
// up to the call that takes it down); beside it the board's own figure, from
// its journal (the mask's STEP to the black frame's STEP). The baseline, in the
// same run on the same board, steps the board to the black frame with
// QTimer::singleShot(t, Qt::PreciseTimer) on the GUI thread. The two take turns
// in blocks, so that both see the same machine.
//
// All of it runs twice: on the machine as it is, and with a load that the bench
// starts and stops itself: two busy processes at the ordinary priority and one
// that appends to a file on a disk-backed folder (not tmpfs) and syncs it,
// without pause. It prints whether the timer thread had a real-time priority
// and whether memory was locked, and judges the goals, which hold with a
// real-time priority: quiet, a 99th percentile of at most 10 us; under load, a
// 99th percentile of at most 50 us and a maximum of at most 200 us.
//
// Run: <build>/bin/exposure_timing_bench [blocks]   (default 3 blocks each
// way and phase). It puts <build>/lib on LD_LIBRARY_PATH and starts again by
// itself; the adapter's console texts go to /dev/null while it measures.

#include "app/exposure_setup.h"
#include "bench/bench_support.h"
#include "dmd/dmd.h"
#include "dmd/wlp_adapter.h"
#include "platform/memory_lock.h"
#include "platform/oneshot_timer.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kExposures = 201;
constexpr int kShortestMs = 7;
constexpr int kLongestMs = 29;

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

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

// DMD::showNext(t) for each delay; `timedUs` gets each on-time as the program
// timed it.
bool runFacade(const QStringList &masks, const std::vector<int> &delays,
               std::vector<double> &timedUs)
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
        if (!waitLoop(loop))
            return false;
        const DMD::ShowTiming timing = dmd.lastShowTiming();
        timedUs.push_back(microseconds(timing.blackCalledAt - timing.maskUpAt));
    }
    dmd.stopDisplay();
    return true;
}

// The same exposures with the board stepped to the black frame by a precise
// QTimer on the GUI thread, timed the same way from the adapter's trigger times.
bool runQTimer(const QStringList &masks, const std::vector<int> &delays,
               std::vector<double> &timedUs)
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
        const Clock::time_point up = adapter.lastTriggerAt();
        QTimer::singleShot(t, Qt::PreciseTimer, &loop, [&] {
            adapter.triggerSingle();
            loop.quit();
        });
        if (!waitLoop(loop))
            return false;
        timedUs.push_back(microseconds(adapter.lastTriggerCalledAt() - up));
    }
    adapter.stopDisplay();
    return true;
}

// A folder on a disk for the syncing load: /var/tmp, or else the build folder,
// whichever is not in memory.
std::string diskFolder(std::string &kind)
{
    for (const std::string &dir : {std::string("/var/tmp"), bench::binaryDir() + "/.."}) {
        struct statfs fs;
        if (statfs(dir.c_str(), &fs) == 0 && fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC &&
            access(dir.c_str(), W_OK) == 0) {
            kind = fs.f_type == EXT4_SUPER_MAGIC ? "ext4" : "not tmpfs";
            return dir;
        }
    }
    return {};
}

// Two busy processes and one that appends and syncs without pause, all at the
// ordinary priority; gone when the object is.
class Load
{
public:
    explicit Load(const std::string &folder) : path(folder + "/exposure_timing_bench.load")
    {
        for (int i = 0; i < 2; ++i)
            start([] {
                for (volatile unsigned long n = 0;; ++n) {
                }
            });
        const std::string file = path;
        start([file] {
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            char block[4096];
            std::memset(block, 'x', sizeof block);
            for (off_t written = 0;; written += off_t(sizeof block)) {
                if (write(fd, block, sizeof block) < 0)
                    _exit(1);
                fsync(fd);
                if (written > (off_t(64) << 20)) { // keep the file small
                    ftruncate(fd, 0);
                    lseek(fd, 0, SEEK_SET);
                    written = 0;
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let it get going
    }
    ~Load()
    {
        for (const pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        unlink(path.c_str());
    }
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

private:
    template <typename Work> void start(Work work)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            // Only system calls from here: the parent's other threads may have
            // held locks at the fork.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sched_param ordinary{};
            sched_setscheduler(0, SCHED_OTHER, &ordinary);
            work();
            _exit(0);
        }
        if (pid > 0)
            children.push_back(pid);
    }

    std::string path;
    std::vector<pid_t> children;
};

struct Series
{
    const char *name;
    std::vector<double> errorsUs;
};

void printRow(const Series &s)
{
    const bench::Summary m = bench::summarize(s.errorsUs);
    std::printf("  %-50s %5zu %9.1f %9.1f %9.1f %9.1f\n", s.name, s.errorsUs.size(), m.median,
                m.p99, m.max, m.min);
}

struct Phase
{
    Series program{"program: mask trigger's return to black frame's call", {}};
    Series journal{"board journal: mask STEP to black STEP", {}};
    Series qtimerProgram{"QTimer (PreciseTimer), program's figure", {}};
    Series qtimerJournal{"QTimer (PreciseTimer), board journal", {}};
};

// Both ways in alternating blocks; false when the board did not show them all.
bool measure(const QStringList &masks, const QString &journalPath, const std::vector<int> &delays,
             int blocks, Phase &phase)
{
    const std::size_t perBlock = (delays.size() + std::size_t(blocks) - 1) / std::size_t(blocks);
    for (std::size_t first = 0; first < delays.size(); first += perBlock) {
        const std::vector<int> block(delays.begin() + long(first),
                                     delays.begin() +
                                         long(std::min(delays.size(), first + perBlock)));
        for (const bool facade : {true, false}) {
            std::vector<double> timedUs;
            const qint64 from = bench::fileSize(journalPath);
            bool done;
            {
                bench::Silence quiet;
                done = facade ? runFacade(masks, block, timedUs) : runQTimer(masks, block, timedUs);
            }
            const std::vector<bench::Shown> shown =
                bench::exposures(bench::readJournal(journalPath, from));
            if (!done || shown.size() != block.size() || timedUs.size() != block.size()) {
                std::fprintf(stderr, "%s: the board showed %zu of %zu exposures\n",
                             facade ? "DMD::showNext" : "QTimer", shown.size(), block.size());
                return false;
            }
            Series &program = facade ? phase.program : phase.qtimerProgram;
            Series &journal = facade ? phase.journal : phase.qtimerJournal;
            for (std::size_t i = 0; i < block.size(); ++i) {
                program.errorsUs.push_back(timedUs[i] - 1000.0 * block[i]);
                journal.errorsUs.push_back(double(shown[i].offUs - shown[i].onUs) -
                                           1000.0 * block[i]);
            }
        }
    }
    return true;
}

void printPhase(const char *title, const Phase &phase)
{
    std::printf("%s\n", title);
    printRow(phase.program);
    printRow(phase.journal);
    printRow(phase.qtimerProgram);
    printRow(phase.qtimerJournal);
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // What the program does at start, before any thread of its own exists.
    const platform::MemoryLockReport memory = platform::lockMemoryWherePermitted();
    QApplication app(argc, argv);

    bench::WorkDir work;
    const QStringList masks = work.makeMasks(4);
    const QString journal = work.filePath(QStringLiteral("board.journal"));
    qputenv("WLP_SIM_JOURNAL", QFile::encodeName(journal));
    qputenv("WLP_SIM_TYPE", "2");
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("WLP_SIM_MEMORY_MB");
    qunsetenv("WLP_SIM_FIRMWARE");

    // Every time from 7 to 29 ms, in a fixed shuffled order.
    std::vector<int> delays;
    for (int i = 0; i < kExposures; ++i)
        delays.push_back(kShortestMs + i % (kLongestMs - kShortestMs + 1));
    std::mt19937 random(20240501u);
    for (std::size_t i = delays.size() - 1; i > 0; --i)
        std::swap(delays[i], delays[random() % (i + 1)]);

    const platform::TimerThreadPriority priority = platform::oneShotThreadPriority();
    std::string fsKind;
    const std::string folder = diskFolder(fsKind);
    if (folder.empty()) {
        std::fprintf(stderr, "no folder on a disk for the syncing load\n");
        return 1;
    }

    Phase quiet, loaded;
    if (!measure(masks, journal, delays, blocks, quiet))
        return 1;
    {
        Load load(folder);
        if (!measure(masks, journal, delays, blocks, loaded))
            return 1;
    }

    std::printf("Exposure on-time on the virtual board: %d exposures of %d to %d ms each way, in "
                "%d alternating blocks, quiet and under load.\n",
                kExposures, kShortestMs, kLongestMs, blocks);
    std::printf("%s\n", qPrintable(timerPriorityLine(priority)));
    std::printf("%s\n", qPrintable(memoryLockLine(memory)));
    std::printf("Load: two busy processes and one appending to and syncing a file in %s (%s).\n",
                folder.c_str(), fsKind.c_str());
    std::printf("Error = on-time - t, in microseconds:\n");
    std::printf("  %-50s %5s %9s %9s %9s %9s\n", "", "n", "median", "p99", "max", "min");
    printPhase("quiet", quiet);
    printPhase("under load", loaded);

    const bench::Summary q = bench::summarize(quiet.program.errorsUs);
    const bench::Summary l = bench::summarize(loaded.program.errorsUs);
    const bench::Summary qBase = bench::summarize(quiet.qtimerProgram.errorsUs);
    const bench::Summary lBase = bench::summarize(loaded.qtimerProgram.errorsUs);
    std::printf("Against the QTimer: p99 %.0fx lower quiet, %.0fx lower under load.\n",
                q.p99 > 0 ? qBase.p99 / q.p99 : 0.0, l.p99 > 0 ? lBase.p99 / l.p99 : 0.0);
    std::printf("Goals (with a real-time priority): quiet p99 at most 10 us: %s (%.1f us); under "
                "load p99 at most 50 us: %s (%.1f us), max at most 200 us: %s (%.1f us)%s\n",
                verdict(q.p99 <= 10.0), q.p99, verdict(l.p99 <= 50.0), l.p99,
                verdict(l.max <= 200.0), l.max,
                priority.realTime ? ""
                                  : " -- not judged: the timer thread had no real-time priority");
    return 0;
}
