// The virtual stage's moves as the program's stage thread and GUI thread meet
// them: a waiting move that LSX_StopAxes, called from another thread, ends where
// the stage has got to; moves that jam until LSX_StopAxes; the velocity
// LSX_GetVel reports; a LSX_StopAxes with nothing under way. Every call goes
// through the binding, as the program makes it. Whether a move is under way is
// read from the live view's file, which the stage writes from its first call on.
// Nothing here asserts how long anything took: only order, positions, results
// and that a jammed move had not returned before LSX_StopAxes.

#include "sim/published/mapped_state.h"
#include "sim/stage/tango_sim_results.h"
#include "stage/tango_control.h"
#include "tests/stage/tango_journal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>

namespace {

// Generous bound for anything another thread is to do: a loaded machine
// under the sanitizers may be slow, a correct stage is never near it.
constexpr int kBoundMs = 20000;

// A stage call made on a thread of its own, as the program's stage thread makes
// its moves; `returned` turns true only when the call has come back.
class CallOnThread
{
public:
    explicit CallOnThread(std::function<int()> call)
        : thread([this, call] {
              result = call();
              returned.store(true);
          })
    {
    }
    ~CallOnThread() { join(); }
    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    bool hasReturned() const { return returned.load(); }
    // Valid once `hasReturned()`.
    int resultValue() const { return result; }

private:
    std::atomic<bool> returned{false};
    int result = std::numeric_limits<int>::min();
    std::thread thread;
};

class TangoMotion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        journalPath = work.filePath(QStringLiteral("stage.journal"));
        viewPath = work.filePath(QStringLiteral("stage.view"));
        qputenv("TANGO_SIM_JOURNAL", QFile::encodeName(journalPath));
        qputenv("TANGO_SIM_VIEW", QFile::encodeName(viewPath));
        qputenv("TANGO_SIM_VELOCITY_MM_S", "0");
        // Made after the variables: the library reads TANGO_SIM_VIEW at its first call.
        tango = std::make_unique<TangoControl>();
        ASSERT_EQ(tango->status, 0) << "the virtual stage was not found";
        ASSERT_EQ(tango->ConnectSimple(1, "COM1", 57600, 0), 0);
        reader = std::make_unique<published::Reader<published::StageState>>(viewPath.toStdString());
        state = std::make_unique<published::StageState>();
    }
    void TearDown() override
    {
        tango.reset();
        for (const char *name : {"TANGO_SIM_JOURNAL", "TANGO_SIM_VIEW", "TANGO_SIM_VELOCITY_MM_S",
                                 "TANGO_SIM_JAM_MOVES_AFTER"})
            qunsetenv(name);
    }

    // Waits until the view shows a move under way after `finishedSegments`
    // segments (the origin and the moves that have ended), so that the move
    // under way is the one started last.
    bool awaitMoveUnderWay(quint64 finishedSegments)
    {
        return testsupport::waitFor(
            [&] {
                return reader->read(*state) && state->moving == 1 &&
                       state->segmentCount == finishedSegments;
            },
            kBoundMs);
    }

    // Waits until the view shows no move under way and `segments` segments.
    bool awaitStill(quint64 segments)
    {
        return testsupport::waitFor(
            [&] {
                return reader->read(*state) && state->moving == 0 &&
                       state->segmentCount == segments;
            },
            kBoundMs);
    }

    QVector<TangoJournalLine> journal() const
    {
        const QVector<TangoJournalLine> lines = readTangoJournal(journalPath);
        for (const TangoJournalLine &line : lines)
            EXPECT_TRUE(line.ok) << "unreadable line after " << qPrintable(line.call);
        return lines;
    }

    QVector<TangoJournalLine> callsOf(const char *name) const
    {
        QVector<TangoJournalLine> found;
        for (const TangoJournalLine &line : journal()) {
            if (line.call == QLatin1String(name))
                found.append(line);
        }
        return found;
    }

    QTemporaryDir work;
    QString journalPath;
    QString viewPath;
    std::unique_ptr<TangoControl> tango;
    std::unique_ptr<published::Reader<published::StageState>> reader;
    std::unique_ptr<published::StageState> state;
};

