// The station core on the virtual station, with no window: a QGuiApplication
// (the run's map draws text) and nothing of the widget module. The
// instruments come up as the program brings them up, and a run driven through
// the station is recorded from the run's own reports.
#include "core/station.h"
#include "dmd/dmd.h"
#include "run/station_ports.h"
#include "tests/e2e/journals.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The virtual station in the working directory: the lamp on ports/COM3, the
// board's and the stage's journals, the black frame; the other ports lead
// nowhere.
class VirtualStation : public e2e::Journals
{
public:
    VirtualStation()
    {
        setFolder(workDir.path());
        QDir here(workDir.path());
        for (const char *folder : {"Log", "RunningLog", "ports", "masks"}) {
            here.mkdir(QLatin1String(folder));
        }
        QFile::copy(QStringLiteral(":/VELDRA/Resources/black.bmp"),
                    here.filePath(QStringLiteral("allblack.bmp")));
        qputenv("WLP_SIM_JOURNAL", here.filePath(QStringLiteral("board.journal")).toLocal8Bit());
        qputenv("TANGO_SIM_JOURNAL", here.filePath(QStringLiteral("stage.journal")).toLocal8Bit());
        qputenv("TANGO_SIM_VELOCITY_MM_S", "1000");
        qunsetenv("WLP_SIM_FAIL");
        for (int n = 1; n <= 8; ++n) {
            if (n != 3) {
                QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                            here.filePath(QStringLiteral("ports/COM%1").arg(n)));
            }
        }
        lamp = std::make_unique<testsupport::VirtualLamp>(
            workDir.path(), QStringList{"--intensity", "42", "--close-ms", "20"});
        EXPECT_TRUE(lamp->started) << "the virtual UV source did not start";
    }
    ~VirtualStation() { lamp->stop(); }

    QStringList makeMasks(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(1024, 768, QImage::Format_Mono);
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            image.fill(0);
            for (int y = 0; y < 768; ++y) {
                for (int x = 64 * i; x < 64 * i + 48; ++x) {
                    image.setPixel(x, y, 1);
                }
            }
            const QString path = workDir.filePath(QStringLiteral("masks/mask%1.bmp").arg(i));
            EXPECT_TRUE(image.save(path));
            paths << path;
        }
        return paths;
    }

    testsupport::ScopedWorkDir workDir;
    std::unique_ptr<testsupport::VirtualLamp> lamp;
};

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(StationCore, RunsWithoutAWidgetApplication)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_FALSE(QCoreApplication::instance()->inherits("QApplication"));
}

// Start-up: the lamp under control is asked its intensity, then its shutter
// is closed (a shutter left open by a program that died in a run); the answer
// is the station's, said once as changed.
TEST(StationCore, BringsTheLampUpAndKeepsItsIntensity)
{
    VirtualStation virtualStation;
    core::Station station;
    QVector<QPair<int, bool>> reports;
    QObject::connect(&station, &core::Station::lampIntensityReported,
                     [&reports](int percent, bool changed) {
                         reports.append({percent, changed});
                     });
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return virtualStation.lamp->commands().count(QStringLiteral("S0")) >= 1; }, 5000))
        << virtualStation.lamp->commands().join(QLatin1Char(' ')).toStdString();
    const QStringList commands = virtualStation.lamp->commands();
    EXPECT_LT(commands.indexOf(QStringLiteral("INTQ")), commands.indexOf(QStringLiteral("S0")));
    ASSERT_TRUE(testsupport::waitFor([&] { return !reports.isEmpty(); }, 5000));
    EXPECT_EQ(reports.first().first, 42);
    EXPECT_TRUE(reports.first().second);
    EXPECT_TRUE(station.lampIntensity().reported);
    EXPECT_EQ(station.lampIntensity().percent, 42);
    // The same answer again changes nothing.
    station.lampControl()->queryIntensity();
    ASSERT_TRUE(testsupport::waitFor([&] { return reports.size() >= 2; }, 5000));
    EXPECT_EQ(reports[1], qMakePair(42, false));
}

// A list run on two spots driven through the station: the board shows every
// exposure, and the record is fed from the run's reports alone — each
// exposure, the masks as the board got them with their hashes, the lamp's
// intensity and the board.
TEST(StationCore, RecordsARunFromTheRunsReports)
{
    VirtualStation virtualStation;
    const QStringList masks = virtualStation.makeMasks(2);
    core::Station station;
    ASSERT_TRUE(testsupport::waitFor([&] { return station.lampIntensity().reported; }, 5000));
    ASSERT_FALSE(station.boardOpenFailed());

    run::GridInputs grid;
    grid.rows = 1;
    grid.columns = 2;
    grid.stepXmm = 1.5;
    grid.stepYmm = 1.5;
    const run::ExposurePlan plan = run::listPlan(masks, {20, 30}, grid, false);
    ASSERT_EQ(station.board()->loadImages(masks, false, false), DMD::LoadOk);
    ASSERT_EQ(station.stage()->setOrigin(), 0);
    RunSettings settings;
    settings.action = RunSettings::List;
    settings.rows = grid.rows;
    settings.columns = grid.columns;
    settings.masks = {{masks[0], QString(), 20, QString()}, {masks[1], QString(), 30, QString()}};
    station.recordRunStart(settings, plan);
    bool ended = false;
    run::RunEnd end;
    QObject::connect(station.exposureRun(), &run::ExposureRun::finished, [&](const run::RunEnd &e) {
        end = e;
        ended = true;
        station.recordRunEnd(e.kind == run::RunEnd::Completed, false);
    });
    ASSERT_TRUE(station.exposureRun()->startAfterDownload(plan, station.stage()->readVelocities()));
    EXPECT_TRUE(station.runGoing());
    ASSERT_TRUE(testsupport::waitFor([&] { return ended; }, 20000));
    EXPECT_EQ(end.kind, run::RunEnd::Completed) << end.message.toStdString();
    // A list on a grid shows the next mask at each spot.
    EXPECT_EQ(virtualStation.exposures().size(), 2);

    ASSERT_NE(station.recordIfAny(), nullptr);
    ASSERT_TRUE(station.recordIfAny()->waitWritten());
    const QString folder = station.lastRunFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value(QStringLiteral("outcome")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(run.value(QStringLiteral("exposures")).toInt(), 2);
    const QJsonObject s = run.value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(s.value(QStringLiteral("uv_intensity")).toObject().value(QStringLiteral("percent")),
              42);
    EXPECT_TRUE(s.value(QStringLiteral("board")).toObject().value(QStringLiteral("open")).toBool());
    const QJsonArray recorded = s.value(QStringLiteral("masks")).toArray();
    ASSERT_EQ(recorded.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject m = recorded[i].toObject();
        EXPECT_EQ(m.value(QStringLiteral("file")).toString(), masks[i]);
        EXPECT_FALSE(m.value(QStringLiteral("downloaded")).toString().isEmpty()) << i;
        EXPECT_EQ(m.value(QStringLiteral("downloaded_sha256")).toString().size(), 64) << i;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The settings under test are the test's own, as in every other test.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
