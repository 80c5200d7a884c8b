// "veldra --run" and the instruments' ports: "--uv-port" and "--stage-port"
// put the job's ports aside, and a second program started while one holds
// the lamp's port is refused at once while the first runs on. What the
// journals of the lamp and the stage show is what counts.
#include "app/command_line.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray listJob(const QString &uvPort, const QString &stagePort, int timeMs, int rows,
                   double waitS)
{
    return QStringLiteral(
               R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": %1}, {"mask": "masks/mask1.bmp", "time_ms": %1}],
    "grid": {"rows": %2, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": %3},
    "ports": {"uv": "%4", "stage": "%5"}})")
        .arg(timeMs)
        .arg(rows)
        .arg(waitS)
        .arg(uvPort, stagePort)
        .toUtf8();
}

// The port the stage library was connected to last before the run's first move
// (the program connects at start and again for the job's port); empty when
// nothing moved.
QString stagePortOfTheRun(const e2e::Station &station)
{
    QString port;
    for (const e2e::StageCall &call : station.stageCalls()) {
        if (call.call == QLatin1String("LSX_ConnectSimple")) {
            port = call.args.value(1);
        } else if (call.call == QLatin1String("LSX_MoveRel")) {
            return port;
        }
    }
    return QString();
}

bool moved(const e2e::Station &station)
{
    const QVector<e2e::StageCall> calls = station.stageCalls();
    return std::any_of(calls.begin(), calls.end(), [](const e2e::StageCall &c) {
        return c.call == QLatin1String("LSX_MoveRel");
    });
}

struct PortCase
{
    const char *name;
    const char *jobUv;
    const char *jobStage;
    bool uvPortToLamp;      // "--uv-port" with the virtual lamp's own device
    const char *stagePort;  // "--stage-port", or null
    int status;
    QString runStagePort;   // as the stage library got it; empty when nothing moved
    QStringList errHas = {};
};

TEST(JobRunPorts, TheCommandLinesPortsReplaceTheJobs)
{
    const PortCase cases[] = {
        // The job's lamp port leads nowhere: only the given one reaches the lamp.
        {"both ports given", "COM5", "COM1", true, "COM6", app::kExitCompleted, "\"COM6\""},
        {"the stage's port given", "COM3", "COM1", false, "COM7", app::kExitCompleted,
         "\"COM7\""},
        {"the job's own ports, the lamp not there", "COM5", "COM6", false, nullptr,
         app::kExitRefused, "", {"COM5"}},
    };
    for (const PortCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        const QString lampDevice =
            QFileInfo(station.path() + QStringLiteral("/ports/COM3")).symLinkTarget();
        ASSERT_TRUE(lampDevice.startsWith(QStringLiteral("/dev/"))) << lampDevice.toStdString();
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, listJob(QString::fromLatin1(c.jobUv),
                                        QString::fromLatin1(c.jobStage), 40, 2, 0.01));
        QStringList args{"--run", jobPath};
        if (c.uvPortToLamp) {
            args << "--uv-port" << lampDevice;
        }
        if (c.stagePort != nullptr) {
            args << "--stage-port" << QString::fromLatin1(c.stagePort);
        }
        const e2e::ProgramRun run = e2e::runVeldra(station, args);
        EXPECT_PRED2(e2e::endedAsExpected, run.status, c.status) << run.err.toStdString();
        for (const QString &text : c.errHas) {
            EXPECT_TRUE(run.err.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.err.toStdString();
        }
        const bool completed = c.status == app::kExitCompleted;
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), completed ? 1 : 0)
            << station.uvCommands().join(' ').toStdString();
        EXPECT_EQ(moved(station), completed);
        EXPECT_EQ(stagePortOfTheRun(station), c.runStagePort);
        if (!completed) {
            continue;
        }
        const QJsonObject settings =
            QJsonDocument::fromJson(
                e2e::readFile(e2e::onlyRunFolder(station) + QStringLiteral("/run.json")))
                .object()
                .value("settings")
                .toObject();
        EXPECT_EQ(settings.value("uv_source_port").toString(),
                  c.uvPortToLamp ? lampDevice : QString::fromLatin1(c.jobUv));
        EXPECT_EQ(settings.value("stage_port").toString(), QString::fromLatin1(c.stagePort));
    }
}

TEST(JobRunPorts, ASecondRunWhileTheFirstHoldsTheLampIsRefusedAndTheFirstGoesOn)
{
    e2e::Station station;
    station.makeMasks(2);
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    // Four spots of half a second and a second's wait each: long enough for a
    // second program to start and end while the first runs.
    e2e::writeFile(jobPath, listJob(QStringLiteral("COM3"), QStringLiteral("COM1"), 500, 4, 1));
    e2e::VeldraProcess first(station, {"--run", jobPath});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S1"), 1, 60000)) << "the first run began";

    const e2e::ProgramRun second = e2e::runVeldra(station, {"--run", jobPath}, {}, 60000);
    EXPECT_TRUE(first.running()) << "the second was refused while the first still ran";
    EXPECT_EQ(second.status, app::kExitRefused) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(
        QStringLiteral("The UV source's port COM3 is held by another program; it stays with "
                       "that program.")))
        << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QStringLiteral("The run does not start.")))
        << second.err.toStdString();

    const e2e::ProgramRun firstRun = first.finish(120000);
    EXPECT_PRED2(e2e::endedAsExpected, firstRun.status, app::kExitCompleted) << firstRun.err.toStdString();
    // The lamp was taken once, by the first, and opened its shutter once.
    const QStringList commands = station.uvCommands();
    EXPECT_EQ(commands.count(QStringLiteral("CNT1")), 1) << commands.join(' ').toStdString();
    EXPECT_EQ(commands.count(QStringLiteral("S1")), 1);
    EXPECT_EQ(station.exposures().size(), 4);
    EXPECT_EQ(QJsonDocument::fromJson(
                  e2e::readFile(e2e::onlyRunFolder(station) + QStringLiteral("/run.json")))
                  .object()
                  .value("outcome")
                  .toString(),
              QStringLiteral("completed"));
}

} // namespace
