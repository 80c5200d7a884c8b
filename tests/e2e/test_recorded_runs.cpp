// The record of every run on the virtual station: its files checked against what
// the board, the stage and the lamp wrote into their journals.

#include "tests/e2e/station.h"
#include "tests/support/run_files.h"
#include "core/plan_picture.h"
#include "core/run_record.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using e2e::Station;
using testsupport::readCsv;
using testsupport::readJson;
using testsupport::runFolders;

// The run's folder, once everything of its record is written.
QString recordedRun(Station &station)
{
    // A run's record ends where the run ends: after its shutter close was
    // acknowledged, when the controls come back.
    if (!station.waitIdle()) {
        return QString();
    }
    auto *record = station.window().findChild<RunRecord *>();
    if (record == nullptr || !record->waitWritten()) {
        return QString();
    }
    const QStringList folders = runFolders(QDir(station.path()).filePath(QStringLiteral("Runs")));
    return folders.size() == 1 ? folders.first() : QString();
}

QVector<QStringList> exposureRows(const QString &folder)
{
    QVector<QStringList> rows = readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv")));
    EXPECT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.value(0).value(0), QStringLiteral("number"));
    return rows.mid(1);
}

// Row and column (from 1) of the spot at a stage position, for steps of 1.5 mm.
int spotRow(double y)
{
    return int(std::lround(-y / 1.5)) + 1;
}
int spotColumn(double x)
{
    return int(std::lround(-x / 1.5)) + 1;
}

// Every row of exposures.csv is the board journal's exposure of the same number:
// the same mask, in the same order, at the same spot and position, and up for
// the time the journal says within 1 ms.
void expectRowsMatchJournal(const QVector<QStringList> &rows,
                            const QVector<e2e::Exposure> &exposures, const QStringList &masks,
                            const QVector<int> &timesMs)
{
    ASSERT_EQ(rows.size(), exposures.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList &row = rows[i];
        const e2e::Exposure &e = exposures[i];
        ASSERT_EQ(row.size(), 16);
        EXPECT_EQ(row[0].toInt(), i + 1);
        EXPECT_EQ(row[1].toInt(), spotRow(e.y));
        EXPECT_EQ(row[2].toInt(), spotColumn(e.x));
        EXPECT_EQ(row[3].toDouble(), e.x);
        EXPECT_EQ(row[4].toDouble(), e.y);
        EXPECT_EQ(row[5], masks.value(e.mask));
        EXPECT_EQ(row[6].toInt(), timesMs.value(e.mask));
        const double journalMs = (e.offUs - e.onUs) / 1000.0;
        EXPECT_NEAR(row[7].toDouble(), journalMs, 1.0);
        EXPECT_TRUE(row[7].contains(QLatin1Char('.')) && row[7].section('.', 1).size() == 3)
            << "milliseconds with microseconds: " << row[7].toStdString();
        EXPECT_TRUE(QDateTime::fromString(row[8], Qt::ISODateWithMs).isValid());
        EXPECT_EQ(row[9], QString()) << "only a design's exposures name a tile";
        EXPECT_EQ(row[10].size(), 64) << "the frame's SHA-256 in hex: " << row[10].toStdString();
        // Timed runs: the dose columns at the end stay empty.
        EXPECT_EQ(row.mid(11, 3), (QStringList{"", "", ""}));
        // Every frame of a list goes on the board at once: one batch.
        EXPECT_EQ(row[14], QStringLiteral("1"));
        // The last column: the measured time held against the default tolerance.
        EXPECT_EQ(row[15], run::TimingTolerance().within(row[6].toDouble(), row[7].toDouble())
                               ? QStringLiteral("within")
                               : QStringLiteral("outside"));
    }
}

struct RunCase
{
    const char *name;
    const char *button; // the action started
    int masks;
    bool oneSpot;
    const char *rows;
    const char *columns;
    int expectedExposures;
};

class RecordOfARun : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(RecordOfARun, AgreesWithTheBoardJournalExposureByExposure)
{
    const RunCase c = GetParam();
    Station station;
    const QStringList masks = station.makeMasks(c.masks);
    QVector<int> times;
    const bool single = QLatin1String(c.button) == QLatin1String("keslActionButton");
    if (single) {
        station.chooseSingleMask(masks.first());
        station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.015"));
        times = {15};
    } else {
        station.addMasks(masks, QStringLiteral("10"));
        auto *table = station.widget<QTableWidget>("maskTable");
        for (int row = 0; row < c.masks; ++row) {
            times << 10 + 7 * row;
            table->item(row, 1)->setText(QString::number(times.last()));
        }
        station.widget<QCheckBox>("oneSpotBox")->setChecked(c.oneSpot);
    }
    station.setGrid(QLatin1String(c.rows), QLatin1String(c.columns));

