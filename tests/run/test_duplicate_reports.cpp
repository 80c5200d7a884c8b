// The reports a run takes once, arriving twice or late: the board's clear of a
// mask, the lamp's "S1OK" and "S0OK", a move's result, the way back's result
// and a download's. Each case lets a report come again at a place where, if
// it were taken, the run would show a mask again, start a second wait, move on
// in the middle of a move, download twice or end before the stage is back.
// The fakes write one journal; a report that comes again is written as
// "again ..." and left out of the comparison with the planned journal, so the
// case shows where it came and that nothing else changed: the same masks, the
// same moves, the masks shown where the plan puts them.
#include "run/exposure_run.h"
#include "run/plan_batches.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace {

using run::ExposureResult;
using run::ExposureRun;
using run::RunEnd;

struct Journal
{
    QStringList lines;
    void operator()(const QString &line) { lines << line; }
    // A report delivered once more.
    void again(const QString &line) { lines << QStringLiteral("again ") + line; }
    int againCount() const { return lines.size() - withoutAgain().size(); }
    QStringList withoutAgain() const
    {
        QStringList out;
        for (const QString &line : lines) {
            if (!line.startsWith(QLatin1String("again "))) {
                out << line;
            }
        }
        return out;
    }
};

struct Position
{
    double x = 0;
    double y = 0;
    bool operator==(const Position &o) const { return x == o.x && y == o.y; }
};

std::ostream &operator<<(std::ostream &os, const Position &p)
{
    return os << "(" << p.x << ", " << p.y << ")";
}

class FakeStage : public run::StagePort
{
public:
    explicit FakeStage(Journal &journal) : journal(journal) {}
    int moveMs = 0;   // how long a move takes
    int returnMs = 0; // how long the way back takes
    int holdMove = 0; // the n-th move returns only when told to stop (or never)
    bool holdIgnoresStop = false;
    bool holdReturn = false; // the way back never returns (until delivered by hand)
    int moveAnswers = 1;     // how often a move's result is delivered
    int returnAnswers = 1;   // the same for the way back
    std::function<void(int move)> onMove;
    std::function<void()> onReturn;
    QObject *context = nullptr;
    Position at;

    bool isUsable() const override { return true; }
    QString portName() const override { return QStringLiteral("COM1"); }
    // The run's guards are under test, not the port's: a held move does not
    // make the stage refuse the next run here.
    bool isBusy() const override { return false; }
    std::array<double, 4> readVelocities() override { return {{0, 0, 0, 0}}; }
    void moveRel(double dxMm, double dyMm, Done done) override
    {
        ++moves;
        journal(QStringLiteral("move %1 %2").arg(dxMm).arg(dyMm));
        if (moves == holdMove) {
            held = std::move(done);
        } else {
            QTimer::singleShot(moveMs, context, [this, done, dxMm, dyMm] {
                at.x += dxMm;
                at.y += dyMm;
                deliver(QStringLiteral("moved"), done, 0, moveAnswers);
            });
        }
        if (onMove) {
            onMove(moves);
        }
    }
    void moveToOrigin(Done done) override
    {
        journal(QStringLiteral("back"));
        if (onReturn) {
            onReturn();
        }
        if (holdReturn) {
            heldReturn = std::move(done);
            return;
        }
        QTimer::singleShot(returnMs, context, [this, done] {
            at = Position();
            deliver(QStringLiteral("returned"), done, 0, returnAnswers);
        });
    }
    void stopAxes() override
    {
        journal(QStringLiteral("stop axes"));
        if (held && !holdIgnoresStop) {
            Done done = std::move(held);
            held = nullptr;
            // A stopped move returns with the library's own code for it.
            QTimer::singleShot(0, context, [this, done] {
                deliver(QStringLiteral("stopped"), done, -7, moveAnswers);
            });
        }
    }
    // A held call that returns at last: its result reaches whoever waits now.
    void releaseHeldMove()
    {
        Done done = std::move(held);
        held = nullptr;
        journal.again(QStringLiteral("moved (an earlier run's move)"));
        done(0);
    }
    void releaseHeldReturn()
    {
        Done done = std::move(heldReturn);
        heldReturn = nullptr;
        journal.again(QStringLiteral("returned (an earlier run's way back)"));
        done(0);
    }
    bool holdsMove() const { return bool(held); }
    bool holdsReturn() const { return bool(heldReturn); }
    void resetMoves() { moves = 0; }

private:
    void deliver(const QString &what, const Done &done, int result, int answers)
    {
        journal(what);
        done(result);
        for (int i = 1; i < answers; ++i) {
            QTimer::singleShot(0, context, [this, what, done, result] {
                journal.again(what);
                done(result);
            });
        }
    }

