// A run in batches against fakes of the board, the lamp, the stage and the
// batch loader, all writing into one journal: between two batches the shutter
// closes and the display stops before the download, the shutter opens again
// (acknowledged, then settled) only once the download and the move are over,
// and a stop, a failed download or a lamp that does not acknowledge the
// reopening end the run safely.
#include "run/exposure_run.h"
#include "run/plan_batches.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace {

using run::ExposureRun;
using run::RunEnd;
using Clock = std::chrono::steady_clock;

// Every fake writes into the same Journal, so one list holds the order of events across board,
// lamp, stage and loader. lines and at grow together, so an index pairs a line with its time.
struct Journal
{
    QStringList lines;
    std::vector<Clock::time_point> at;
    void operator()(const QString &line)
    {
        lines << line;
        at.push_back(Clock::now());
    }
    // nth counts from 1 and goes down only on matching lines, so when("show 10", 3) skips the
    // first two shows. If there are fewer matches, it returns a default time_point.
    Clock::time_point when(const QString &line, int nth) const
    {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i] == line && --nth == 0) {
                return at[std::size_t(i)];
            }
        }
        return Clock::time_point();
    }
};

// showNext logs the show and, 1 ms later on the runner's thread, logs "black" and calls
// boardCleared, as if the mask's time had run out; timeMs is only written to the journal. runner
// must be set before the first show, which Station's constructor does.
class FakeBoard : public run::BoardPort
{
public:
    explicit FakeBoard(Journal &journal) : journal(journal) {}
    ExposureRun *runner = nullptr;

    bool isOpen() const override { return true; }
    bool isStuck() const override { return false; }
    int hungOverdueMs() const override { return 0; }
    std::uint32_t showNext(int timeMs) override
    {
        journal(QStringLiteral("show %1").arg(timeMs));
        up = true;
        cleared = false;
        QTimer::singleShot(1, runner, [this] {
            up = false;
            cleared = true;
            journal(QStringLiteral("black"));
            runner->boardCleared();
        });
        return 0;
    }
    bool latestShowCleared() const override { return cleared; }
    std::uint32_t latestClearStatus() const override { return 0; }
    Timing latestTiming() const override { return {}; }
    // "black (cut)" is logged only while a mask is still up, so it never appears in these
    // journals, where every show clears within 1 ms.
    Timing cutShow() override
    {
        if (up) {
            journal(QStringLiteral("black (cut)"));
        }
        up = false;
        return {};
    }
    void stopDisplay() override { journal(QStringLiteral("display stopped")); }

private:
    Journal &journal;
    bool up = false;
    bool cleared = false;
};

class FakeLamp : public run::LampPort
{
public:
    explicit FakeLamp(Journal &journal) : journal(journal) {}
    int acknowledgedOpenings = 1000; // openings answered "S1OK"; the later ones are not
    int acknowledgedCloses = 1000;   // closes answered "S0OK"; the later ones are not
    ExposureRun *runner = nullptr;

    bool isOpen() const override { return true; }
    QString portName() const override { return QStringLiteral("COM3"); }
    // Openings beyond acknowledgedOpenings get no "S1OK" and no shutterOpened call, so the runner
    // has to give up on them by itself. With acknowledgedOpenings at 1, the first "S1" is answered
    // and the second is not.
    void shutterOpen() override
    {
        journal(QStringLiteral("S1"));
        if (++openings <= acknowledgedOpenings) {
            QTimer::singleShot(0, runner, [this] {
                journal(QStringLiteral("S1OK"));
                runner->shutterOpened();
            });
        }
    }
    void shutterClose() override
    {
        journal(QStringLiteral("S0"));
        if (++closes <= acknowledgedCloses) {
            // A close acknowledgement is not journaled, so the journals show only "S0" for each
            // close.
            QTimer::singleShot(0, runner, [this] { runner->shutterCloseAcknowledged(); });
        }
    }

private:
    Journal &journal;
    int openings = 0;
    int closes = 0;
};

class FakeStage : public run::StagePort
{
public:
    explicit FakeStage(Journal &journal) : journal(journal) {}
    int moveMs = 0; // how long a move takes
    QObject *context = nullptr;

