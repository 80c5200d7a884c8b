// The run against fakes of the board, the lamp and the stage: one journal of
// what the three were asked, in order, for each way a run can go and end. The
// fakes answer on the event loop, as the instruments do; a case says where to
// stop or which fault to put in, and what the journal, the end and its box must
// be.
#include "run/exposure_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using run::BoardPort;
using run::ExposureResult;
using run::ExposureRun;
using run::RunEnd;
using Clock = std::chrono::steady_clock;

// Where a case steps in: at the n-th (from 1) event of a kind.
enum class At
{
    // No stepping in: the case runs as set up, with its fault, if any, set on the fakes.
    Nowhere,
    Opening,  // the shutter opening, before its acknowledgement
    Exposing, // the n-th mask is up
    Waiting,  // the wait after the n-th clear
    Moving,   // the n-th move is under way
    Closing,  // the close is awaited
};

enum class Fault
{
    None,
    Stop,                 // the operator's stop
    ShowFails,            // the n-th mask does not go up
    ClearFails,           // the n-th black frame's trigger fails
    MoveFails,            // the n-th move returns an error
    MoveJams,             // the n-th move never returns, not even when told to stop
    MoveJamsUntilStopped, // the n-th move returns only once told to stop
    LampLost,             // the lamp is lost at the place
    ReturnFails,          // the way back returns an error
    ReturnJams,           // the way back never returns
    StopButJams,          // the operator's stop, and the move does not stop
    NoOpeningAck,         // the lamp never acknowledges the opening
};

// Collects one line per request the fakes get, in the order made, so a case can compare it against
// its whole journal.
struct Journal
{
    QStringList lines;
    void operator()(const QString &line) { lines << line; }
};

// Stands in for the board. Each show takes a mask up and, unless held, queues its own black frame
// 1 ms later, which reports to the run through boardCleared.
class FakeBoard : public BoardPort
{
public:
    explicit FakeBoard(Journal &journal) : journal(journal) {}
    bool open = true;
    int failShow = 0;  // the n-th show fails
    int failClear = 0; // the n-th black frame fails
    int holdShow = 0;  // the n-th mask stays up until something takes it down
    std::function<void(int show)> onShow;
    ExposureRun *runner = nullptr;

    bool isOpen() const override { return open; }
    bool isStuck() const override { return false; }
    int hungOverdueMs() const override { return 0; }
    std::uint32_t showNext(int timeMs) override
    {
        ++shows;
        // A board that is not open never fails a show. The count still goes up, so failShow counts
        // every show.
        if (open && shows == failShow) {
            journal(QStringLiteral("show %1 failed").arg(timeMs));
            // Any status other than 0 is a failed show; the box quotes this one as "status
            // 0x00000020".
            return 0x20;
        }
        journal(QStringLiteral("show %1").arg(timeMs));
        // Each show starts a new timing and resets the cleared flag, so latestShowCleared speaks
        // only for this show.
        upAt = Clock::now();
        up = true;
        cleared = false;
        if (onShow) {
            onShow(shows);
        }
        // A held show stays up until cutShow takes it down, which lets a stop arrive while the
        // mask is still up.
        if (shows != holdShow) {
            const int show = shows;
            // The runner is the context, so the clear is dropped if the run object is gone, and it
            // never comes before the event loop runs again.
            QTimer::singleShot(1, runner, [this, show] { clear(show); });
        }
        return 0;
    }
    void clear(int show)
    {
        // A clear queued for an earlier show, or for a mask cutShow already took down, does
        // nothing.
        if (show != shows || !up) {
            return; // cut, or an older show
        }
        up = false;
        cleared = true;
        downAt = Clock::now();
        // Only the failClear-th black frame reports 0x40, which the run reads through
        // latestClearStatus.
        clearStatus = show == failClear ? 0x40 : 0;
        journal(clearStatus ? QStringLiteral("black failed") : QStringLiteral("black"));
        runner->boardCleared();
    }
    bool latestShowCleared() const override { return cleared; }
    std::uint32_t latestClearStatus() const override { return clearStatus; }
    Timing latestTiming() const override { return {upAt, downAt}; }
    Timing cutShow() override
    {
        // With nothing up there is nothing to cut, and an empty timing comes back.
        if (!up) {
            return Timing();
        }
        up = false;
        downAt = Clock::now();
        journal(QStringLiteral("black (cut)"));
        return {upAt, downAt};
    }
    void stopDisplay() override { journal(QStringLiteral("display stopped")); }
    bool maskUp() const { return up; }

private:
    Journal &journal;
    int shows = 0;
    bool up = false;
    bool cleared = false;
    std::uint32_t clearStatus = 0;
    Clock::time_point upAt, downAt;
};