    station.click(c.button);
    ASSERT_TRUE(station.waitIdle());
    const QString folder = recordedRun(station);
    ASSERT_FALSE(folder.isEmpty());

    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), c.expectedExposures);
    expectRowsMatchJournal(exposureRows(folder), exposures, masks, times);

    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("completed"));
    EXPECT_EQ(run.value("action").toString(),
              single ? QStringLiteral("single mask") : QStringLiteral("list"));
    EXPECT_EQ(run.value("exposures").toInt(), c.expectedExposures);
    const QJsonObject settings = run.value("settings").toObject();
    EXPECT_EQ(settings.value("rows").toInt(), QByteArray(c.rows).toInt());
    EXPECT_EQ(settings.value("columns").toInt(), QByteArray(c.columns).toInt());
    EXPECT_EQ(settings.value("list_on_one_spot").toBool(), c.oneSpot);
    const QJsonArray recordedMasks = settings.value("masks").toArray();
    ASSERT_EQ(recordedMasks.size(), c.masks);
    for (int i = 0; i < c.masks; ++i) {
        EXPECT_EQ(recordedMasks[i].toObject().value("file").toString(), masks[i]);
        EXPECT_EQ(recordedMasks[i].toObject().value("time_ms").toInt(), times[i]);
    }
    EXPECT_FALSE(QImage(QDir(folder).filePath(QStringLiteral("map.png"))).isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RecordOfARun,
    ::testing::Values(RunCase{"listOneMaskPerSpot", "listActionButton", 3, false, "2", "2", 4},
                      RunCase{"listOnOneSpot", "listActionButton", 2, true, "1", "2", 4},
                      RunCase{"singleMask", "keslActionButton", 1, false, "1", "3", 3}),
    [](const auto &info) { return std::string(info.param.name); });

// A run stopped by the operator during a wait says so, and holds the exposures
// the board made and no more.
TEST(RecordOfAStoppedRun, SaysSoAndHoldsOnlyWhatWasExposed)
{
    Station station;
    const QStringList masks = station.makeMasks(1);
    station.addMasks(masks, QStringLiteral("10"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.4"));
    station.click("listActionButton");
    ASSERT_TRUE(testsupport::waitFor([&] { return station.exposures().size() == 2; }, 10000));
    station.click("stopButton");
    ASSERT_TRUE(station.waitIdle());
    const QString folder = recordedRun(station);
    ASSERT_FALSE(folder.isEmpty());

    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 2);
    expectRowsMatchJournal(exposureRows(folder), exposures, masks, {10});
    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("stopped by the operator"));
    EXPECT_EQ(run.value("exposures").toInt(), 2);
    EXPECT_TRUE(run.contains(QStringLiteral("ended")));

    run::GridInputs layout;
    layout.rows = 1;
    layout.columns = 4;
    layout.stepXmm = 1.5;
    layout.stepYmm = 1.5;
    const QImage map(QDir(folder).filePath(QStringLiteral("map.png")));
    ASSERT_FALSE(map.isNull());
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 1, 3)), planpicture::NotReached);
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 1, 4)), planpicture::NotReached);
}

// A mask that a stop took down was on the sample too: its row is there, with
// the time until the stop's black frame (the map's "cut at ... ms"), marked
// cut: a stop, not a timing fault. The window's status bar names the record.
TEST(RecordOfAStoppedRun, AMaskUpWhenTheStopCameHasItsRowWithTheTimeItWasUp)
{
    Station station;
    const QStringList masks = station.makeMasks(1);
    station.addMasks(masks, QStringLiteral("5000"));
    station.click("listActionButton");
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            for (const e2e::BoardEvent &e : station.boardEvents()) {
                if (e.event == QLatin1String("STEP") && e.fields.value("slot") == "1") {
                    return true;
                }
            }
            return false;
        },
        5000));
    station.click("stopButton");
    const QString folder = recordedRun(station);
    ASSERT_FALSE(folder.isEmpty());
    const QVector<QStringList> rows = exposureRows(folder);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].mid(0, 7), (QStringList{"1", "1", "1", "0", "0", masks[0], "5000"}));
    // The board's journal: the mask's trigger, then the stop's black frame.
    qint64 onUs = 0;
    qint64 offUs = 0;
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        if (e.event == QLatin1String("STEP") && e.fields.value("slot") == "1" && onUs == 0) {
            onUs = e.us;
        } else if (e.event == QLatin1String("STEP") && onUs != 0 && offUs == 0) {
            offUs = e.us;
        }
    }
    ASSERT_GT(offUs, onUs);
    const double upMs = rows[0][7].toDouble();
    EXPECT_GT(upMs, 0.0) << rows[0].join(',').toStdString();
    EXPECT_LT(upMs, 5000.0) << "cut short";
    EXPECT_NEAR(upMs, (offUs - onUs) / 1000.0, 1.0);
    EXPECT_EQ(rows[0].value(15), QStringLiteral("cut"));
    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("stopped by the operator"));
    EXPECT_EQ(run.value("timing").toObject().value("outside").toInt(-1), 0)
        << "a cut mask is a stop, not a timing fault";
    EXPECT_EQ(station.window().statusBar()->currentMessage(),
              QStringLiteral("The run's record is in %1.")
                  .arg(QDir::toNativeSeparators(QDir(folder).absolutePath())));
}