    bool isUsable() const override { return true; }
    QString portName() const override { return QStringLiteral("COM1"); }
    bool isBusy() const override { return false; }
    std::array<double, 4> readVelocities() override { return {{0, 0, 0, 0}}; }
    // The move completes after moveMs on the runner's thread, through context, and always reports
    // 0.
    void moveRel(double dxMm, double dyMm, Done done) override
    {
        journal(QStringLiteral("move %1 %2").arg(dxMm).arg(dyMm));
        QTimer::singleShot(moveMs, context, [this, done] {
            journal(QStringLiteral("moved"));
            done(0);
        });
    }
    void moveToOrigin(Done done) override
    {
        journal(QStringLiteral("back"));
        QTimer::singleShot(0, context, [done] { done(0); });
    }
    void stopAxes() override { journal(QStringLiteral("stop axes")); }

private:
    Journal &journal;
};

class FakeLoader : public run::BatchLoader
{
public:
    explicit FakeLoader(Journal &journal) : journal(journal) {}
    int downloadMs = 0;
    bool hold = false;  // the download returns only when released
    QString problem;    // what the download says went wrong
    std::function<void()> onDownload;
    QObject *context = nullptr;

    bool isBusy() const override { return bool(pending); }
    // The loader keeps one pending Done, and isBusy is true while it is held. The journal shows
    // only the last path part of each frame's file. Unless hold is set, the download completes
    // after downloadMs. onDownload runs on the next turn of the event loop, letting a test act
    // while the download is under way.
    void download(const std::vector<run::PlanFrame> &frames, Done done) override
    {
        QStringList names;
        for (const run::PlanFrame &f : frames) {
            names << f.file.section(QLatin1Char('/'), -1);
        }
        journal(QStringLiteral("download ") + names.join(QLatin1Char(',')));
        pending = std::move(done);
        if (!hold) {
            QTimer::singleShot(downloadMs, context, [this] { release(); });
        }
        if (onDownload) {
            QTimer::singleShot(0, context, onDownload);
        }
    }
    void downloadHanded(int masks, Done done) override
    {
        journal(QStringLiteral("download handed %1").arg(masks));
        pending = std::move(done);
        if (!hold) {
            QTimer::singleShot(downloadMs, context, [this] { release(); });
        }
    }
    void abandon() override { abandoned = true; }
    std::int64_t bytesPerMask() const override { return 1 << 20; }
    // pending is moved out and cleared before done runs, so a done that starts another download
    // can leave a new pending behind. An abandoned download never calls done, and the flag is
    // reset for the next download.
    void release()
    {
        if (!pending) {
            return;
        }
        Done done = std::move(pending);
        pending = nullptr;
        if (abandoned) {
            // Nobody waits for it: the display it started is stopped again.
            abandoned = false;
            journal(QStringLiteral("downloaded, abandoned: display stopped"));
            return;
        }
        journal(problem.isEmpty() ? QStringLiteral("downloaded")
                                  : QStringLiteral("download failed"));
        done(problem);
    }
    bool abandoned = false;

private:
    Journal &journal;
    Done pending;
};

// Members are built in declaration order: the journal comes before the fakes that keep a reference
// to it, and the fakes come before the runner that takes them.
struct Station
{
    Journal journal;
    FakeBoard board{journal};
    FakeLamp lamp{journal};
    FakeStage stage{journal};
    FakeLoader loader{journal};
    ExposureRun runner{board, lamp, stage};
    std::vector<RunEnd> ends;
    QList<int> batchesSeen; // progress: the batch of each report
    QList<int> downloadedBatches;