// Stands in for the UV source. Each shutter command is journalled, and its acknowledgement, if
// any, comes on a later pass of the event loop.
class FakeLamp : public run::LampPort
{
public:
    explicit FakeLamp(Journal &journal) : journal(journal) {}
    bool open = true;
    bool acknowledges = true;
    // When set, this takes the place of the close acknowledgement, so a case can lose the lamp or
    // stay silent during the close wait.
    std::function<void()> onClose; // instead of the acknowledgement
    ExposureRun *runner = nullptr;

    bool isOpen() const override { return open; }
    QString portName() const override { return QStringLiteral("COM3"); }
    void shutterOpen() override
    {
        journal(QStringLiteral("S1"));
        if (acknowledges) {
            // The acknowledgement is queued, not called, so the run has returned from shutterOpen
            // before it hears that the shutter opened.
            QTimer::singleShot(0, runner, [this] { runner->shutterOpened(); });
        }
    }
    void shutterClose() override
    {
        journal(QStringLiteral("S0"));
        if (onClose) {
            QTimer::singleShot(0, runner, onClose);
        } else if (acknowledges) {
            QTimer::singleShot(0, runner, [this] { runner->shutterCloseAcknowledged(); });
        }
    }

private:
    Journal &journal;
};

// Stands in for the stage. Moves and the way back answer with their result on the event loop; one
// move can be held until the axes are stopped, and the way back can be held for good.
class FakeStage : public run::StagePort
{
public:
    explicit FakeStage(Journal &journal) : journal(journal) {}
    bool usable = true;
    // The readings the test hands to start; all zero unless a case sets them.
    std::array<double, 4> velocities{{0, 0, 0, 0}};
    int failMove = 0;
    int returnResult = 0;
    int holdMove = 0; // the n-th move waits until told to stop
    bool holdIgnoresStop = false;
    bool holdReturn = false; // the way back never returns
    std::function<void(int move)> onMove;
    QObject *context = nullptr;

    bool isUsable() const override { return usable; }
    QString portName() const override { return QStringLiteral("COM1"); }
    bool isBusy() const override { return bool(held); }
    std::array<double, 4> readVelocities() override
    {
        journal(QStringLiteral("velocities"));
        return velocities;
    }
    void moveRel(double dxMm, double dyMm, Done done) override
    {
        ++moves;
        journal(QStringLiteral("move %1 %2").arg(dxMm).arg(dyMm));
        // Result 3 marks the failed move, which the box shows as "MoveRel returned 3". A held move
        // never uses it.
        const int result = moves == failMove ? 3 : 0;
        if (moves == holdMove) {
            // The held completion is kept until stopAxes releases it, and isBusy stays true
            // meanwhile.
            held = std::move(done);
        } else {
            QTimer::singleShot(0, context, [done, result] { done(result); });
        }
        // onMove runs after a move's completion is queued, so anything it queues comes after that
        // completion. Only a held move is still under way when the queued step arrives.
        if (onMove) {
            onMove(moves);
        }
    }
    void moveToOrigin(Done done) override
    {
        journal(QStringLiteral("back"));
        // A held way back goes into heldReturn, which stopAxes does not release, so it never
        // completes.
        if (holdReturn) {
            heldReturn = std::move(done);
            return;
        }
        const int result = returnResult;
        QTimer::singleShot(0, context, [done, result] { done(result); });
    }
    void stopAxes() override
    {
        journal(QStringLiteral("stop axes"));
        // With holdIgnoresStop the held move is left in place: the stop is journalled, isBusy
        // stays true and the move never completes.
        if (held && !holdIgnoresStop) {
            // A stopped move returns with the library's own code for it.
            Done done = std::move(held);
            held = nullptr;
            QTimer::singleShot(0, context, [done] { done(-7); });
        }
    }

private:
    Journal &journal;
    int moves = 0;
    Done held;
    Done heldReturn;
};