    Journal &journal;
    int moves = 0;
    Done held;
    Done heldReturn;
};

class FakeBoard : public run::BoardPort
{
public:
    FakeBoard(Journal &journal, const FakeStage &stage) : journal(journal), stage(stage) {}
    ExposureRun *runner = nullptr;
    // The clear of the n-th show is reported once more, at once after the
    // first report (reportClearAgain does it at any other moment).
    int clearAgain = 0;
    std::vector<Position> shownAt; // where the stage stood at each show

    bool isOpen() const override { return true; }
    bool isStuck() const override { return false; }
    int hungOverdueMs() const override { return 0; }
    std::uint32_t showNext(int timeMs) override
    {
        ++shows;
        journal(QStringLiteral("show %1").arg(timeMs));
        shownAt.push_back(stage.at);
        up = true;
        cleared = false;
        const int show = shows;
        QTimer::singleShot(timeMs, Qt::PreciseTimer, runner, [this, show] { clear(show); });
        return 0;
    }
    bool latestShowCleared() const override { return cleared; }
    std::uint32_t latestClearStatus() const override { return 0; }
    Timing latestTiming() const override { return {}; }
    Timing cutShow() override
    {
        if (up) {
            up = false;
            journal(QStringLiteral("black (cut)"));
        }
        return {};
    }
    void stopDisplay() override { journal(QStringLiteral("display stopped")); }
    // The driver reports the clear it reported last once more; the board
    // itself has not changed.
    void reportClearAgain()
    {
        journal.again(QStringLiteral("black"));
        runner->boardCleared();
    }

private:
    void clear(int show)
    {
        if (show != shows || !up) {
            return; // cut
        }
        up = false;
        cleared = true;
        journal(QStringLiteral("black"));
        runner->boardCleared();
        if (show == clearAgain) {
            // After the run has taken the first report: the next mask of the
            // spot is up by now, or the wait runs.
            QTimer::singleShot(0, runner, [this] { reportClearAgain(); });
        }
    }

    Journal &journal;
    const FakeStage &stage;
    int shows = 0;
    bool up = false;
    bool cleared = false;
};

class FakeLamp : public run::LampPort
{
public:
    explicit FakeLamp(Journal &journal) : journal(journal) {}
    ExposureRun *runner = nullptr;
    // "S1OK" said once more every `openRepeatMs`, `openRepeats` times; "S0OK"
    // said `closeAnswers` times.
    int openRepeats = 0;
    int openRepeatMs = 40;
    int closeAnswers = 1;
    int closeMs = 0; // how long "S0OK" takes

    bool isOpen() const override { return true; }
    QString portName() const override { return QStringLiteral("COM3"); }
    void shutterOpen() override
    {
        journal(QStringLiteral("S1"));
        QTimer::singleShot(0, runner, [this] {
            journal(QStringLiteral("S1OK"));
            runner->shutterOpened();
        });
        for (int i = 1; i <= openRepeats; ++i) {
            QTimer::singleShot(i * openRepeatMs, Qt::PreciseTimer, runner, [this] {
                journal.again(QStringLiteral("S1OK"));
                runner->shutterOpened();
            });
        }
    }
    void shutterClose() override
    {
        journal(QStringLiteral("S0"));
        QTimer::singleShot(closeMs, runner, [this] {
            journal(QStringLiteral("S0OK"));
            runner->shutterCloseAcknowledged();
        });
        for (int i = 1; i < closeAnswers; ++i) {
            QTimer::singleShot(closeMs, runner, [this] {
                journal.again(QStringLiteral("S0OK"));
                runner->shutterCloseAcknowledged();
            });
        }
    }

private:
    Journal &journal;
};

class FakeLoader : public run::BatchLoader
{
public:
    explicit FakeLoader(Journal &journal) : journal(journal) {}
    int downloadMs = 20;
    int answers = 1; // how often the download's result is delivered
    QObject *context = nullptr;

