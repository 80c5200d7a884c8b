// "veldra --run JOB" where nobody chose a platform and there is no display (a
// script on a machine without a screen): the run goes as with one, and with
// "--progress json" standard output carries the run's events alone, one JSON
// object per line, which agree with what the board's journal shows.
#include "app/command_line.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Two masks over three spots, one a spot: 40, 60, 40 ms.
const QByteArray kListJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}, {"mask": "masks/mask1.bmp", "time_ms": 60}],
    "grid": {"rows": 3, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

// No platform chosen, no display: a null value takes the variable away.
e2e::Environment withoutDisplay()
{
    return {{QStringLiteral("QT_QPA_PLATFORM"), QString()},
            {QStringLiteral("DISPLAY"), QString()},
            {QStringLiteral("WAYLAND_DISPLAY"), QString()}};
}

QString jobIn(const e2e::Station &station, const QByteArray &job)
{
    const QString path = station.path() + QStringLiteral("/job.veldra-job");
    e2e::writeFile(path, job);
    return path;
}

TEST(JobRunWithoutDisplay, ARunNeedsNoDisplayNorAChosenPlatform)
{
    e2e::Station station;
    station.makeMasks(2);
    const e2e::ProgramRun run =
        e2e::runVeldra(station, {"--run", jobIn(station, kListJob)}, withoutDisplay());
    ASSERT_TRUE(run.ended);
    EXPECT_PRED2(e2e::endedAsExpected, run.status, app::kExitCompleted) << run.err.toStdString();
    const QVector<e2e::Exposure> exposures = station.exposures();
    e2e::expectOnTimes(exposures, {40, 60});
    EXPECT_EQ(e2e::positions(exposures), (QVector<QPointF>{{0, 0}, {0, -1.5}, {0, -3}}));
    e2e::expectShutterAroundTheMasks(station);
    e2e::expectLastMoveBackToOrigin(station);
    // Without "--progress" the board adapter's steps go to standard output,
    // as they always have.
    EXPECT_TRUE(run.out.contains(QStringLiteral("SDK Version"))) << run.out.toStdString();
}

struct ProgressCase
{
    const char *name;
    QByteArray job;
    e2e::Environment environment;
    int status;
    QString outcome;
    bool recorded;
    QString wayBack; // the way back's last state; empty: no way back said
};

TEST(JobRunWithoutDisplay, ProgressAsJsonLinesMatchesTheJournals)
{
    const ProgressCase cases[] = {
        {"a list job completes", kListJob, {}, app::kExitCompleted, "completed", true, "reached"},
        // The second move fails: a fault stop at the second spot, and the way
        // back fails too.
        {"the stage fails its second move", kListJob,
         {{QStringLiteral("TANGO_SIM_FAIL_MOVES_AFTER"), QStringLiteral("1")}}, app::kExitFaultStop,
         "stopped by a fault", true, "failed"},
        {"a job that does not open",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 40}]})",
         {}, app::kExitRefused, "refused", false, ""},
    };
    for (const ProgressCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        e2e::Environment environment = withoutDisplay();
        environment.insert(c.environment);
        const e2e::ProgramRun run = e2e::runVeldra(
            station, {"--run", jobIn(station, c.job), "--progress", "json"}, environment);
        ASSERT_TRUE(run.ended);
        EXPECT_PRED2(e2e::endedAsExpected, run.status, c.status) << run.err.toStdString();

        // Every line of standard output is one JSON object, and nothing else
        // is there: the adapter's steps went to standard error.
        ASSERT_TRUE(run.out.endsWith(QLatin1Char('\n'))) << run.out.toStdString();
        QVector<QJsonObject> events;
        for (const QString &line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            ASSERT_TRUE(document.isObject()) << line.toStdString();
            events << document.object();
        }
        if (c.recorded) {
            EXPECT_TRUE(run.err.contains(QStringLiteral("SDK Version"))) << run.err.toStdString();
        }

        // The end is the last line, with the status the program ended with.
        ASSERT_FALSE(events.isEmpty());
        const QJsonObject end = events.last();
        EXPECT_EQ(end.value("event").toString(), "end");
        EXPECT_EQ(end.value("status").toInt(-1), run.status);
        EXPECT_EQ(end.value("outcome").toString(), c.outcome);
        const QString folder = e2e::onlyRunFolder(station);
        if (c.recorded) {
            EXPECT_EQ(end.value("record").toString(), folder);
            ASSERT_FALSE(folder.isEmpty());
            EXPECT_EQ(QJsonDocument::fromJson(e2e::readFile(folder + QStringLiteral("/run.json")))
                          .object()
                          .value("outcome")
                          .toString(),
                      c.outcome);
        } else {
            EXPECT_TRUE(end.value("record").isNull());
            EXPECT_EQ(events.size(), 1);
        }

        // Each mask the board showed is one "mask up" with its mask and time,
        // in the board's order, and one "exposure done" with about that time.
        const QVector<e2e::Exposure> shown = station.exposures();
        QVector<QJsonObject> up, done;
        QStringList spots;
        QStringList wayBack;
        for (const QJsonObject &e : events) {
            const QString kind = e.value("event").toString();
            if (kind == QLatin1String("mask up")) {
                up << e;
            } else if (kind == QLatin1String("exposure done")) {
                done << e;
            } else if (kind == QLatin1String("spot reached")) {
                spots << QStringLiteral("%1:%2,%3")
                             .arg(e.value("spot").toInt())
                             .arg(e.value("row").toInt())
                             .arg(e.value("column").toInt());
            } else if (kind == QLatin1String("way back")) {
                wayBack << e.value("state").toString();
            }
        }
        EXPECT_EQ(up.size(), shown.size());
        EXPECT_EQ(done.size(), shown.size());
        for (int i = 0; i < std::min(up.size(), shown.size()); ++i) {
            const QString mask =
                QDir(station.path()).filePath(QStringLiteral("masks/mask%1.bmp").arg(shown[i].mask));
            EXPECT_EQ(up[i].value("mask").toString(), mask) << i;
            EXPECT_EQ(up[i].value("time_ms").toInt(), shown[i].mask == 0 ? 40 : 60) << i;
            EXPECT_EQ(up[i].value("exposure").toInt(), i);
            EXPECT_EQ(done[i].value("exposure").toInt(), i);
            EXPECT_EQ(done[i].value("state").toString(), "done");
            EXPECT_FALSE(done[i].value("cut").toBool());
            // The time the program measured, against the board's own stamps.
            const double upMs = done[i].value("up_ms").toDouble();
            EXPECT_GE(upMs, up[i].value("time_ms").toInt()) << i;
            EXPECT_NEAR(upMs, (shown[i].offUs - shown[i].onUs) / 1000.0, 10.0) << i;
        }
        if (c.status == app::kExitCompleted) {
            EXPECT_EQ(shown.size(), 3);
            EXPECT_EQ(spots, (QStringList{"0:1,1", "1:2,1", "2:3,1"}));
        }
        if (c.wayBack.isEmpty()) {
            EXPECT_TRUE(wayBack.isEmpty()) << wayBack.join(' ').toStdString();
        } else {
            EXPECT_EQ(wayBack, (QStringList{"going", c.wayBack}));
        }
    }
}

} // namespace