// One run wired to its three fakes, keeping every result and every end it signals, in order.
struct Station
{
    Journal journal;
    FakeBoard board{journal};
    FakeLamp lamp{journal};
    FakeStage stage{journal};
    // Declared after the fakes, so they are built before the run that uses them and outlive it
    // when the station goes.
    ExposureRun runner{board, lamp, stage};
    std::vector<ExposureResult> results;
    std::vector<RunEnd> ends;

    Station()
    {
        // The fakes queue their answers with the runner as context, so the answers reach it
        // through the event loop.
        board.runner = &runner;
        lamp.runner = &runner;
        stage.context = &runner;
        runner.setMoveLimits(30, 60);
        QObject::connect(&runner, &ExposureRun::exposureResult,
                         [this](const ExposureResult &r) { results.push_back(r); });
        QObject::connect(&runner, &ExposureRun::finished,
                         [this](const RunEnd &e) { ends.push_back(e); });
    }
    // Runs the event loop until the run has ended (a guard of 10 s against a
    // run that never ends, which fails the case).
    bool waitEnd()
    {
        QElapsedTimer clock;
        clock.start();
        // Each pass handles events for up to 5 ms, so the fakes' 0 and 1 ms timers fire between
        // checks.
        while (ends.empty() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Anything late of the run shows in the journal.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        // A second finished signal also makes this false, so a run must end exactly once.
        return ends.size() == 1;
    }
    int count(ExposureResult::State state) const
    {
        int n = 0;
        for (const ExposureResult &r : results) {
            // Adds 1 for each result in the given state.
            n += r.state == state;
        }
        return n;
    }
};

// A plan of one mask of 10 ms over `columns` spots of one row, steps of 2 mm.
run::ExposurePlan rowPlan(int columns, int waitMs = 0)
{
    run::GridInputs grid;
    grid.rows = 1;
    grid.columns = columns;
    grid.stepXmm = 2;
    grid.stepYmm = 2;
    grid.waitMs = waitMs;
    return run::singlePlan(QStringLiteral("/masks/a.bmp"), 10, grid);
}

struct RunCase
{
    const char *name;
    int columns;
    bool preview;
    bool boardOpen;
    At at;
    // Which event of the kind named by `at` counts, from 1. The same n also picks which show,
    // black frame or move fails.
    int n;
    Fault fault;
    // Every line the fakes must journal, in order, with nothing more.
    QStringList journal;
    RunEnd::Kind kind;
    QStringList boxSays; // empty: no box
    // Texts the end message must not hold.
    QStringList boxDoesNotSay;
    // How many results must come back in the Cut state.
    int cut; // exposures a stop took down
};

const QStringList kAfterStart = {"velocities", "S1"};

std::vector<RunCase> runCases()
{
    // Wherever a Stopped or FaultStopped journal holds both lines, "display stopped" comes before
    // "back". In the Completed cases, S0 and "back" come first and the display stops last. The
    // first line, "velocities", is the test's own reading before start. A case without an open
    // board sends no S1 but still sends S0.
    return {
        {"completed: close, back, then the display stops",
         2,
         false,
         true,
         At::Nowhere,
         0,
         Fault::None,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "black", "S0", "back",
          "display stopped"},
         RunEnd::Completed,
         {},
         {},
         0},
        {"stop while opening: no mask, and the stage goes back",
         2,
         false,
         true,
         At::Opening,
         1,
         Fault::Stop,
         {"velocities", "S1", "S0", "display stopped", "back"},
         RunEnd::Stopped,
         {},
         {},
         0},
        {"stop while exposing: black frame, display, then back",
         3,
         false,
         true,
         At::Exposing,
         2,
         Fault::Stop,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "S0", "black (cut)",
          "display stopped", "back"},
         RunEnd::Stopped,
         {},
         {},
         1},
        {"stop while waiting",
         3,
         false,
         true,
         At::Waiting,
         1,
         Fault::Stop,
         {"velocities", "S1", "show 10", "black", "S0", "display stopped", "back"},
         RunEnd::Stopped,
         {},
         {},
         0},
        {"stop while moving: axes stopped, no mask, back once the move returned",
         3,
         false,
         true,
         At::Moving,
         1,
         Fault::MoveJamsUntilStopped,
         {"velocities", "S1", "show 10", "black", "move -2 0", "S0", "display stopped", "stop axes",
          "back"},
         RunEnd::Stopped,
         {},
         {},
         0},
        {"the board does not show a mask",
         3,
         false,
         true,
         At::Exposing,
         2,
         Fault::ShowFails,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10 failed", "S0",
          "display stopped", "back"},
         RunEnd::FaultStopped,
         {"did not show the mask \"a.bmp\" at row 1, column 2", "status 0x00000020",
          "stage sent back"},
         {},
         0},
        {"the board does not take a mask down",
         3,
         false,
         true,
         At::Exposing,
         1,
         Fault::ClearFails,
         {"velocities", "S1", "show 10", "black failed", "S0", "display stopped", "back"},
         RunEnd::FaultStopped,
         {"did not take the mask \"a.bmp\" down at row 1, column 1"},
         {},
         0},
        {"a move fails",
         3,
         false,
         true,
         At::Moving,
         2,
         Fault::MoveFails,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "black", "move -2 0",
          "S0", "display stopped", "back"},
         RunEnd::FaultStopped,
         {"did not move to row 1, column 3: MoveRel returned 3"},
         {},
         0},
        {"a move jams: no way back",
         3,
         false,
         true,
         At::Moving,
         1,
         Fault::MoveJams,
         {"velocities", "S1", "show 10", "black", "move -2 0", "S0", "display stopped",
          "stop axes"},
         RunEnd::FaultStopped,
         {"stage on COM1 did not reach row 1, column 2", "was told to stop and was not sent back"},
         {"sent back to where"},
         0},
        {"the lamp is lost during a move",
         3,
         false,
         true,
         At::Moving,
         1,
         Fault::LampLost,
         {"velocities", "S1", "show 10", "black", "move -2 0", "S0", "display stopped", "stop axes",
          "back"},
         RunEnd::FaultStopped,
         {"stopped answering at row 1, column 2 (no reply within 2 s)"},
         {"did not acknowledge"},
         0},
        {"the lamp is lost during the close wait",
         2,
         false,
         true,
         At::Closing,
         1,
         Fault::LampLost,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "black", "S0", "back",
          "display stopped"},
         RunEnd::Completed,
         {"The run is over.", "was lost while its acknowledgement"},
         {"did not acknowledge"},
         0},
        {"the way back fails",
         2,
         false,
         true,
         At::Nowhere,
         0,
         Fault::ReturnFails,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "black", "S0", "back",
          "display stopped"},
         RunEnd::Completed,
         {"The run is over.", "MoveAbs returned 9"},
         {},
         0},
        {"a second fault: the black frame fails, then the lamp is lost in the close wait",
         2,
         false,
         true,
         At::Exposing,
         1,
         Fault::ClearFails,
         {"velocities", "S1", "show 10", "black failed", "S0", "display stopped", "back"},
         RunEnd::FaultStopped,
         {"did not take the mask", "was lost while its acknowledgement of the shutter close",
          "its port reported an error"},
         {"did not acknowledge"},
         0},
        {"a rehearsal without a board never opens the shutter",
         2,
         false,
         false,
         At::Nowhere,
         0,
         Fault::None,
         {"velocities", "show 10", "black", "move -2 0", "show 10", "black", "S0", "back",
          "display stopped"},
         RunEnd::Completed,
         {},
         {},
         0},
        {"a stopped move that does not stop is not waited for",
         3,
         false,
         true,
         At::Moving,
         1,
         Fault::StopButJams,
         {"velocities", "S1", "show 10", "black", "move -2 0", "S0", "display stopped",
          "stop axes"},
         RunEnd::Stopped,
         {"The run was stopped.", "did not reach row 1, column 2",
          "It was not sent back to where the run began."},
         {"stage sent back"},
         0},
        {"the way back jams",
         2,
         false,
         true,
         At::Nowhere,
         0,
         Fault::ReturnJams,
         {"velocities", "S1", "show 10", "black", "move -2 0", "show 10", "black", "S0", "back",
          "stop axes", "display stopped"},
         RunEnd::Completed,
         {"The run is over.", "did not come back to where the run began"},
         {},
         0},
        {"the lamp does not acknowledge the opening: nothing shown, nothing moved",
         2,
         false,
         true,
         At::Nowhere,
         0,
         Fault::NoOpeningAck,
         {"velocities", "S1", "S0", "display stopped"},
         RunEnd::NotStarted,
         {"The UV source on COM3 did not acknowledge the shutter opening"},
         {},
         0},
        {"a preview's failed move leaves shutter and board alone",
         3,
         true,
         true,
         At::Moving,
         1,
         Fault::MoveFails,
         {"velocities", "move -2 0", "back"},
         RunEnd::FaultStopped,
         {"The preview was stopped"},
         {},
         0},
        {"a preview stopped mid-move closes the shutter all the same",
         3,
         true,
         true,
         At::Moving,
         2,
         Fault::MoveJamsUntilStopped,
         {"velocities", "move -2 0", "move -2 0", "S0", "display stopped", "stop axes", "back"},
         RunEnd::Stopped,
         {},
         {},
         0},
    };
}