    bool isBusy() const override { return false; }
    void downloadHanded(int, Done) override { journal(QStringLiteral("download handed")); }
    void abandon() override { journal(QStringLiteral("download abandoned")); }
    std::int64_t bytesPerMask() const override { return 0; }
    void download(const std::vector<run::PlanFrame> &frames, Done done) override
    {
        QStringList names;
        for (const run::PlanFrame &f : frames) {
            names << f.file.section(QLatin1Char('/'), -1);
        }
        journal(QStringLiteral("download ") + names.join(QLatin1Char(',')));
        QTimer::singleShot(downloadMs, context, [this, done] {
            journal(QStringLiteral("downloaded"));
            done(QString());
            for (int i = 1; i < answers; ++i) {
                QTimer::singleShot(0, context, [this, done] {
                    journal.again(QStringLiteral("downloaded"));
                    done(QString());
                });
            }
        });
    }

private:
    Journal &journal;
};

struct Shown
{
    int spot;
    int exposure;
    bool operator==(const Shown &o) const { return spot == o.spot && exposure == o.exposure; }
};

std::ostream &operator<<(std::ostream &os, const Shown &s)
{
    return os << "spot " << s.spot << " exposure " << s.exposure;
}

struct Station
{
    Journal journal;
    FakeStage stage{journal};
    FakeBoard board{journal, stage};
    FakeLamp lamp{journal};
    FakeLoader loader{journal};
    ExposureRun runner{board, lamp, stage};
    std::vector<Shown> shown;
    std::vector<ExposureResult> results;
    std::vector<RunEnd> ends;

    Station()
    {
        board.runner = &runner;
        lamp.runner = &runner;
        stage.context = &runner;
        loader.context = &runner;
        runner.setBatchLoader(&loader);
        // Short enough for the cases whose earlier run jams, long enough for
        // every move of 60 ms.
        runner.setMoveLimits(300, 300);
        QObject::connect(&runner, &ExposureRun::maskShown, [this](int spot, int exposure) {
            shown.push_back({spot, exposure});
        });
        QObject::connect(&runner, &ExposureRun::exposureResult,
                         [this](const ExposureResult &r) { results.push_back(r); });
        QObject::connect(&runner, &ExposureRun::batchDownloaded, [this](int batch) {
            journal(QStringLiteral("batch %1 on the board").arg(batch + 1));
        });
        QObject::connect(&runner, &ExposureRun::finished, [this](const RunEnd &e) {
            journal(QStringLiteral("finished"));
            ends.push_back(e);
        });
    }
    // Runs the event loop until the run has ended, then a while longer so that
    // whatever comes late shows in the journal.
    bool runToEnd(const run::ExposurePlan &plan)
    {
        ends.clear();
        if (!runner.start(plan, run::AxisVelocities{})) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (ends.empty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        clock.restart();
        while (clock.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return ends.size() == 1;
    }
    void forget()
    {
        journal.lines.clear();
        shown.clear();
        results.clear();
        board.shownAt.clear();
        stage.resetMoves();
    }
};

// `masks` masks (20 ms, 30 ms, ...) at every spot of a grid of `rows` by
// `columns`, steps of 2 mm in X and 3 mm in Y.
run::ExposurePlan gridPlan(int rows, int columns, int masks, int waitMs)
{
    run::GridInputs grid;
    grid.rows = rows;
    grid.columns = columns;
    grid.stepXmm = 2;
    grid.stepYmm = 3;
    grid.waitMs = waitMs;
    QStringList files;
    QVector<int> times;
    for (int i = 0; i < masks; ++i) {
        files << QStringLiteral("/m/%1.bmp").arg(QChar('a' + i));
        times << 20 + 10 * i;
    }
    return run::listPlan(files, times, grid, true);
}

// Three tiles in a row, one each, on a board that holds two masks: batches
// "a, b" and "c".
run::ExposurePlan batchedPlan()
{
    run::GridInputs grid;
    grid.columns = 3;
    grid.stepXmm = 2;
    run::ExposurePlan plan = run::listPlan(
        {QStringLiteral("/t/a.bmp"), QStringLiteral("/t/b.bmp"), QStringLiteral("/t/c.bmp")},
        {10, 10, 10}, grid, false);
    plan.batches = run::splitIntoBatches(plan, 4).batches;
    return plan;
}

const QStringList kOpen = {"S1", "S1OK"};
const QStringList kCompletedEnd = {"S0", "back", "S0OK", "returned", "display stopped", "finished"};

struct Case
{
    const char *name;
    std::function<run::ExposurePlan()> plan;
    std::function<void(Station &)> arrange;
    QStringList journal; // without the reports that came again
    int again;           // how many came again
    RunEnd::Kind kind;
    std::function<void(const Station &)> check = nullptr; // what else the case must show
};

// The line's n-th place in the journal (from 1), -1 when it is not there.
int place(const QStringList &lines, const QString &line, int nth = 1)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == line && --nth == 0) {
            return i;
        }
    }
    return -1;
}