// --- LSX_StopAxes ends a waiting move where the stage has got to ---------------

struct StopCase
{
    const char *label;
    const char *velocity;  // mm/s
    double startX, startY; // declared by SetPos
    bool relative;         // MoveRel by (x, y), else MoveAbs to (x, y)
    double x, y;
};

void PrintTo(const StopCase &c, std::ostream *out)
{
    *out << c.label;
}

class StopMidMove : public TangoMotion, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopMidMove, EndsTheMoveOnItsLineWhereTheStopFoundIt)
{
    const StopCase &c = GetParam();
    ASSERT_EQ(tango->SetPos(c.startX, c.startY, 0.0, 0.0), 0);
    const double toX = c.relative ? c.startX + c.x : c.x;
    const double toY = c.relative ? c.startY + c.y : c.y;
    const double velocity = std::atof(c.velocity);
    const double plannedUs =
        std::max(std::fabs(toX - c.startX), std::fabs(toY - c.startY)) / velocity * 1e6;
    qputenv("TANGO_SIM_VELOCITY_MM_S", c.velocity);

    CallOnThread move([&] {
        return c.relative ? tango->MoveRel(c.x, c.y, 0.0, 0.0, 1)
                          : tango->MoveAbs(c.x, c.y, 0.0, 0.0, 1);
    });
    ASSERT_TRUE(awaitMoveUnderWay(1)) << "the move never showed as under way";
    EXPECT_FALSE(move.hasReturned());
    EXPECT_EQ(tango->StopAxes(), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return move.hasReturned(); }, kBoundMs))
        << "the stopped move did not return";
    move.join();
    EXPECT_EQ(move.resultValue(), tangosim::kStoppedByStopAxes);

    const QVector<TangoJournalLine> moves = callsOf(c.relative ? "LSX_MoveRel" : "LSX_MoveAbs");
    const QVector<TangoJournalLine> stops = callsOf("LSX_StopAxes");
    ASSERT_EQ(moves.size(), 1);
    ASSERT_EQ(stops.size(), 1);
    const TangoJournalLine &moved = moves[0];
    const TangoJournalLine &stop = stops[0];
    EXPECT_EQ(moved.ret, tangosim::kStoppedByStopAxes);
    EXPECT_TRUE(moved.stopped);
    EXPECT_FALSE(moved.jammed);
    EXPECT_EQ(stop.ret, 0);
    EXPECT_TRUE(stop.args.isEmpty());
    EXPECT_FALSE(stop.stopped) << "the note belongs to the move";
    // The move returned after the stop had begun.
    EXPECT_GE(moved.us, stop.us - stop.took);

    // Where it stopped: on the move's line, past the start, short of the target.
    const double fraction = std::fabs(toX - c.startX) >= std::fabs(toY - c.startY)
                                ? (moved.pos[0] - c.startX) / (toX - c.startX)
                                : (moved.pos[1] - c.startY) / (toY - c.startY);
    EXPECT_GT(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    EXPECT_NEAR(moved.pos[0], c.startX + (toX - c.startX) * fraction, 1e-9);
    EXPECT_NEAR(moved.pos[1], c.startY + (toY - c.startY) * fraction, 1e-9);
    EXPECT_EQ(moved.pos[2], 0.0);
    EXPECT_EQ(moved.pos[3], 0.0);
    // The way travelled is the velocity's for the time from the move's start to
    // the stop, which lies before the stop's call returned (1 ms for the clocks).
    EXPECT_LE(fraction * plannedUs, double(stop.us - (moved.us - moved.took)) + 1000.0);
    for (int axis = 0; axis < 4; ++axis)
        EXPECT_EQ(stop.pos[axis], moved.pos[axis]) << "the stop's line shows the same place";

    // The live view's path ends where the stage stopped.
    ASSERT_TRUE(awaitStill(2));
    const published::StageSegment &last = state->segments[1];
    EXPECT_EQ(last.kind, uint32_t(published::SegmentMove));
    EXPECT_EQ(last.x0, c.startX);
    EXPECT_EQ(last.y0, c.startY);
    EXPECT_EQ(last.x1, moved.pos[0]);
    EXPECT_EQ(last.y1, moved.pos[1]);
    EXPECT_EQ(state->x, moved.pos[0]);
    EXPECT_EQ(state->y, moved.pos[1]);

    // The next move starts from there and is not stopped by the earlier stop.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "0");
    EXPECT_EQ(tango->MoveRel(1.0, -1.0, 0.0, 0.0, 1), 0);
    const TangoJournalLine next = callsOf("LSX_MoveRel").last();
    EXPECT_FALSE(next.stopped);
    EXPECT_EQ(next.pos[0], moved.pos[0] + 1.0);
    EXPECT_EQ(next.pos[1], moved.pos[1] - 1.0);
}

