// End to end on the virtual station: dosed runs. The lamp's calibration is
// put where the program keeps it (a configuration folder of the test's own),
// the lamp reports its intensity when asked, and the journals say what the
// board showed for how long; the dose labels are read back off the board's
// own memory, the frames as the mirrors held them.
#include "tests/dose/label_pictures.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/support/run_files.h"
#include "ui/design_tab.h"
#include "core/run_record.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using e2e::Station;

struct Row
{
    int percent;
    double mwCm2;
};

// A configuration folder of the test's own holding the calibration, set as
// the user's before the window is built.
class Calibration
{
public:
    explicit Calibration(const QVector<Row> &rows) : configBefore(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(folder);
        QStringList json;
        for (const Row &r : rows) {
            json << QStringLiteral("{\"intensity_percent\": %1, \"irradiance_mw_cm2\": %2, "
                                   "\"measured\": \"%3\", \"note\": \"meter\"}")
                        .arg(r.percent)
                        .arg(r.mwCm2)
                        .arg(QDate::currentDate().toString(Qt::ISODate));
        }
        QFile file(QDir(folder).filePath(QStringLiteral("irradiance.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"max_age_days\": 7, \"rows\": [%1]}")
                       .arg(json.join(QLatin1Char(',')))
                       .toUtf8());
    }
    ~Calibration() { qputenv("XDG_CONFIG_HOME", configBefore); }

private:
    QByteArray configBefore;
    QTemporaryDir dir;
};

void chooseSeriesMask(Station &station, const QString &path)
{
    FileDialogs dialogs;
    dialogs.openFileName = [path](QWidget *, const QString &, const QString &, const QString &) {
        return path;
    };
    station.window().setFileDialogs(dialogs);
    station.click("doseSeriesOpen");
}

void chooseText(QComboBox *box, const char *text)
{
    ASSERT_NE(box, nullptr);
    const int index = box->findText(QString::fromUtf8(text));
    ASSERT_GE(index, 0) << text;
    box->setCurrentIndex(index);
}

// The frame of the board's memory shown by one STEP: 1 bit a mirror, rows
// top to bottom, the leftmost mirror in the top bit.
QImage shownFrame(const Station &station, int slot)
{
    const int width = 1024;
    const int height = 768;
    const int rowBytes = width / 8;
    const std::vector<std::uint8_t> bytes = station.boardSlot(slot);
    if (bytes.empty()) {
        return {};
    }
    QImage frame(width, height, QImage::Format_Mono);
    frame.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        std::memcpy(frame.scanLine(y), bytes.data() + std::size_t(y) * rowBytes, rowBytes);
    }
    return frame;
}

// The slots the board stepped onto to show masks, in order.
QVector<int> maskSlots(const Station &station)
{
    QVector<int> maskSteps;
    for (const e2e::BoardEvent &event : station.boardEvents()) {
        const int slot = event.fields.value(QStringLiteral("slot")).toInt();
        if (event.event == QLatin1String("STEP") && slot % 2 == 1) {
            maskSteps << slot;
        }
    }
    return maskSteps;
}