// Nothing about the record may stop a run: with no way to make Runs/ (a file of
// that name is in the way), the run exposes every spot as usual.
TEST(RecordOfARunWithoutRuns, StillExposes)
{
    Station station;
    QFile blocker(QDir(station.path()).filePath(QStringLiteral("Runs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    station.addMasks(station.makeMasks(1), QStringLiteral("10"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"));
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());
    EXPECT_EQ(station.exposures().size(), 3);
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
    EXPECT_TRUE(QFileInfo(blocker.fileName()).isFile());
}

// The outcome of a fault stop goes through the one call the fault stop makes,
// with its box text and spot. A 2 x 3 grid whose move to the fourth spot (row 2,
// column 3) failed: three spots with thumbnails, that one red, two grey.
TEST(RecordOfAFaultStop, MapsTheFaultAtTheFourthSpotInRed)
{
    Station station;
    QImage white(1024, 768, QImage::Format_Mono);
    white.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    white.fill(1);
    const QString mask = QDir(station.path()).filePath(QStringLiteral("masks/white.bmp"));
    ASSERT_TRUE(white.save(mask));
    station.chooseSingleMask(mask);
    station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.01"));
    station.setGrid(QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("1"));
    station.click("keslActionButton");
    ASSERT_TRUE(testsupport::waitFor([&] { return station.exposures().size() == 3; }, 10000));
    // What the fault stop does for a failed move to the fourth spot: its stop,
    // and the record's call with the box text and the spot it was going to.
    station.click("stopButton");
    const QString text = QStringLiteral("The stage did not move to row 2, column 3.");
    station.window().recordFaultStop(text, 2, 3);
    const QString folder = recordedRun(station);
    ASSERT_FALSE(folder.isEmpty());

    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("stopped by a fault"));
    EXPECT_EQ(run.value("fault").toObject().value("text").toString(), text);
    EXPECT_EQ(exposureRows(folder).size(), 3);

    run::GridInputs layout;
    layout.rows = 2;
    layout.columns = 3;
    layout.stepXmm = 1.5;
    layout.stepYmm = 1.5;
    const QImage map(QDir(folder).filePath(QStringLiteral("map.png")));
    ASSERT_FALSE(map.isNull());
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(map.pixel(planSpotCentre(layout, 1, column)), qRgb(255, 255, 255))
            << "thumbnail at row 1, column " << column;
    }
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 2, 3)), planpicture::Fault);
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 2, 2)), planpicture::NotReached);
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 2, 1)), planpicture::NotReached);
}

// A preview is recorded too, marked as one: no exposures, every spot walked.
TEST(RecordOfAPreview, IsMarkedAsOneWithItsSpotsWalked)
{
    Station station;
    station.setGrid(QStringLiteral("2"), QStringLiteral("2"));
    station.click("previewButton");
    ASSERT_TRUE(station.waitIdle());
    const QString folder = recordedRun(station);
    ASSERT_FALSE(folder.isEmpty());
    const QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_TRUE(run.value("preview").toBool());
    EXPECT_EQ(run.value("action").toString(), QStringLiteral("preview"));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("completed"));
    EXPECT_TRUE(exposureRows(folder).isEmpty());
    run::GridInputs layout;
    layout.rows = layout.columns = 2;
    layout.stepXmm = layout.stepYmm = 1.5;
    const QImage map(QDir(folder).filePath(QStringLiteral("map.png")));
    ASSERT_FALSE(map.isNull());
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 2; ++c) {
            EXPECT_EQ(map.pixel(planSpotCentre(layout, r, c)), planpicture::Planned) << r << "," << c;
        }
    }
}

} // namespace