TEST(ExposureRun, EveryWayARunGoesAndEnds)
{
    for (const RunCase &c : runCases()) {
        SCOPED_TRACE(c.name);
        Station s;
        s.board.open = c.boardOpen;
        // Only the case whose name says "second fault" adds a lamp loss in the close wait on top
        // of its failing black frame.
        const bool secondFault = QString::fromLatin1(c.name).contains("second fault");
        if (c.fault == Fault::ReturnFails) {
            // The box shows 9 as "MoveAbs returned 9".
            s.stage.returnResult = 9;
        }
        if (secondFault) {
            // The port-error loss replaces the close acknowledgement, so the box must tell both
            // the black frame and the lost lamp.
            s.lamp.onClose = [&s] { s.runner.lampLost(run::LampLoss::PortError); };
        }
        if (c.fault == Fault::ShowFails) {
            s.board.failShow = c.n;
        }
        if (c.fault == Fault::ClearFails) {
            s.board.failClear = c.n;
        }
        if (c.fault == Fault::MoveFails) {
            s.stage.failMove = c.n;
        }
        // A lamp lost at a move also needs that move held; otherwise its completion would already
        // be queued before the loss arrives.
        if (c.fault == Fault::MoveJams || c.fault == Fault::MoveJamsUntilStopped ||
            c.fault == Fault::StopButJams || (c.fault == Fault::LampLost && c.at == At::Moving)) {
            s.stage.holdMove = c.n;
            // With these two faults the stop is journalled but the move never returns, which
            // stageJammed must then report.
            s.stage.holdIgnoresStop = c.fault == Fault::MoveJams || c.fault == Fault::StopButJams;
        }
        s.stage.holdReturn = c.fault == Fault::ReturnJams;
        if (c.fault == Fault::NoOpeningAck) {
            s.lamp.acknowledges = false;
        }
        // Other faults act through the fakes alone, so for them this does nothing.
        const auto act = [&s, &c] {
            if (c.fault == Fault::Stop || c.fault == Fault::MoveJamsUntilStopped ||
                c.fault == Fault::StopButJams) {
                s.runner.stop();
            } else if (c.fault == Fault::LampLost) {
                // NoReply is the loss the box describes as "no reply within 2 s".
                s.runner.lampLost(run::LampLoss::NoReply);
            }
        };
        switch (c.at) {
        case At::Opening:
            // With no acknowledgement, the run keeps waiting for the opening. The queued act is
            // handled only after start has sent S1, and the close is left unanswered too.
            s.lamp.acknowledges = false;
            s.lamp.onClose = [] {};
            QTimer::singleShot(0, &s.runner, act);
            break;
        case At::Exposing:
            // Only a stop needs the mask held. A failed show or black frame comes from the board's
            // own counters.
            if (c.fault == Fault::Stop) {
                // The n-th mask stays up, so the queued stop finds it up and cuts it, giving the
                // one Cut result.
                s.board.holdShow = c.n;
                s.board.onShow = [&c, act](int show) {
                    if (show == c.n) {
                        QTimer::singleShot(0, act);
                    }
                };
            }
            break;
        case At::Waiting:
            // Connected after the station's own handler, so the result is recorded before this one
            // queues the stop. Exposures count from 0, hence the +1.
            QObject::connect(&s.runner, &ExposureRun::exposureResult,
                             [&c, act](const ExposureResult &r) {
                                 if (r.exposure + 1 == c.n && r.state == ExposureResult::Done) {
                                     // The wait's timer runs now; the stop comes before it.
                                     QTimer::singleShot(0, act);
                                 }
                             });
            break;
        case At::Moving:
            s.stage.onMove = [&c, act](int move) {
                if (move == c.n) {
                    QTimer::singleShot(0, act);
                }
            };
            break;
        case At::Closing:
            // The act takes the place of the close acknowledgement, so the lamp is lost while the
            // close is awaited.
            s.lamp.onClose = act;
            break;
        case At::Nowhere:
            break;
        }
        // A preview walks the same grid as the row plan. The Waiting cases get a 200 ms wait so
        // the stop can land inside it.
        run::ExposurePlan plan = c.preview ? run::previewPlan(rowPlan(c.columns).grid)
                                           : rowPlan(c.columns, c.at == At::Waiting ? 200 : 0);
        // This readVelocities call produces the journal's first line.
        ASSERT_TRUE(s.runner.start(plan, s.stage.readVelocities()));
        ASSERT_TRUE(s.waitEnd());
        EXPECT_EQ(s.journal.lines, c.journal);
        const RunEnd &end = s.ends.front();
        EXPECT_EQ(end.kind, c.kind);
        // Only faults where a move or the way back never returns leave the stage jammed.
        EXPECT_EQ(end.stageJammed, c.fault == Fault::MoveJams || c.fault == Fault::StopButJams ||
                                       c.fault == Fault::ReturnJams);
        if (c.boxSays.isEmpty()) {
            EXPECT_TRUE(end.message.isEmpty()) << end.message.toStdString();
        }
        for (const QString &text : c.boxSays) {
            // Each text must appear exactly once, so a sentence said twice fails just as one left
            // out does.
            EXPECT_EQ(end.message.count(text), 1) << text.toStdString() << " in\n"
                                                  << end.message.toStdString();
        }
        for (const QString &text : c.boxDoesNotSay) {
            EXPECT_FALSE(end.message.contains(text)) << end.message.toStdString();
        }
        EXPECT_EQ(s.count(ExposureResult::Cut), c.cut);
        for (const ExposureResult &r : s.results) {
            if (r.state == ExposureResult::Cut) {
                // A cut mask still has a time up of at least 0 ms.
                EXPECT_GE(r.upMs, 0.0) << "a cut mask is timed";
            }
        }
        // Whatever the end, the runner must be idle again.
        EXPECT_TRUE(s.runner.isIdle());
    }
}