std::vector<Case> cases()
{
    return {
        {"the clear of a spot's last mask reported again during the wait",
         [] { return gridPlan(1, 2, 1, 50); }, [](Station &s) { s.board.clearAgain = 1; },
         kOpen + QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black"} +
             kCompletedEnd,
         1, RunEnd::Completed},
        {"the clear of a spot's last mask reported again during the move",
         [] { return gridPlan(2, 2, 1, 0); },
         [](Station &s) {
             s.stage.moveMs = 40;
             s.stage.onMove = [&s](int move) {
                 if (move == 1) {
                     QTimer::singleShot(0, &s.runner, [&s] { s.board.reportClearAgain(); });
                 }
             };
         },
         kOpen +
             QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black", "move 0 -3",
                         "moved", "show 20", "black", "move 2 0", "moved", "show 20", "black"} +
             kCompletedEnd,
         1, RunEnd::Completed},
        {"the clear of a spot's first mask reported again while its second is up",
         [] { return gridPlan(1, 2, 2, 0); }, [](Station &s) { s.board.clearAgain = 3; },
         kOpen +
             QStringList{"show 20", "black", "show 30", "black", "move -2 0", "moved", "show 20",
                         "black", "show 30", "black"} +
             kCompletedEnd,
         1, RunEnd::Completed},
        {"\"S1OK\" said again every 40 ms, from the shutter's settling on",
         [] { return gridPlan(1, 2, 2, 0); }, [](Station &s) { s.lamp.openRepeats = 5; },
         kOpen +
             QStringList{"show 20", "black", "show 30", "black", "move -2 0", "moved", "show 20",
                         "black", "show 30", "black"} +
             kCompletedEnd,
         5, RunEnd::Completed,
         [](const Station &s) {
             // The settling (100 ms) ran once, from the first "S1OK": the first
             // mask went up before the lamp said it the last time (200 ms).
             EXPECT_LT(place(s.journal.lines, "show 20"), place(s.journal.lines, "again S1OK", 5));
         }},
        {"a move's result delivered twice", [] { return gridPlan(1, 3, 1, 0); },
         [](Station &s) { s.stage.moveAnswers = 2; },
         kOpen +
             QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black", "move -2 0",
                         "moved", "show 20", "black"} +
             kCompletedEnd,
         2, RunEnd::Completed},
        {"a stopped move's result delivered twice", [] { return gridPlan(1, 3, 1, 0); },
         [](Station &s) {
             s.stage.holdMove = 1;
             s.stage.moveAnswers = 2;
             s.stage.returnMs = 40; // the second result comes during the way back
             s.stage.onMove = [&s](int move) {
                 if (move == 1) {
                     QTimer::singleShot(0, &s.runner, [&s] { s.runner.stop(); });
                 }
             };
         },
         kOpen + QStringList{"show 20", "black", "move -2 0", "S0", "display stopped", "stop axes",
                             "S0OK", "stopped", "back", "returned", "finished"},
         1, RunEnd::Stopped},
        {"the way back's result delivered twice", [] { return gridPlan(1, 2, 1, 0); },
         [](Station &s) {
             s.stage.returnAnswers = 2;
             s.lamp.closeMs = 30; // the second result comes while the close is awaited
         },
         kOpen + QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black", "S0",
                             "back", "returned", "display stopped", "S0OK", "finished"},
         1, RunEnd::Completed},
        {"an earlier run's move returns during this run's move",
         [] { return gridPlan(1, 2, 1, 0); },
         [](Station &s) {
             // The earlier run: its move jams and is left to itself.
             s.stage.holdMove = 1;
             s.stage.holdIgnoresStop = true;
             EXPECT_TRUE(s.runToEnd(gridPlan(1, 2, 1, 0)));
             EXPECT_TRUE(!s.ends.empty() && s.ends.front().stageJammed);
             EXPECT_TRUE(s.stage.holdsMove());
             s.forget();
             s.stage.holdMove = 0;
             s.stage.at = Position(); // the origin is set again before a run
             s.stage.moveMs = 40;
             s.stage.onMove = [&s](int) {
                 QTimer::singleShot(0, &s.runner, [&s] { s.stage.releaseHeldMove(); });
             };
         },
         kOpen + QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black"} +
             kCompletedEnd,
         1, RunEnd::Completed},
        {"an earlier run's way back returns during this run's way back",
         [] { return gridPlan(1, 2, 1, 0); },
         [](Station &s) {
             // The earlier run: its way back never returns.
             s.stage.holdReturn = true;
             EXPECT_TRUE(s.runToEnd(gridPlan(1, 2, 1, 0)));
             EXPECT_TRUE(!s.ends.empty() && s.ends.front().returnFailed);
             EXPECT_TRUE(s.stage.holdsReturn());
             s.forget();
             s.stage.holdReturn = false;
             s.stage.at = Position();
             s.stage.returnMs = 40;
             s.stage.onReturn = [&s] {
                 QTimer::singleShot(0, &s.runner, [&s] { s.stage.releaseHeldReturn(); });
             };
         },
         kOpen + QStringList{"show 20", "black", "move -2 0", "moved", "show 20", "black", "S0",
                             "back", "S0OK", "returned", "display stopped", "finished"},
         1, RunEnd::Completed},
        {"\"S0OK\" said twice for the close before a download", [] { return batchedPlan(); },
         [](Station &s) { s.lamp.closeAnswers = 2; },
         kOpen +
             QStringList{"show 10", "black", "move -2 0", "moved", "show 10", "black", "S0",
                         "display stopped", "S0OK", "download c.bmp", "move -2 0", "moved",
                         "downloaded", "batch 2 on the board", "S1", "S1OK", "show 10", "black"} +
             kCompletedEnd,
         2, RunEnd::Completed},
        {"a download's result delivered twice", [] { return batchedPlan(); },
         [](Station &s) {
             s.loader.answers = 2;
             s.stage.moveMs = 60; // the second result comes while the stage still moves
         },
         kOpen +
             QStringList{"show 10", "black", "move -2 0", "moved", "show 10", "black", "S0",
                         "display stopped", "S0OK", "download c.bmp", "move -2 0", "downloaded",
                         "batch 2 on the board", "moved", "S1", "S1OK", "show 10", "black"} +
             kCompletedEnd,
         1, RunEnd::Completed},
    };
}

