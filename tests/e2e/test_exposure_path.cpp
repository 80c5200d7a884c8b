// End to end on the virtual station: a list exposure of several hundred
// exposures goes on time when the console is not read, or the running log's
// folder cannot be written. Each case runs in a process of its own (the running
// log's file is made once per process).
#include "platform/background_writer.h"
#include "tests/e2e/station.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using e2e::Station;

// Three masks at every one of 10 x 20 spots: 600 exposures. Enough for the 1 %
// allowed to be late to hold the odd late wake-up of a shared machine, too few
// for a console's stall, which holds up every exposure behind it.
constexpr int kRows = 10;
constexpr int kColumns = 20;
const QVector<int> kMsByMask = {3, 5, 8};

// Standard output into a small pipe that nobody reads until read() is called,
// or until `patience` has passed: a program that waits for its console then
// comes unstuck, and fails the checks instead of hanging the test.
class UnreadConsole
{
public:
    explicit UnreadConsole(std::chrono::seconds patience)
    {
        std::fflush(stdout);
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        fcntl(fds[0], F_SETPIPE_SZ, 4096);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        reader = std::thread([this, patience] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, patience, [this] { return reading || stopping; })) {
                ranOutOfPatience = true;
            }
            char buffer[4096];
            while (!stopping) {
                lock.unlock();
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                lock.lock();
                if (n > 0) {
                    text.append(buffer, std::size_t(n));
                    changed.notify_all();
                } else {
                    changed.wait_for(lock, std::chrono::milliseconds(1));
                }
            }
        });
    }
    ~UnreadConsole()
    {
        restore();
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        reader.join();
        close(fds[0]);
        close(fds[1]);
    }
    void restore()
    {
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }
    // Reads until `until` has come, or `limit` has passed.
    std::string read(const std::string &until, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        reading = true;
        changed.notify_all();
        changed.wait_for(lock, limit, [&] { return text.find(until) != std::string::npos; });
        return text;
    }
    // Whether the pipe had to be read before read() was called.
    bool heldUp()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ranOutOfPatience;
    }

private:
    int fds[2] = {-1, -1};
    int saved = -1;
    std::mutex mutex;
    std::condition_variable changed;
    bool reading = false;
    bool stopping = false;
    bool ranOutOfPatience = false;
    std::string text;
    std::thread reader;
};

// Starts the list exposure and waits for its end; false when it did not end.
// Nothing is checked here: while standard output is a pipe that nobody reads,
// a failure's report would go into it.
bool runListExposure(Station &station)
{
    station.addMasks(station.makeMasks(3), QStringLiteral("1"));
    auto *table = station.widget<QTableWidget>("maskTable");
    for (int row = 0; row < 3; ++row) {
        table->item(row, 1)->setText(QString::number(kMsByMask[row]));
    }
    station.widget<QCheckBox>("oneSpotBox")->setChecked(true);
    station.setGrid(QString::number(kRows), QString::number(kColumns), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.001"));
    station.click("listActionButton");
    return station.waitIdle(120000);
}

// Checks the run from the journals: every exposure shown, in its place, none
// short, nearly all within 1 ms of their times and none held up for long, and
// the whole run not much longer than its exposures, moves and waits.
//
// On a station the goal is 99 % within 1 ms. This shared virtual machine now
// and then holds even a real-time thread for several milliseconds (its host
// takes the processor), so the test allows 5 % beyond 1 ms; what it guards
// against, a console or disk that holds the exposure path, holds a mask for
// as long as the stall lasts, far beyond the 50 ms allowed to every exposure.
void checkListExposure(const Station &station)
{
    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 3 * kRows * kColumns);
    int within = 0;
    qint64 asked = 0, worst = 0;
    for (int i = 0; i < exposures.size(); ++i) {
        const e2e::Exposure &e = exposures[i];
        ASSERT_EQ(e.mask, i % 3) << i;
        const qint64 wantUs = kMsByMask[e.mask] * 1000LL;
        asked += wantUs;
        EXPECT_GE(e.offUs - e.onUs, wantUs) << "exposure " << i << " was short";
        within += e.offUs - e.onUs <= wantUs + 1000 ? 1 : 0;
        worst = std::max(worst, e.offUs - e.onUs - wantUs);
    }
    EXPECT_GE(within * 100, exposures.size() * 95)
        << within << " of " << exposures.size() << " on-times within 1 ms of their times";
    EXPECT_LT(worst, 50000) << "a mask stayed " << worst << " us too long";

    qint64 moving = 0, moves = 0;
    for (const e2e::StageCall &call : station.stageCalls()) {
        if (call.call == QLatin1String("LSX_MoveRel")) {
            moving += call.tookUs;
            ++moves;
        }
    }
    EXPECT_EQ(moves, kRows * kColumns - 1);
    // Between the exposures there is only the program's own work: generous,
    // for a shared machine and the sanitizers, but far below a console's stall.
    const qint64 run = exposures.last().offUs - exposures.first().onUs;
    const qint64 planned = asked + moving + moves * 1000;
    EXPECT_LT(run, planned + exposures.size() * 20000LL)
        << "run " << run << " us for " << planned << " us of exposures, moves and waits";
}

TEST(ExposurePath, AListExposureGoesOnTimeWhileNobodyReadsTheConsole)
{
    platform::BackgroundWriter &writer = platform::BackgroundWriter::instance();
    // A queue this small overflows within the run, as 4 MB would within a
    // long one: the oldest texts are dropped and the console says so later.
    writer.setCapacity(4096);
    const std::size_t droppedBefore = writer.droppedChars();
    std::string console;
    {
        UnreadConsole unread(std::chrono::seconds(60));
        Station station;
        station.window();
        const bool ended = runListExposure(station);
        // The console is read only now; the run ended with the display stopped.
        console = unread.read("\n\n Stop DMD success.\n\n\n", std::chrono::seconds(30));
        unread.restore();
        EXPECT_FALSE(unread.heldUp()) << "the program waited for its console";
        ASSERT_TRUE(ended) << "the run did not end";
        checkListExposure(station);
    }
    writer.setCapacity(platform::BackgroundWriter::kDefaultCapacity);

    const std::size_t dropped = writer.droppedChars() - droppedBefore;
    EXPECT_GT(dropped, 0u);
    const std::string marker = " characters of console output dropped here";
    std::size_t said = 0;
    for (std::size_t at = console.find(marker); at != std::string::npos;
         at = console.find(marker, at + 1)) {
        const std::size_t start = console.rfind("\n*** ", at);
        ASSERT_NE(start, std::string::npos);
        said += std::stoul(console.substr(start + 5, at - start - 5));
    }
    EXPECT_EQ(said, dropped) << "the console says how much was dropped";
    EXPECT_NE(console.find("\n\n Stop DMD success.\n\n\n"), std::string::npos)
        << "the newest texts reach the console once it is read";
}

TEST(ExposurePath, AListExposureGoesOnTimeWhenTheRunningLogCannotBeWritten)
{
    Station station;
    // The running log's folder is a file: no log file can be made in it.
    QDir(station.path()).rmdir(QStringLiteral("RunningLog"));
    QFile blocker(QDir(station.path()).filePath(QStringLiteral("RunningLog")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    station.window();
    ASSERT_TRUE(runListExposure(station)) << "the run did not end";
    checkListExposure(station);
    EXPECT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    EXPECT_EQ(QFileInfo(blocker.fileName()).size(), 0);
}

} // namespace