TEST(DoseSeries, NineSpotsEachUpForItsDoseWithItsDoseWrittenIn)
{
    // 20 mW/cm² at the station lamp's 42 % (tests/e2e/station.cpp), halfway between two measured rows.
    Calibration calibration({{40, 19}, {44, 21}});
    Station station;
    const QString mask = station.makeMasks(1).first(); // a band along the left edge
    chooseSeriesMask(station, mask);
    station.setGrid(QStringLiteral("3"), QStringLiteral("3"));
    station.widget<QLineEdit>("firstDose")->setText(QStringLiteral("50"));
    station.widget<QLineEdit>("doseStep")->setText(QStringLiteral("1.2"));
    chooseText(station.widget<QComboBox>("stepKind"), "multiply");
    chooseText(station.widget<QComboBox>("doseAlong"), "walking order");
    station.widget<QCheckBox>("labelDose")->setChecked(true);
    chooseText(station.widget<QComboBox>("labelCorner"), "bottom right");
    const int labelHeight = 20;
    station.widget<QLineEdit>("labelHeight")->setText(QString::number(labelHeight));

    station.click("doseSeriesAction");
    ASSERT_TRUE(station.waitIdle(120000));
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty())
        << station.messageBoxes().boxes.value(0).text.toStdString();
    EXPECT_GE(e2e::uvCount(station, "RX", "INTQ"), 1) << "the lamp was asked its intensity";

    // Spot k of the walk gets 50 × 1.2^k mJ/cm², up for dose / 20 mW/cm².
    QVector<double> doses;
    QVector<int> timesMs;
    for (int k = 0; k < 9; ++k) {
        doses << 50 * std::pow(1.2, k);
        timesMs << int(std::lround(doses.last() / 20 * 1000));
    }
    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 9);
    EXPECT_EQ(e2e::masks(exposures), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
        << "one labelled mask a spot";
    e2e::expectOnTimes(exposures, timesMs);
    e2e::expectShutterAroundTheMasks(station);

    const QVector<int> maskSteps = maskSlots(station);
    ASSERT_EQ(maskSteps.size(), 9);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const QImage frame = shownFrame(station, maskSteps[k]);
        ASSERT_FALSE(frame.isNull());
        // The bottom right quarter holds the label alone; the band is far left.
        const QRect quarter(512, 384, 512, 384);
        const QRect inQuarter = dosetest::exposedBounds(frame.copy(quarter));
        ASSERT_FALSE(inQuarter.isEmpty()) << "no label in the bottom right corner";
        const QString read =
            dosetest::readLabel(frame, inQuarter.translated(quarter.topLeft()), labelHeight);
        EXPECT_EQ(read, QString::number(std::round(doses[k] * 10) / 10, 'g', 10));
    }
}

// The list and the single mask typed in mJ/cm²: asked the lamp first, each
// mask up for its dose at 20 mW/cm², and the record says so.
TEST(DosedList, EachRowUpForItsDoseAndTheRecordSaysTheDose)
{
    Calibration calibration({{40, 19}, {44, 21}});
    Station station;
    station.addMasks(station.makeMasks(2), QStringLiteral("40"));
    station.widget<QTableWidget>("maskTable")->item(1, 1)->setText(QStringLiteral("60.5"));
    chooseText(station.widget<QComboBox>("listUnitBox"), "mJ/cm²");
    station.setGrid(QStringLiteral("1"), QStringLiteral("2"));

    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle(30000));
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty())
        << station.messageBoxes().boxes.value(0).text.toStdString();
    EXPECT_GE(e2e::uvCount(station, "RX", "INTQ"), 1);
    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 2);
    // 40 / 20 s and 60.5 / 20 s.
    e2e::expectOnTimes(exposures, {2000, 3025});

    const QStringList runs = testsupport::runFolders(QDir(station.path()).filePath("Runs"));
    ASSERT_EQ(runs.size(), 1);
    const QVector<QStringList> rows =
        testsupport::readCsv(QDir(runs.first()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].mid(11, 2), (QStringList{"40", "20"}));
    EXPECT_EQ(rows[2].mid(11, 2), (QStringList{"60.5", "20"}));
    const QJsonObject dose =
        testsupport::readJson(QDir(runs.first()).filePath(QStringLiteral("run.json")))
            .value(QStringLiteral("dose"))
            .toObject();
    EXPECT_EQ(dose.value(QStringLiteral("lamp_intensity_percent")).toInt(), 42);
    EXPECT_EQ(dose.value(QStringLiteral("irradiance_mw_cm2")).toDouble(), 20);
}