// Each move would take 8 s; the stop comes as soon as the view shows it going.
INSTANTIATE_TEST_SUITE_P(
    VirtualStage, StopMidMove,
    ::testing::Values(StopCase{"GridStepAlongX", "5", 0.0, 0.0, true, 40.0, 0.0},
                      StopCase{"GridStepDownY", "2.5", 3.0, 1.5, true, 0.0, -20.0},
                      StopCase{"Diagonal", "10", 1.0, 2.0, true, -60.0, 80.0},
                      StopCase{"BackToTheOrigin", "4", 32.0, -12.0, false, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.label); });

// --- TANGO_SIM_JAM_MOVES_AFTER: moves after the n-th hang until LSX_StopAxes ------

struct JamCase
{
    const char *label;
    const char *jamAfter;
    int freeMoves; // moves that go through before the first jammed one
};

void PrintTo(const JamCase &c, std::ostream *out)
{
    *out << c.label;
}

class JammedMoves : public TangoMotion, public ::testing::WithParamInterface<JamCase>
{
};

TEST_P(JammedMoves, HangWhereTheyStandUntilStopAxes)
{
    const JamCase &c = GetParam();
    qputenv("TANGO_SIM_JAM_MOVES_AFTER", c.jamAfter);
    ASSERT_EQ(tango->ConnectSimple(1, "COM1", 57600, 0), 0) << "counts from here";
    ASSERT_EQ(tango->SetPos(0.0, 0.0, 0.0, 0.0), 0);
    for (int i = 0; i < c.freeMoves; ++i)
        ASSERT_EQ(tango->MoveRel(1.5, 0.0, 0.0, 0.0, 1), 0) << "free move " << i + 1;
    const double standX = 1.5 * c.freeMoves;
    // Instant moves otherwise: a jammed move that went through would return at once.
    quint64 segments = 1 + quint64(c.freeMoves);

    // Two jammed moves in a row, a relative and an absolute one.
    for (int jammed = 0; jammed < 2; ++jammed) {
        SCOPED_TRACE(jammed);
        CallOnThread move([&] {
            return jammed == 0 ? tango->MoveRel(1.5, 0.0, 0.0, 0.0, 1)
                               : tango->MoveAbs(-2.0, 7.0, 0.0, 0.0, 1);
        });
        ASSERT_TRUE(awaitMoveUnderWay(segments)) << "the jammed move never started";
        // Give a move that wrongly goes through every chance to come back.
        testsupport::waitFor([&] { return move.hasReturned(); }, 300);
        EXPECT_FALSE(move.hasReturned()) << "a jammed move returned before LSX_StopAxes";
        // Another move meanwhile is turned away and changes nothing.
        EXPECT_EQ(tango->MoveRel(5.0, 5.0, 0.0, 0.0, 1), tangosim::kMoveUnderWay);
        EXPECT_FALSE(move.hasReturned());

        EXPECT_EQ(tango->StopAxes(), 0);
        ASSERT_TRUE(testsupport::waitFor([&] { return move.hasReturned(); }, kBoundMs))
            << "LSX_StopAxes did not free the jammed move";
        move.join();
        EXPECT_EQ(move.resultValue(), tangosim::kStoppedByStopAxes);
        ++segments;
        ASSERT_TRUE(awaitStill(segments));
        EXPECT_EQ(state->segments[segments - 1].x1, standX) << "the view shows it stuck";
    }

    const QVector<TangoJournalLine> lines = journal();
    QVector<TangoJournalLine> moves;
    for (const TangoJournalLine &line : lines) {
        if (line.call.startsWith(QLatin1String("LSX_Move")))
            moves.append(line);
    }
    ASSERT_EQ(moves.size(), c.freeMoves + 4);
    for (int i = 0; i < c.freeMoves; ++i) {
        EXPECT_EQ(moves[i].ret, 0);
        EXPECT_FALSE(moves[i].jammed || moves[i].stopped) << i;
    }
    // In order of return: the turned-away move, then the jammed one it met.
    for (int i = c.freeMoves; i < moves.size(); i += 2) {
        const TangoJournalLine &turnedAway = moves[i];
        const TangoJournalLine &jammed = moves[i + 1];
        EXPECT_EQ(turnedAway.ret, tangosim::kMoveUnderWay);
        EXPECT_FALSE(turnedAway.jammed || turnedAway.stopped);
        EXPECT_EQ(jammed.ret, tangosim::kStoppedByStopAxes);
        EXPECT_TRUE(jammed.jammed);
        EXPECT_TRUE(jammed.stopped);
        for (const TangoJournalLine *line : {&turnedAway, &jammed}) {
            EXPECT_EQ(line->pos[0], standX) << "nothing moved";
            EXPECT_EQ(line->pos[1], 0.0);
        }
    }
    EXPECT_EQ(callsOf("LSX_StopAxes").size(), 2);

    // Without waiting, a jammed move is taken at once and goes nowhere.
    EXPECT_EQ(tango->MoveRel(2.0, 2.0, 0.0, 0.0, 0), 0);
    const TangoJournalLine unwaited = callsOf("LSX_MoveRel").last();
    EXPECT_TRUE(unwaited.jammed);
    EXPECT_FALSE(unwaited.stopped);
    EXPECT_EQ(unwaited.pos[0], standX);
    EXPECT_EQ(unwaited.pos[1], 0.0);

    // Read at each move; a new connection counts afresh.
    qunsetenv("TANGO_SIM_JAM_MOVES_AFTER");
    EXPECT_EQ(tango->MoveRel(1.0, 0.0, 0.0, 0.0, 1), 0);
    qputenv("TANGO_SIM_JAM_MOVES_AFTER", c.jamAfter);
    ASSERT_EQ(tango->ConnectSimple(1, "COM1", 57600, 0), 0);
    for (int i = 0; i < c.freeMoves; ++i)
        EXPECT_EQ(tango->MoveRel(1.0, 0.0, 0.0, 0.0, 1), 0);
    const QVector<TangoJournalLine> after = callsOf("LSX_MoveRel");
    for (int i = after.size() - 1 - c.freeMoves; i < after.size(); ++i)
        EXPECT_FALSE(after[i].jammed) << i;
    EXPECT_EQ(after.last().pos[0], standX + 1.0 + c.freeMoves);
}

