// A stop signal to "veldra --run" in the middle of its run: the program ends
// with status 4 (stopped), the lamp's journal shows the shutter closed after
// the signal, the stage's the way back to where the run began, and the record
// says the run was stopped.
#include "app/command_line.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace {

// Three spots along a row, each mask up for 400 ms: the signal comes while the
// stage stands away from the origin.
const QByteArray kJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 400}, {"mask": "masks/mask1.bmp", "time_ms": 400}],
    "grid": {"rows": 1, "columns": 3, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.3},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

struct SignalCase
{
    const char *name;
    int signal;
};

TEST(JobRunSignals, AStopSignalEndsTheRunStoppedWithTheShutterClosedAndTheStageBack)
{
    const SignalCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, kJob);
        e2e::VeldraProcess program(station, {"--run", jobPath});
        ASSERT_TRUE(program.started());
        // The second spot's mask is up: the stage has moved once.
        ASSERT_TRUE(testsupport::waitFor([&] { return e2e::masksShown(station) >= 2; }, 60000));
        const qint64 signalledUs = e2e::nowUs();
        program.signal(c.signal);
        const e2e::ProgramRun run = program.finish(60000);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.status, app::kExitStopped) << run.err.toStdString();

        // The shutter's last word is the close, sent after the signal.
        const QStringList commands = station.uvCommands();
        EXPECT_EQ(commands.count(QStringLiteral("S1")), 1) << commands.join(' ').toStdString();
        const int lastOpen = commands.lastIndexOf(QStringLiteral("S1"));
        EXPECT_GT(commands.lastIndexOf(QStringLiteral("S0")), lastOpen)
            << commands.join(' ').toStdString();
        EXPECT_GT(station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs), 0);
        EXPECT_LT(station.exposures().size(), 3) << "the third spot was never exposed";
        // The stage stood away from the origin and went back.
        bool away = false;
        for (const e2e::StageCall &call : station.stageCalls()) {
            away |= call.x != 0.0 || call.y != 0.0;
        }
        EXPECT_TRUE(away);
        e2e::expectLastMoveBackToOrigin(station);

        const QJsonObject record =
            QJsonDocument::fromJson(
                e2e::readFile(e2e::onlyRunFolder(station) + QStringLiteral("/run.json")))
                .object();
        EXPECT_EQ(record.value("outcome").toString(), QStringLiteral("stopped by a signal"));
        EXPECT_TRUE(run.err.contains(QStringLiteral("The run was stopped by a signal.\n")))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QStringLiteral("by the operator"))) << run.err.toStdString();
        // Where the record went is said too.
        const QString folderName = QFileInfo(e2e::onlyRunFolder(station)).fileName();
        ASSERT_FALSE(folderName.isEmpty());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("The run's record is in /.*/Runs/") +
                                       QRegularExpression::escape(folderName) +
                                       QStringLiteral("\\.\n"))
                        .match(run.err)
                        .hasMatch())
            << run.err.toStdString();
    }
}

// A way back of 12 mm at 1.5 mm/s takes 8 s, within its jam limit: a stop
// signal at the far spot stops the run at once, and the program ends only once
// the stage is home and the record finished, as stopped; nothing cuts the way
// back short after a fixed grace.
TEST(JobRunSignals, ALongWayBackUnderASignalIsWaitedForWithinItsLimit)
{
    e2e::Station station;
    station.makeMasks(1);
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    e2e::writeFile(jobPath, R"({"format": "veldra-job", "version": 1, "action": "list",
        "list": [{"mask": "masks/mask0.bmp", "time_ms": 2000}],
        "grid": {"rows": 1, "columns": 3, "x_step_mm": 6, "y_step_mm": 1.5, "wait_s": 0.01},
        "ports": {"uv": "COM3", "stage": "COM1"}})");
    const e2e::Environment slow{{QStringLiteral("TANGO_SIM_VELOCITY_MM_S"), QStringLiteral("1.5")}};
    e2e::VeldraProcess program(station, {"--run", jobPath}, slow);
    ASSERT_TRUE(program.started());
    // The mask of the third spot, 12 mm away, is up.
    ASSERT_TRUE(testsupport::waitFor([&] { return e2e::masksShown(station) >= 3; }, 60000));
    const qint64 signalledUs = e2e::nowUs();
    program.signal(SIGTERM);
    const e2e::ProgramRun run = program.finish(60000);
    const qint64 tookUs = e2e::nowUs() - signalledUs;
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, app::kExitStopped) << run.err.toStdString();
    EXPECT_GE(tookUs, 7500000) << "the way back took its 8 s";

    EXPECT_GT(station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), signalledUs), 0);
    e2e::expectLastMoveBackToOrigin(station);
    const QVector<e2e::StageCall> calls = station.stageCalls();
    ASSERT_FALSE(calls.isEmpty());
    const auto back = std::find_if(calls.rbegin(), calls.rend(), [](const e2e::StageCall &call) {
        return call.call == QLatin1String("LSX_MoveAbs");
    });
    ASSERT_NE(back, calls.rend());
    EXPECT_GE(back->tookUs, 7500000) << "the way back travelled its 12 mm";
    const QJsonObject record =
        QJsonDocument::fromJson(
            e2e::readFile(e2e::onlyRunFolder(station) + QStringLiteral("/run.json")))
            .object();
    EXPECT_EQ(record.value("outcome").toString(), QStringLiteral("stopped by a signal"));
    EXPECT_TRUE(record.value("return_failed").isNull());
}

} // namespace