// The list's unit switch converts what is typed: times switched to doses at
// the irradiance the lamp's reported intensity gives, and back, expose each
// mask for the same time on the board as the times typed at first.
TEST(DosedList, TimesSwitchedToDosesAndBackExposeForTheSameTimes)
{
    Calibration calibration({{40, 19}, {44, 21}});
    Station station;
    station.addMasks(station.makeMasks(2), QStringLiteral("100"));
    auto *table = station.widget<QTableWidget>("maskTable");
    table->item(1, 1)->setText(QStringLiteral("150"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("2"));
    const auto runList = [&station]() -> QVector<e2e::Exposure> {
        const int before = station.exposures().size();
        station.click("listActionButton");
        EXPECT_TRUE(station.waitIdle(30000));
        EXPECT_TRUE(station.messageBoxes().boxes.isEmpty())
            << station.messageBoxes().boxes.value(0).text.toStdString();
        return station.exposures().mid(before);
    };
    // Typed as times; the run has the lamp report its intensity: 42 %, 20 mW/cm².
    const QVector<e2e::Exposure> typed = runList();
    ASSERT_EQ(typed.size(), 2);
    e2e::expectOnTimes(typed, {100, 150});

    const struct
    {
        const char *unit;
        QStringList cells;
    } steps[] = {{"mJ/cm²", {"2", "3"}}, {"ms", {"100", "150"}}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.unit);
        // As the operator picks it: a switch set otherwise converts nothing.
        auto *unitBox = station.widget<QComboBox>("listUnitBox");
        ASSERT_NE(unitBox, nullptr);
        const int index = unitBox->findText(QString::fromUtf8(step.unit));
        ASSERT_GE(index, 0);
        ASSERT_NE(index, unitBox->currentIndex());
        QTest::keyClick(unitBox, index > unitBox->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(unitBox->currentIndex(), index);
        EXPECT_EQ((QStringList{table->item(0, 1)->text(), table->item(1, 1)->text()}), step.cells);
        const QVector<e2e::Exposure> exposed = runList();
        ASSERT_EQ(exposed.size(), 2);
        e2e::expectOnTimes(exposed, {100, 150});
        EXPECT_EQ(e2e::masks(exposed), e2e::masks(typed));
    }
}

// A design of 2 × 1 fields of the station's ".7" board (1024 × 768 mirrors),
// with something to expose in each tile, open on the Design tab with its
// time switched to a dose.
void openDosedDesign(Station &station, const QString &dose)
{
    QImage design(2000, 700, QImage::Format_Mono);
    design.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    design.fill(0);
    for (int y = 100; y < 600; ++y) {
        for (int x : {200, 201, 202, 1500, 1501, 1502}) {
            design.setPixel(x, y, 1);
        }
    }
    const QString path = QDir(station.path()).filePath(QStringLiteral("masks/dosed_design.bmp"));
    ASSERT_TRUE(design.save(path));
    auto *tab = station.window().findChild<DesignTab *>(QStringLiteral("designTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->openDesign(path));
    station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("2"));
    station.widget<QLineEdit>("designOverlapEdit")->setText(QStringLiteral("0"));
    chooseText(station.widget<QComboBox>("designUnitBox"), "mJ/cm²");
    station.widget<QLineEdit>("designTimeEdit")->setText(dose);
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"));
}

// A design given a dose: the lamp asked first, each tile up for the time the
// dose asks at the calibrated 20 mW/cm², and the record's dose columns filled.
TEST(DosedDesign, EachTileUpForItsDoseAndTheRecordSaysTheDose)
{
    Calibration calibration({{40, 19}, {44, 21}});
    Station station;
    openDosedDesign(station, QStringLiteral("10.5"));
    ASSERT_FALSE(HasFatalFailure());

    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty())
        << station.messageBoxes().boxes.value(0).text.toStdString();
    EXPECT_GE(e2e::uvCount(station, "RX", "INTQ"), 1) << "the lamp was asked its intensity";
    // 10.5 mJ/cm² / 20 mW/cm² = 525 ms, for both tiles.
    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 2);
    EXPECT_EQ(e2e::masks(exposures), (QVector<int>{0, 1}));
    e2e::expectOnTimes(exposures, {525, 525});
    e2e::expectShutterAroundTheMasks(station);

    auto *record = station.window().findChild<RunRecord *>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->waitWritten());
    const QStringList runs = testsupport::runFolders(QDir(station.path()).filePath("Runs"));
    ASSERT_EQ(runs.size(), 1);
    const QVector<QStringList> rows =
        testsupport::readCsv(QDir(runs.first()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), 3);
    for (int row = 1; row <= 2; ++row) {
        EXPECT_EQ(rows[row].value(6), QStringLiteral("525")) << "time_ms, row " << row;
        EXPECT_EQ(rows[row].mid(11, 2), (QStringList{"10.5", "20"})) << "row " << row;
        // Delivered: the time the board held the tile × 20 mW/cm².
        EXPECT_NEAR(rows[row].value(13).toDouble(), rows[row].value(7).toDouble() * 20 / 1000,
                    0.01)
            << "row " << row;
    }
    const QJsonObject run =
        testsupport::readJson(QDir(runs.first()).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value(QStringLiteral("action")).toString(), QStringLiteral("design"));
    const QJsonObject dose = run.value(QStringLiteral("dose")).toObject();
    EXPECT_EQ(dose.value(QStringLiteral("lamp_intensity_percent")).toInt(), 42);
    EXPECT_EQ(dose.value(QStringLiteral("irradiance_mw_cm2")).toDouble(), 20);
    EXPECT_EQ(run.value(QStringLiteral("design")).toObject().value(QStringLiteral("time_ms")).toInt(),
              525);

    // The next run of the design, timed, is recorded as timed.
    chooseText(station.widget<QComboBox>("designUnitBox"), "ms");
    station.widget<QLineEdit>("designTimeEdit")->setText(QStringLiteral("30"));
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    ASSERT_TRUE(record->waitWritten());
    QStringList after = testsupport::runFolders(QDir(station.path()).filePath("Runs"));
    after.removeAll(runs.first());
    ASSERT_EQ(after.size(), 1);
    const QJsonObject timed =
        testsupport::readJson(QDir(after.first()).filePath(QStringLiteral("run.json")));
    EXPECT_TRUE(timed.value(QStringLiteral("dose")).isNull());
}