TEST(DuplicateReports, AReportThatComesAgainChangesNothing)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        Station s;
        c.arrange(s);
        const run::ExposurePlan plan = c.plan();
        if (!s.runToEnd(plan)) {
            // (Not an ASSERT: the other cases still run.)
            ADD_FAILURE() << "the run did not end, or ended more than once: "
                          << s.journal.lines.join(", ").toStdString();
            continue;
        }
        EXPECT_EQ(s.journal.withoutAgain().join(", ").toStdString(),
                  c.journal.join(", ").toStdString())
            << "with the reports that came again: " << s.journal.lines.join(", ").toStdString();
        EXPECT_EQ(s.journal.againCount(), c.again) << "the report did not come again as arranged";
        const RunEnd &end = s.ends.front();
        EXPECT_EQ(end.kind, c.kind);
        EXPECT_TRUE(end.message.isEmpty() || c.kind != RunEnd::Completed)
            << end.message.toStdString();

        // Every mask shown once, in the plan's order, at its spot's place,
        // and taken once for a whole exposure.
        std::vector<Shown> planned;
        std::vector<Position> places;
        int exposure = 0;
        for (int spot = 0; spot < int(plan.spots.size()); ++spot) {
            for (std::size_t i = 0; i < plan.spots[std::size_t(spot)].exposures.size(); ++i) {
                planned.push_back({spot, exposure++});
                places.push_back(
                    {plan.spots[std::size_t(spot)].xMm, plan.spots[std::size_t(spot)].yMm});
            }
        }
        if (c.kind != RunEnd::Completed) {
            planned.resize(s.shown.size());
            places.resize(s.shown.size());
        }
        EXPECT_EQ(s.shown, planned);
        EXPECT_EQ(s.board.shownAt, places);
        EXPECT_EQ(s.results.size(), planned.size());
        for (std::size_t i = 0; i < std::min(planned.size(), s.results.size()); ++i) {
            EXPECT_EQ(s.results[i].spot, planned[i].spot) << i;
            EXPECT_EQ(s.results[i].exposure, planned[i].exposure) << i;
            EXPECT_EQ(s.results[i].state, ExposureResult::Done) << i;
        }
        EXPECT_TRUE(s.runner.isIdle());
        if (c.check) {
            c.check(s);
        }
    }
}

} // namespace
