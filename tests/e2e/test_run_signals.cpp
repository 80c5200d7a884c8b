// End to end on the virtual station, with the station program in a process of
// its own: a stop or crash signal in the middle of a run puts the shutter close
// into the lamp's journal at once, from the handler; a stop signal then ends the
// run as closing the window does and the program ends cleanly; a second signal,
// or a program that has not ended 5 s later, ends the process at once.
#include "tests/e2e/station.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

using e2e::nowUs;
using e2e::Station;

int count(const QVector<e2e::UvEvent> &events, const char *kind, const char *text, qint64 fromUs)
{
    int n = 0;
    for (const e2e::UvEvent &e : events) {
        n += e.us >= fromUs && e.kind == QLatin1String(kind) && e.text == QLatin1String(text);
    }
    return n;
}

// The board's events of one kind (and command code, for CMD) from `fromUs` on.
int boardCount(const Station &station, const char *event, const char *code, qint64 fromUs)
{
    int n = 0;
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        n += e.us >= fromUs && e.event == QLatin1String(event) &&
             (code == nullptr || e.fields.value(QStringLiteral("code")) == QLatin1String(code));
    }
    return n;
}

// The station program on the prepared station, running a list of two masks.
class Program
{
public:
    Program(Station &station, const QStringList &arguments)
    {
        station.makeMasks(2);
        process.setWorkingDirectory(station.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/e2e_station_child"),
                      arguments);
        started = process.waitForStarted(5000);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    // Waits for the end; the time it took, in µs, or -1.
    qint64 waitEnd(int timeoutMs)
    {
        const qint64 from = nowUs();
        if (!process.waitForFinished(timeoutMs)) {
            return -1;
        }
        return nowUs() - from;
    }

    QProcess process;
    bool started = false;
};

TEST(StopSignal, ClosesTheShutterFromTheHandlerThenStopsTheRunAndEndsCleanly)
{
    Station station;
    Program program(station, {"1", "3", "400", "0.2"});
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station) >= 1; }, 10000));
    const qint64 signalledUs = nowUs();
    program.signal(SIGTERM);
    const qint64 took = program.waitEnd(8000);
    ASSERT_GE(took, 0) << "the program ended";
    EXPECT_LT(took, 4500000) << "before the grace time ran out";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);

    const QVector<e2e::UvEvent> lamp = station.uvEvents();
    // The handler's close, and the stop's: an opening still queued could have
    // followed the first.
    EXPECT_EQ(count(lamp, "RX", "S0", signalledUs), 2);
    const qint64 firstClose =
        station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs);
    EXPECT_LT(firstClose - signalledUs, 1000000) << "generous: the handler writes at once";
    EXPECT_EQ(boardCount(station, "CMD", "9", signalledUs), 1) << "the display stopped";
    // A mask still up gets its black frame at once; no mask goes up after.
    EXPECT_EQ(e2e::masksShown(station, signalledUs), 0) << "nothing shown after";
    EXPECT_LE(boardCount(station, "STEP", nullptr, signalledUs), 1) << "at most the black frame";
    QString lastMove;
    for (const e2e::StageCall &c : station.stageCalls()) {
        if (c.call.startsWith(QLatin1String("LSX_Move"))) {
            lastMove = c.call;
        }
    }
    EXPECT_EQ(lastMove, QStringLiteral("LSX_MoveAbs")) << "the stage went back";
}

TEST(CrashSignal, ClosesTheShutterAndGoesOnToTheHandlerBefore)
{
    Station station;
    Program program(station, {"1", "3", "400", "0.2"});
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station) >= 1; }, 10000));
    const qint64 signalledUs = nowUs();
    program.signal(SIGSEGV);
    ASSERT_GE(program.waitEnd(8000), 0);
    // Killed by the signal, or ended by the sanitizer's own handler.
    EXPECT_FALSE(program.process.exitStatus() == QProcess::NormalExit &&
                 program.process.exitCode() == 0);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return count(station.uvEvents(), "RX", "S0", signalledUs) == 1; }, 2000))
        << "the handler's close reached the lamp";
    EXPECT_EQ(boardCount(station, "CMD", "9", signalledUs), 0) << "no stop ran: the handler alone";
}

// The lamp leaves the close unanswered, so the stop waits for it; a second
// signal does not wait.
TEST(StopSignal, ASecondSignalEndsTheProcessAtOnce)
{
    Station station({true, true, true, {"--ignore", "S0"}});
    Program program(station, {"1", "3", "400", "0.2"});
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station) >= 1; }, 10000));
    program.signal(SIGTERM);
    testsupport::waitFor([] { return false; }, 300);
    ASSERT_EQ(program.process.state(), QProcess::Running) << "still waiting for the close";
    program.signal(SIGINT);
    const qint64 took = program.waitEnd(5000);
    ASSERT_GE(took, 0);
    EXPECT_LT(took, 1500000);
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 128 + SIGINT);
}

// A GUI thread that does not answer for far longer than the grace time (the
// program sleeps on it once the first exposure is over, during the move): the
// handler's close goes out at once, and the process ends when the grace time is
// over.
TEST(StopSignal, AProgramThatDoesNotEndWithinTheGraceTimeIsEnded)
{
    Station station;
    qputenv("TANGO_SIM_VELOCITY_MM_S", "0.15"); // a move of 1.5 mm takes 10 s
    Program program(station, {"1", "2", "20", "0", "10000"});
    ASSERT_TRUE(program.started);
    // The first mask's black frame: the move starts right after it.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return boardCount(station, "STEP", nullptr, 0) >= 2; }, 10000));
    testsupport::waitFor([] { return false; }, 300);
    const qint64 signalledUs = nowUs();
    program.signal(SIGTERM);
    const qint64 took = program.waitEnd(9000);
    ASSERT_GE(took, 0);
    EXPECT_GE(took, 4500000);
    EXPECT_LT(took, 8000000);
    EXPECT_EQ(program.process.exitCode(), 128 + SIGTERM);
    const qint64 close = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs);
    EXPECT_GT(close, 0);
    EXPECT_LT(close - signalledUs, 1000000);
}

} // namespace