// A lamp at an intensity the calibration does not cover refuses the dosed
// design with one box; nothing is written, downloaded, opened or moved.
TEST(DosedDesign, AnIntensityOutsideTheTableRefusesIt)
{
    Calibration calibration({{60, 25}, {80, 30}});
    Station station;
    openDosedDesign(station, QStringLiteral("10.5"));
    ASSERT_FALSE(HasFatalFailure());

    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(10000));
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(station.messageBoxes().boxes[0].text.contains(QLatin1String("at 42 %")))
        << station.messageBoxes().boxes[0].text.toStdString();
    EXPECT_EQ(e2e::uvCount(station, "RX", "S1"), 0) << "the shutter never opened";
    EXPECT_EQ(e2e::masksShown(station), 0);
    EXPECT_EQ(e2e::stageCount(station, "LSX_MoveRel"), 0);
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled()) << "the controls are back";
    EXPECT_TRUE(QDir(QDir(station.path()).filePath(QStringLiteral("Runs")))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "a refused run leaves no record";
}

struct RefusalCase
{
    const char *name;
    QVector<Row> rows;
    QStringList lampOptions;
    const char *says; // what the box must say to measure or check
};

class DosedRunRefused : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(DosedRunRefused, OneBoxAndNothingExposed)
{
    Calibration calibration(GetParam().rows);
    e2e::StationOptions options;
    options.lampOptions = GetParam().lampOptions;
    Station station(options);
    chooseSeriesMask(station, station.makeMasks(1).first());
    station.setGrid(QStringLiteral("2"), QStringLiteral("2"));

    station.click("doseSeriesAction");
    ASSERT_TRUE(station.waitIdle(10000));
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(station.messageBoxes().boxes[0].text.contains(QLatin1String(GetParam().says)))
        << "the box says what to measure or check: "
        << station.messageBoxes().boxes[0].text.toStdString();
    EXPECT_EQ(e2e::uvCount(station, "RX", "S1"), 0) << "the shutter never opened";
    EXPECT_EQ(e2e::masksShown(station), 0);
    EXPECT_EQ(e2e::stageCount(station, "LSX_MoveRel"), 0);
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled()) << "the controls are back";
    EXPECT_TRUE(QDir(QDir(station.path()).filePath(QStringLiteral("Runs")))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "a refused run leaves no record";
}

INSTANTIATE_TEST_SUITE_P(
    Lamps, DosedRunRefused,
    ::testing::Values(RefusalCase{"IntensityAboveTheTable", {{60, 25}, {80, 30}}, {}, "at 42 %"},
                      RefusalCase{"IntensityBelowTheTable", {{10, 5}, {30, 12}}, {}, "at 42 %"},
                      RefusalCase{"EmptyTable", {}, {}, "at the lamp's intensity of 42 %"},
                      RefusalCase{"LampDoesNotAnswer", {{40, 19}, {44, 21}}, {"--ignore", "INTQ"},
                                  "did not report its intensity"}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) {
        return std::string(info.param.name);
    });

} // namespace
