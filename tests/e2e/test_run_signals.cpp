// End to end on the virtual station, with the station program in a process of
// its own: a stop or crash signal in the middle of a run puts the shutter close
// into the lamp's journal at once, from the handler; a stop signal then stops
// the run at once and the program ends when the run has ended, however late
// its window's thread answers within the run's own limits; a second signal
// ends the process at once with its record written, and a program that has
// not ended within the run's limits is ended, both with a documented status.
#include "app/command_line.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
    EXPECT_LT(took, 4500000) << "as soon as the run had ended";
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
// signal does not wait: the record is finished, saying that the end was not
// awaited, and the process ends as stopped.
TEST(StopSignal, ASecondSignalEndsTheProcessAtOnceWithItsRecordFinished)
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
    EXPECT_EQ(program.process.exitCode(), app::kExitStopped);
    const QJsonObject record =
        QJsonDocument::fromJson(
            e2e::readFile(e2e::onlyRunFolder(station) + QStringLiteral("/run.json")))
            .object();
    EXPECT_EQ(record.value("outcome").toString(), QStringLiteral("stopped by a signal"));
    EXPECT_TRUE(record.value("return_failed")
                    .toObject()
                    .value("text")
                    .toString()
                    .contains(QStringLiteral("second stop signal")))
        << QJsonDocument(record).toJson().toStdString();
}

// A window's thread that answers the signal only 7 s later (it sleeps once the
// first exposure is over): the handler's close goes out at once, and the
// program waits for it, stops the run and ends once the run has ended, with
// the stage back; nothing cuts it short after a fixed grace.
TEST(StopSignal, AWindowThatAnswersLateStillStopsTheRunAndEndsWhenItHasEnded)
{
    Station station;
    Program program(station, {"1", "2", "20", "0", "7000"});
    ASSERT_TRUE(program.started);
    // The first mask's black frame: the move starts right after it.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return boardCount(station, "STEP", nullptr, 0) >= 2; }, 10000));
    testsupport::waitFor([] { return false; }, 300);
    const qint64 signalledUs = nowUs();
    program.signal(SIGTERM);
    const qint64 took = program.waitEnd(20000);
    ASSERT_GE(took, 0);
    EXPECT_GE(took, 6000000) << "it waited for the window's thread";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    const qint64 close = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs);
    EXPECT_GT(close, 0);
    EXPECT_LT(close - signalledUs, 1000000);
    e2e::expectLastMoveBackToOrigin(station);
}

// A window's thread that does not answer within the run's own limits (a move
// of 1.5 mm at 1000 mm/s and the way back, each within its 5 s jam limit, and
// the close's 2 s): the handler's close goes out at once, and again when those
// limits are over, and the process ends with status 3, a fault.
TEST(StopSignal, AProgramThatDoesNotEndWithinItsRunsLimitsIsEnded)
{
    Station station;
    Program program(station, {"1", "2", "20", "0", "60000"});
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return boardCount(station, "STEP", nullptr, 0) >= 2; }, 10000));
    testsupport::waitFor([] { return false; }, 300);
    const qint64 signalledUs = nowUs();
    program.signal(SIGTERM);
    const qint64 took = program.waitEnd(30000);
    ASSERT_GE(took, 0);
    // 5 s + 5 s + 2 s + 1 s, from the run's own limits.
    EXPECT_GE(took, 12500000);
    EXPECT_LT(took, 16000000);
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), app::kExitFaultStop);
    const QVector<e2e::UvEvent> lamp = station.uvEvents();
    EXPECT_EQ(count(lamp, "RX", "S0", signalledUs), 2) << "the handler's close, then the bound's";
    const qint64 close = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs);
    EXPECT_LT(close - signalledUs, 1000000);
}

// A design in two batches, opened from a job and changed afterwards, stopped
// by a signal as its first batch ends: the run stops at once, the shutter is
// never opened again, no question holds the end up (the changes are left,
// with a line in the message log), and the program ends once the run has.
TEST(StopSignal, ABatchedRunWithChangesNotSavedNeverOpensTheShutterAgain)
{
    Station station(e2e::StationOptions{true, true, true, {}, {}, "1"});
    e2e::makeDesign(station, QStringLiteral("design.bmp"), 5 * 1024, 768, [](int, int) { return true; });
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    const QByteArray job = R"({"format": "veldra-job", "version": 1, "action": "design",
        "design": {"file": "design.bmp", "pitch_x_um": 2, "overlap_mirrors": 0, "time_ms": 100,
                   "seam": "straight", "field": "1024x768"},
        "grid": {"rows": 1, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.3},
        "ports": {"uv": "COM3", "stage": "COM1"}})";
    e2e::writeFile(jobPath, job);
    Program program(station, {"--job", jobPath, "--change"});
    ASSERT_TRUE(program.started);
    ASSERT_TRUE(testsupport::waitFor([&] { return e2e::masksShown(station) >= 4; }, 30000));
    const qint64 signalledUs = nowUs();
    program.signal(SIGTERM);
    ASSERT_GE(program.waitEnd(20000), 0);
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);

    const QVector<e2e::UvEvent> lamp = station.uvEvents();
    EXPECT_EQ(count(lamp, "RX", "S1", signalledUs), 0) << "the shutter was not opened again";
    EXPECT_GE(count(lamp, "RX", "S0", signalledUs), 1);
    EXPECT_EQ(e2e::masksShown(station, signalledUs), 0) << "nothing shown after";
    e2e::expectLastMoveBackToOrigin(station);
    EXPECT_EQ(e2e::readFile(jobPath), job) << "nobody answered a question, nothing was saved";
    EXPECT_TRUE(e2e::readFile(station.path() + QStringLiteral("/Log/KESL_Log.txt"))
                    .contains("were not saved: the program ended on a stop signal"));
}

} // namespace