    // The fakes' timers use the runner as context, so they run on its thread and Qt drops them if
    // the runner is destroyed first.
    Station()
    {
        board.runner = &runner;
        lamp.runner = &runner;
        stage.context = &runner;
        loader.context = &runner;
        runner.setBatchLoader(&loader);
        QObject::connect(&runner, &ExposureRun::finished, [this](const RunEnd &e) {
            journal(QStringLiteral("finished"));
            ends.push_back(e);
        });
        QObject::connect(&runner, &ExposureRun::progress, [this](const run::RunProgress &p) {
            // A batch number is recorded only when it differs from the last one, giving one entry
            // per batch however many progress reports arrive.
            if (batchesSeen.isEmpty() || batchesSeen.last() != p.batch) {
                batchesSeen << p.batch;
            }
        });
        QObject::connect(&runner, &ExposureRun::batchDownloaded,
                         [this](int batch) { downloadedBatches << batch; });
    }
    // Runs the event loop for up to 10 s until finished has come, then 20 more passes so that late
    // events land, and succeeds only if exactly one end was reported.
    bool waitEnd()
    {
        QElapsedTimer clock;
        clock.start();
        while (ends.empty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        return ends.size() == 1;
    }
};

// Three tiles in a row, one each, on a board that holds two masks: batches
// "a, b" and "c".
run::ExposurePlan threeTiles(int waitMs)
{
    run::GridInputs grid;
    grid.columns = 3;
    grid.stepXmm = 2;
    grid.waitMs = waitMs;
    run::ExposurePlan plan =
        run::listPlan({QStringLiteral("/t/a.bmp"), QStringLiteral("/t/b.bmp"),
                       QStringLiteral("/t/c.bmp")},
                      {10, 10, 10}, grid, false);
    // The journals below show the first two tiles shown before any change and "c.bmp" downloaded
    // alone, which are the two batches named above.
    plan.batches = run::splitIntoBatches(plan, 4).batches;
    return plan;
}

// Each value selects one change to the fakes, made before the run starts in the loop below.
enum class Twist
{
    None,
    StopInDownload, // "Stop" while the download runs; it returns 50 ms later
    DownloadFails,
    NoReopeningAck,
    NoCloseAck, // the close before the download is not acknowledged
};

struct BatchCase
{
    const char *name;
    int downloadMs;
    int moveMs;
    int waitMs;
    Twist twist;
    QStringList journal;
    RunEnd::Kind kind;
    QStringList boxSays;
};

// The first two tiles: the shutter opens and is acknowledged, a 10 ms show, a 2 mm move, and a
// second show.
const QStringList kFirstBatch = {"S1", "S1OK", "show 10", "black", "move -2 0", "moved",
                                 "show 10", "black"};
// Between the batches: shutter closed and display stopped, then (the close
// acknowledged) the download.
const QStringList kChange = {"S0", "display stopped", "download c.bmp"};

std::vector<BatchCase> batchCases()
{
    return {
        {"the move returns first: the shutter opens once the download is over",
         40,
         0,
         0,
         Twist::None,
         kFirstBatch + kChange +
             QStringList{"move -2 0", "moved", "downloaded", "S1", "S1OK", "show 10", "black",
                         "S0", "back", "display stopped", "finished"},
         RunEnd::Completed,
         {}},
        {"the download returns first: the shutter opens once the stage is there",
         10,
         50,
         0,
         Twist::None,
         kFirstBatch + kChange +
             QStringList{"move -2 0", "downloaded", "moved", "S1", "S1OK", "show 10", "black",
                         "S0", "back", "display stopped", "finished"},
         RunEnd::Completed,
         {}},
        {"a stop during the download ends the run at once, without waiting for it; its display "
         "stops when it returns",
         0,
         0,
         200,
         Twist::StopInDownload,
         kFirstBatch + kChange +
             QStringList{"S0", "back", "finished", "downloaded, abandoned: display stopped"},
         RunEnd::Stopped,
         {}},
        {"a failed download is a fault stop that names the batch",
         20,
         40,
         0,
         Twist::DownloadFails,
         kFirstBatch + kChange +
             QStringList{"move -2 0", "download failed", "S0", "display stopped", "stop axes",
                         "moved", "back", "finished"},
         RunEnd::FaultStopped,
         {"Batch 2 of 2 (the mask \"c.bmp\") could not be put on the DMD board for row 1, "
          "column 3: 3 of 2 frames are on it.",
          "the display was stopped and the stage sent back"}},
        {"a lamp that does not acknowledge the reopening is a fault stop",
         10,
         30,
         0,
         Twist::NoReopeningAck,
         kFirstBatch + kChange +
             QStringList{"move -2 0", "downloaded", "moved", "S1", "S0", "display stopped",
                         "back", "finished"},
         RunEnd::FaultStopped,
         {"did not acknowledge the shutter opening for batch 2 of 2 at row 1, column 3",
          "\"S1OK\" did not come within 2 s"}},
        {"a close not acknowledged: nothing is downloaded, a fault stop",
         0,
         0,
         0,
         Twist::NoCloseAck,
         kFirstBatch + QStringList{"S0", "display stopped", "move -2 0", "moved", "S0",
                                   "display stopped", "back", "finished"},
         RunEnd::FaultStopped,
         {"did not acknowledge the shutter close before batch 2 of 2 was to be downloaded",
          "The shutter may still be open"}},
    };
}

TEST(BatchRun, BetweenBatchesTheShutterIsClosedAndNoMaskIsUp)
{
    for (const BatchCase &c : batchCases()) {
        SCOPED_TRACE(c.name);
        Station station;
        station.loader.downloadMs = c.downloadMs;
        station.stage.moveMs = c.moveMs;
        // The download is held, stop is called as soon as it begins, and it is released 50 ms
        // later, so the release finds it abandoned after the run has ended.
        if (c.twist == Twist::StopInDownload) {
            station.loader.hold = true;
            station.loader.onDownload = [&station] {
                station.runner.stop();
                QTimer::singleShot(50, &station.runner, [&station] { station.loader.release(); });
            };
        } else if (c.twist == Twist::DownloadFails) {
            station.loader.problem = QStringLiteral("3 of 2 frames are on it.");
        } else if (c.twist == Twist::NoReopeningAck) {
            // Only the opening at the start of the run is answered, so batch 2's reopening is not.
            station.lamp.acknowledgedOpenings = 1;
        } else if (c.twist == Twist::NoCloseAck) {
            // Even the first close, the one before batch 2's download, goes unanswered, so the
            // journal has no "download c.bmp".
            station.lamp.acknowledgedCloses = 0;
        }
        ASSERT_TRUE(station.runner.start(threeTiles(c.waitMs), run::AxisVelocities{}));
        ASSERT_TRUE(station.waitEnd());
        // An abandoned download returns on its own, after the end.
        QElapsedTimer released;
        released.start();
        // The loop waits up to 2 s for a held download, so its late "downloaded, abandoned" line
        // is in the journal before the comparison.
        while (station.loader.isBusy() && released.elapsed() < 2000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_EQ(station.journal.lines, c.journal);
        const RunEnd &end = station.ends.front();
        EXPECT_EQ(end.kind, c.kind);
        if (c.boxSays.isEmpty()) {
            EXPECT_TRUE(end.message.isEmpty()) << end.message.toStdString();
        }
        for (const QString &part : c.boxSays) {
            EXPECT_TRUE(end.message.contains(part)) << end.message.toStdString();
        }
        // Every fault case falls on the third tile, the first of batch 2, at row 1 and column 3.
        if (c.kind == RunEnd::FaultStopped) {
            EXPECT_EQ(end.row, 1);
            EXPECT_EQ(end.column, 3);
        }
        EXPECT_FALSE(station.loader.isBusy());
        if (c.twist == Twist::None) {
            // Reopened as at the start: the next mask waits for the shutter to settle.
            const auto settled = station.journal.when(QStringLiteral("show 10"), 3) -
                                 station.journal.when(QStringLiteral("S1OK"), 2);
            EXPECT_GE(settled, std::chrono::milliseconds(ExposureRun::kShutterSettleMs));
            // start puts nothing on the board for batch 0: the only batchDownloaded report is for
            // batch 1, while progress shows both batches, counted from 0.
            EXPECT_EQ(station.downloadedBatches, QList<int>{1});
            EXPECT_EQ(station.batchesSeen, (QList<int>{0, 1}));
        }
    }
}

// A batch may end with a spot that shows nothing (the walk passes it): the
// shutter closes there, and the next batch begins with the next spot.
TEST(BatchRun, ABatchEndingWithASpotWithoutMasksChangesThere)
{
    Station station;
    station.loader.downloadMs = 40;
    run::ExposurePlan plan = threeTiles(0);
    // With "b.bmp" removed, spot 1 shows nothing, and spot 2's exposure has to point at frame 1,
    // since c.bmp has moved down one place.
    plan.frames.erase(plan.frames.begin() + 1); // "b.bmp" is not shown
    plan.spots[1].exposures.clear();
    plan.spots[2].exposures[0].frame = 1;
    const run::BatchSplit split = run::splitIntoBatches(plan, 2);
    ASSERT_EQ(split.batches.size(), 2u);
    plan.batches = split.batches;
    ASSERT_TRUE(station.runner.start(plan, run::AxisVelocities{}));
    ASSERT_TRUE(station.waitEnd());
    // The shutter closes right after the move to the empty spot, with no show there, and c.bmp's
    // download overlaps the move to the third tile.
    EXPECT_EQ(station.journal.lines,
              (QStringList{"S1", "S1OK", "show 10", "black", "move -2 0", "moved", "S0",
                           "display stopped", "download c.bmp", "move -2 0", "moved", "downloaded",
                           "S1", "S1OK", "show 10", "black", "S0", "back", "display stopped",
                           "finished"}));
    EXPECT_EQ(station.ends.front().kind, RunEnd::Completed);
}

// A plan that fits is one batch: it runs as a plan without batches does.
TEST(BatchRun, APlanOfOneBatchRunsAsWithoutBatches)
{
    QStringList journals[2];
    for (int withBatch = 0; withBatch < 2; ++withBatch) {
        Station station;
        run::ExposurePlan plan = threeTiles(0);
        // Limits of 6 and 1000 both give one batch, and for withBatch 0 the batches are cleared,
        // so the two journals compare a one-batch plan with a plan without batches.
        plan.batches = run::splitIntoBatches(plan, withBatch ? 6 : 1000).batches;
        ASSERT_EQ(plan.batches.size(), 1u);
        if (!withBatch) {
            plan.batches.clear();
        }
        ASSERT_TRUE(station.runner.start(plan, run::AxisVelocities{}));
        ASSERT_TRUE(station.waitEnd());
        journals[withBatch] = station.journal.lines;
        EXPECT_FALSE(journals[withBatch].join(QLatin1Char(' ')).contains(QStringLiteral("download")));
    }
    EXPECT_EQ(journals[0], journals[1]);
}

// The first frames the window handed over go on the board through the loader,
// with the run's limit; the shutter opens only once they are there. Nothing
// waits for a download that does not return: the run ends, the board is left
// alone (no display stop) until the loader's late return stops its display.
TEST(BatchRun, TheFirstDownloadIsTheRunsAndNothingWaitsForOneThatHangs)
{
    // This local Twist hides the file's Twist inside this test.
    enum class Twist
    {
        None,
        Fails,
        Stop,      // "Stop" while it runs
        Overdue,   // it does not return within its limit
        LaterBatch // the second batch does not return within its limit
    };
    struct Case
    {
        const char *name;
        Twist twist;
        QStringList journal;
        RunEnd::Kind kind;
        QString boxSays;
    };
    const QStringList later = {"S0", "display stopped", "download c.bmp"};
    const Case cases[] = {
        {"on the board, then the shutter opens",
         Twist::None,
         {"download handed 2", "downloaded", "S1", "S1OK", "show 10", "black", "move -2 0",
          "moved", "show 10", "black", "S0", "display stopped", "download c.bmp", "move -2 0",
          "downloaded", "moved", "S1", "S1OK", "show 10", "black", "S0", "back",
          "display stopped", "finished"},
         RunEnd::Completed,
         QString()},
        {"a failed download: not started, the shutter never opens",
         Twist::Fails,
         {"download handed 2", "download failed", "S0", "display stopped", "finished"},
         RunEnd::NotStarted,
         QStringLiteral("The masks could not be put on the DMD board: 3 of 2 frames are on it."
                        "\nThe exposure does not start.")},
        {"a stop: the run ends at once, the shutter never opens",
         Twist::Stop,
         {"download handed 2", "S0", "back", "finished", "downloaded, abandoned: display stopped"},
         RunEnd::Stopped,
         QString()},
        {"past its limit: not started, without waiting for it",
         Twist::Overdue,
         {"download handed 2", "S0", "finished", "downloaded, abandoned: display stopped"},
         RunEnd::NotStarted,
         QStringLiteral("The masks could not be put on the DMD board: its download had not "
                        "returned after 0.3 s.")},
        {"a later batch past its limit: a fault stop naming it",
         Twist::LaterBatch,
         {"S1", "S1OK", "show 10", "black", "move -2 0", "moved", "show 10", "black", "S0",
          "display stopped", "download c.bmp", "move -2 0", "moved", "S0", "back", "finished",
          "downloaded, abandoned: display stopped"},
         RunEnd::FaultStopped,
         QStringLiteral("Batch 2 of 2 (the mask \"c.bmp\") could not be put on the DMD board for "
                        "row 1, column 3: its download had not returned after 0.3 s.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        // 300 ms, however many bytes.
        station.runner.setDownloadLimits(300, std::int64_t(1) << 40);
        if (c.twist == Twist::Fails) {
            station.loader.problem = QStringLiteral("3 of 2 frames are on it.");
        } else if (c.twist == Twist::Stop) {
            station.loader.hold = true;
            QTimer::singleShot(20, &station.runner, [&station] { station.runner.stop(); });
            QTimer::singleShot(100, &station.runner, [&station] { station.loader.release(); });
        } else if (c.twist == Twist::Overdue) {
            station.loader.hold = true;
            // The release at 600 ms is twice the 300 ms limit, so the run ends first and the
            // release finds the download abandoned.
            QTimer::singleShot(600, &station.runner, [&station] { station.loader.release(); });
        } else if (c.twist == Twist::LaterBatch) {
            // Under start, only batch 2's download goes through the loader, and it is released 600
            // ms after it begins.
            station.loader.hold = true;
            station.loader.onDownload = [&station] {
                QTimer::singleShot(600, &station.runner,
                                   [&station] { station.loader.release(); });
            };
        }
        // The other twists use startAfterDownload, which hands the first batch to downloadHanded,
        // logged as "download handed 2".
        const bool started = c.twist == Twist::LaterBatch
                                 ? station.runner.start(threeTiles(0), run::AxisVelocities{})
                                 : station.runner.startAfterDownload(threeTiles(0),
                                                                     run::AxisVelocities{});
        ASSERT_TRUE(started);
        ASSERT_TRUE(station.waitEnd());
        EXPECT_EQ(station.ends.front().kind, c.kind);
        if (c.boxSays.isEmpty()) {
            EXPECT_TRUE(station.ends.front().message.isEmpty())
                << station.ends.front().message.toStdString();
        } else {
            EXPECT_TRUE(station.ends.front().message.contains(c.boxSays))
                << station.ends.front().message.toStdString();
        }
        // A new run waits for the board until the late download has returned.
        if (station.loader.isBusy()) {
            // While the late download is still held, start is refused.
            EXPECT_FALSE(station.runner.start(threeTiles(0), run::AxisVelocities{}));
        }
        QElapsedTimer clock;
        clock.start();
        while (station.loader.isBusy() && clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The journals are joined into one string each, so a mismatch prints as two readable
        // lines.
        EXPECT_EQ(station.journal.lines.join(QLatin1Char(',')).toStdString(),
                  c.journal.join(QLatin1Char(',')).toStdString());
    }
}

// Each refusal must leave the runner idle with nothing journaled, meaning start touched no fake.
TEST(BatchRun, BatchesThatCannotRunAreRefusedBeforeAnythingHappens)
{
    struct Case
    {
        const char *name;
        bool loader;
        bool loaderBusy;
        std::vector<run::PlanBatch> batches;
    };
    const Case cases[] = {
        {"no loader", false, false, {}},
        {"a loader still busy", true, true, {}},
        {"batches that leave a spot out", true, false, {{0, 2, 0, 2}, {2, 1, 2, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station station;
        run::ExposurePlan plan = threeTiles(0);
        if (!c.batches.empty()) {
            plan.batches = c.batches;
        }
        if (!c.loader) {
            station.runner.setBatchLoader(nullptr);
        }
        if (c.loaderBusy) {
            // The loader is made busy by calling download directly with a held request, and its
            // journal line is cleared so the check covers only what start does.
            station.loader.hold = true;
            station.loader.download({}, [](const QString &) {});
            station.journal.lines.clear();
        }
        EXPECT_FALSE(station.runner.start(plan, run::AxisVelocities{}));
        EXPECT_TRUE(station.runner.isIdle());
        EXPECT_TRUE(station.journal.lines.isEmpty()) << station.journal.lines.join(' ').toStdString();
    }
}

} // namespace