TEST(ExposureRun, RefusesBeforeAnythingMoves)
{
    struct Case
    {
        const char *name;
        // Spoils the two-spot plan or the stage so that start must refuse.
        std::function<void(run::ExposurePlan &, FakeStage &)> spoil;
    };
    const Case cases[] = {
        {"frames out of the board's order",
         [](run::ExposurePlan &p, FakeStage &) {
             // Adds b.bmp with list row -1 and makes the first spot show it first, out of the
             // order the board steps through.
             p.frames.push_back({QStringLiteral("b.bmp"), -1});
             p.spots[0].exposures[0].frame = 1;
         }},
        {"no exposure at all",
         [](run::ExposurePlan &p, FakeStage &) {
             p.spots[0].exposures.clear();
             p.spots[1].exposures.clear();
         }},
        {"no spot", [](run::ExposurePlan &p, FakeStage &) { p.spots.clear(); }},
        // A mask shown for no time would wait for a black frame that never comes.
        {"an exposure of 0 ms",
         [](run::ExposurePlan &p, FakeStage &) { p.spots[1].exposures[0].timeMs = 0; }},
        {"an exposure of less than 0 ms",
         [](run::ExposurePlan &p, FakeStage &) { p.spots[0].exposures[0].timeMs = -5; }},
        {"a grid without a usable stage",
         [](run::ExposurePlan &, FakeStage &st) { st.usable = false; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        run::ExposurePlan plan = rowPlan(2);
        c.spoil(plan, s.stage);
        // Velocities are passed directly, so an empty journal means not one request reached the
        // fakes.
        EXPECT_FALSE(s.runner.start(plan, run::AxisVelocities{}));
        EXPECT_TRUE(s.journal.lines.isEmpty());
        EXPECT_TRUE(s.runner.isIdle());
    }
}

TEST(ExposureRun, AListOnOneSpotShowsEachFrameWithItsTimeBeforeMoving)
{
    Station s;
    run::GridInputs grid;
    grid.columns = 2;
    grid.stepXmm = 1;
    // Each of the two spots shows both masks, a for 5 ms and then b for 7 ms, before the 1 mm move
    // to the next column.
    const run::ExposurePlan plan = run::listPlan({"a.bmp", "b.bmp"}, {5, 7}, grid, true);
    ASSERT_TRUE(s.runner.start(plan, s.stage.readVelocities()));
    ASSERT_TRUE(s.waitEnd());
    EXPECT_EQ(s.journal.lines,
              (QStringList{"velocities", "S1", "show 5", "black", "show 7", "black", "move -1 0",
                           "show 5", "black", "show 7", "black", "S0", "back", "display stopped"}));
    ASSERT_EQ(s.results.size(), 4u);
    for (std::size_t i = 0; i < s.results.size(); ++i) {
        // Exposure numbers run on over the whole run, from 0 to 3, while the spot changes every
        // two exposures.
        EXPECT_EQ(s.results[i].exposure, int(i));
        EXPECT_EQ(s.results[i].spot, int(i / 2));
        EXPECT_EQ(s.results[i].state, ExposureResult::Done);
    }
}

TEST(ExposureRun, ProgressCountsSpotsAndExposuresAndEndsAtNothingLeft)
{
    Station s;
    // At 4 mm/s on both axes, each 2 mm move takes 500 ms.
    s.stage.velocities = {{4, 4, 0, 0}};
    std::vector<run::RunProgress> seen;
    QObject::connect(&s.runner, &ExposureRun::progress,
                     [&seen](const run::RunProgress &p) { seen.push_back(p); });
    ASSERT_TRUE(s.runner.start(rowPlan(3), s.stage.readVelocities()));
    // Before anything: three exposures of 10 ms, three waits of 0, two moves of
    // 2 mm at 4 mm/s and the way back of 4 mm.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().remainingMs, 30 + 500 + 500 + 1000);
    ASSERT_TRUE(s.waitEnd());
    int lastExposure = -1;
    int movesSeen = 0;
    for (const run::RunProgress &p : seen) {
        // The reported exposure never goes back.
        EXPECT_GE(p.exposure, lastExposure);
        lastExposure = p.exposure;
        // Counts the reports made while moving. The run has two moves, and at least two such
        // reports are expected.
        movesSeen += p.moving;
    }
    EXPECT_EQ(lastExposure, 2);
    EXPECT_GE(movesSeen, 2);
    // The last report has nothing left.
    EXPECT_EQ(seen.back().remainingMs, 0);
}

// The way back as the progress tells it: sent once the end has begun, then
// back or failed; before that, no report says the end has begun.
TEST(ExposureRun, ProgressTellsTheWayBackAndItsResult)
{
    using WayBack = run::RunProgress::WayBack;
    const struct
    {
        const char *name;
        int returnResult;
        bool holdReturn; // the way back never returns: its limit
        bool stageUsable;
        int columns;
        QVector<WayBack> seen; // the way back's states, each once, in order
    } cases[] = {
        {"back at the origin", 0, false, true, 2, {WayBack::Going, WayBack::Reached}},
        {"the way back fails", 5, false, true, 2, {WayBack::Going, WayBack::Failed}},
        {"the way back jams", 0, true, true, 2, {WayBack::Going, WayBack::Failed}},
        {"no stage, one spot: no way back", 0, false, false, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.stage.returnResult = c.returnResult;
        s.stage.holdReturn = c.holdReturn;
        // An unusable stage with one spot still starts, since nothing has to move, and no way back
        // is reported.
        s.stage.usable = c.stageUsable;
        std::vector<run::RunProgress> progress;
        QObject::connect(&s.runner, &ExposureRun::progress,
                         [&progress](const run::RunProgress &p) { progress.push_back(p); });
        ASSERT_TRUE(s.runner.start(rowPlan(c.columns), s.stage.readVelocities()));
        ASSERT_TRUE(s.waitEnd());
        QVector<WayBack> seen;
        bool ended = false;
        for (const run::RunProgress &p : progress) {
            if (p.wayBack != WayBack::None) {
                // A way-back state may show only once the end has begun, and once begun the end
                // must stay begun.
                EXPECT_TRUE(p.ending) << "a way back outside the end";
            }
            EXPECT_FALSE(ended && !p.ending) << "the end began twice";
            ended = ended || p.ending;
            // A state is recorded only when it differs from the last one recorded, so runs of the
            // same state collapse into one entry.
            if (p.wayBack != WayBack::None && (seen.isEmpty() || seen.last() != p.wayBack)) {
                seen << p.wayBack;
            }
        }
        EXPECT_TRUE(ended);
        EXPECT_EQ(seen, c.seen);
        // returnFailed must be set exactly where the way back ended in Failed.
        EXPECT_EQ(s.ends.front().returnFailed, c.seen.value(1) == WayBack::Failed);
    }
}

// A relative move, the axis velocities read, and the limit expected for that move.
struct LimitCase
{
    double dx, dy;
    run::AxisVelocities v;
    int limitMs;
};

TEST(RunEstimate, AMoveIsJammedAfterItsTravelTimeAndTheGrace)
{
    // The expected limits fit the straight length over the slowest velocity among the axes that
    // move, plus the grace. For (3,4), the length is 5 mm and Y's 1 mm/s gives 5000 ms. In the
    // second case X does not move, so only Y's 2 mm/s counts, and 20 mm gives 10000 ms.
    const LimitCase cases[] = {
        {20, 0, {{5, 5, 0, 0}}, 4000 + run::kMoveGraceMs},
        {0, -20, {{5, 2, 0, 0}}, 10000 + run::kMoveGraceMs}, // Y's own velocity
        {3, 4, {{10, 1, 0, 0}}, 5000 + run::kMoveGraceMs},   // the slower moving axis
        {20, 0, {{0, 5, 0, 0}}, run::kMoveLimitUnknownMs},   // X unknown
        {20, 0, {{-3, 5, 0, 0}}, run::kMoveLimitUnknownMs},  // a negative reading counts as none
        {0, 0, {{5, 5, 0, 0}}, run::kMoveGraceMs},
    };
    for (const LimitCase &c : cases) {
        EXPECT_EQ(run::moveLimitMs(c.dx, c.dy, c.v), c.limitMs) << c.dx << "," << c.dy;
    }
}

} // namespace