INSTANTIATE_TEST_SUITE_P(VirtualStage, JammedMoves,
                         ::testing::Values(JamCase{"FromTheFirstMove", "0", 0},
                                           JamCase{"AfterTheThirdMove", "3", 3}),
                         [](const ::testing::TestParamInfo<JamCase> &info) {
                             return std::string(info.param.label);
                         });

// --- LSX_GetVel --------------------------------------------------------------------

TEST_F(TangoMotion, GetVelReportsTheVirtualVelocityOnEveryAxis)
{
    const struct
    {
        const char *setting; // nullptr: unset
        double mmPerS;
    } cases[] = {
        {"5", 5.0}, {"2.5", 2.5}, {"0", 0.0}, {nullptr, 10.0}, {"fast", 10.0}, {"-3", 10.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        if (c.setting)
            qputenv("TANGO_SIM_VELOCITY_MM_S", c.setting);
        else
            qunsetenv("TANGO_SIM_VELOCITY_MM_S");
        double axes[4];
        std::fill(std::begin(axes), std::end(axes), -1.0);
        EXPECT_EQ(tango->GetVel(&axes[0], &axes[1], &axes[2], &axes[3]), 0);
        for (double axis : axes)
            EXPECT_EQ(axis, c.mmPerS);
        // Null pointers are left out.
        double x = -1.0;
        EXPECT_EQ(tango->GetVel(&x, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(x, c.mmPerS);
    }

    // Without a connection nothing is reported.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "5");
    ASSERT_EQ(tango->Disconnect(), 0);
    double axes[4] = {-1.0, -1.0, -1.0, -1.0};
    EXPECT_EQ(tango->GetVel(&axes[0], &axes[1], &axes[2], &axes[3]), tangosim::kNotConnected);
    for (double axis : axes)
        EXPECT_EQ(axis, -1.0);
    EXPECT_EQ(callsOf("LSX_GetVel").size(), 2 * int(std::size(cases)) + 1);
}

// --- LSX_StopAxes with nothing under way ----------------------------------------------

TEST_F(TangoMotion, StopAxesWithNothingUnderWayOnlyWritesItsLine)
{
    ASSERT_EQ(tango->SetPos(2.0, -3.0, 0.0, 0.0), 0);
    const struct
    {
        const char *label;
        std::function<void()> before; // brings the stage to the situation
        double x, y;                  // where the stage stands then
    } cases[] = {
        {"before any move", [] {}, 2.0, -3.0},
        {"after a finished move", [&] { ASSERT_EQ(tango->MoveRel(1.0, 1.0, 0.0, 0.0, 1), 0); }, 3.0,
         -2.0},
        {"after a move that did not wait",
         [&] { ASSERT_EQ(tango->MoveAbs(-4.0, 4.0, 0.0, 0.0, 0), 0); }, -4.0, 4.0},
    };
    // Velocity for the checking move: 1 mm at 50 mm/s.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "50");
    int stops = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.before();
        EXPECT_EQ(tango->StopAxes(), 0);
        ++stops;
        const QVector<TangoJournalLine> lines = callsOf("LSX_StopAxes");
        ASSERT_EQ(lines.size(), stops);
        EXPECT_EQ(lines.last().ret, 0);
        EXPECT_TRUE(lines.last().args.isEmpty());
        EXPECT_EQ(lines.last().pos[0], c.x);
        EXPECT_EQ(lines.last().pos[1], c.y);
        EXPECT_FALSE(lines.last().stopped);
        // Nothing was left armed: the next waiting move goes all the way.
        EXPECT_EQ(tango->MoveRel(0.0, 1.0, 0.0, 0.0, 1), 0);
        const TangoJournalLine check = callsOf("LSX_MoveRel").last();
        EXPECT_FALSE(check.stopped);
        EXPECT_EQ(check.pos[0], c.x);
        EXPECT_EQ(check.pos[1], c.y + 1.0);
        ASSERT_EQ(tango->MoveRel(0.0, -1.0, 0.0, 0.0, 1), 0);
    }

    // Without a connection it changes nothing either and says so.
    ASSERT_EQ(tango->Disconnect(), 0);
    EXPECT_EQ(tango->StopAxes(), tangosim::kNotConnected);
}

} // namespace
