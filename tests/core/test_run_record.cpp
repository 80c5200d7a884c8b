// The run record on its own: its folder, run.json at the start and at the end,
// the rows of exposures.csv, the outcome of a fault stop through its one call,
// and a working directory where nothing can be recorded.

#include "tests/support/run_files.h"
#include "tests/support/test_support.h"
#include "core/plan_picture.h"
#include "core/run_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>

namespace {

using testsupport::readCsv;
using testsupport::readJson;
using testsupport::runFolders;
using Clock = std::chrono::steady_clock;

// Builds the List run most tests use: 2 rows by 3 columns, X step 1.5 mm and Y step -2 mm, so a
// spot at row r and column c is recorded at x = -(c - 1) × 1.5 and y = -(r - 1) × -2. For column 3
// of row 2 that gives x -3 and y 2, as the exposures.csv test expects.
RunSettings listSettings(const QStringList &masks)
{
    RunSettings s;
    s.action = RunSettings::List;
    s.rows = 2;
    s.columns = 3;
    s.stepXmm = 1.5;
    s.stepYmm = -2;
    s.waitMs = 250;
    s.weFlip = true;
    s.shutterMs = 500;
    // Mask i gets 100 × (i + 1) ms, so the first is 100 ms and the second 200 ms, which the csv
    // and run.json checks rely on. The file path is given twice, so each mask's "downloaded" entry
    // in run.json starts as its own file.
    for (int i = 0; i < masks.size(); ++i) {
        s.masks.append({masks[i], masks[i], 100 * (i + 1), QString()});
    }
    s.uvPort = QStringLiteral("COM3");
    s.stagePort = QStringLiteral("COM1");
    s.boardOpen = true;
    s.boardKind = 2;
    // 2048 shifted left by 20 is 2048 MiB in bytes; run.json is expected to report it back as
    // memory_mb 2048.
    s.boardMemoryBytes = quint64(2048) << 20;
    return s;
}

// Writes an all-white 1024 × 768 mask into the folder and returns its path.
QString whiteMask(const QString &folder, const QString &name)
{
    QImage mask(1024, 768, QImage::Format_Mono);
    // In a Format_Mono image, index 1 is the second colour-table entry, so fill(1) makes every
    // pixel white.
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mask.fill(1);
    const QString path = QDir(folder).filePath(name);
    // EXPECT rather than ASSERT: gtest's ASSERT macros can only be used in functions that return
    // void.
    EXPECT_TRUE(mask.save(path));
    return path;
}

// Makes one exposure as the run would hand it to the record, with its grid place (1-based row and
// column), mask index, time asked and the steady-clock moment it went up.
RunRecord::Exposure exposure(int row, int column, int mask, int timeMs, Clock::time_point up,
                             std::chrono::microseconds on)
{
    RunRecord::Exposure e;
    e.row = row;
    e.column = column;
    e.mask = mask;
    e.timeMs = timeMs;
    e.upAt = up;
    // A duration of zero leaves downAt as a default time point. The tests use that for a mask
    // taken down by a stop that nobody timed, and the record then writes an empty up_ms.
    e.downAt = on.count() > 0 ? up + on : Clock::time_point{};
    return e;
}

// Collects the warnings of the message log while it lives.
class Warnings
{
public:
    // The handler stays installed until the destructor puts the previous one back. handle never
    // forwards to that previous handler, so warnings are swallowed while a Warnings object lives.
    Warnings() { previous = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        // A function-local static outlives every Warnings object and every test, so a test must
        // clear it before counting.
        static QStringList all;
        return all;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        // Only warnings are kept; debug and info messages are dropped.
        if (type == QtWarningMsg) {
            lines() << text;
        }
    }
    QtMessageHandler previous = nullptr;
};

TEST(RunRecord, StartsWithRunningAndTheSettingsAndEndsWithTheOutcome)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunRecord record;
    // begin is given the settings before any exposure; the tests always end with finish and then
    // waitWritten before they read the folder.
    ASSERT_TRUE(record.begin(listSettings({mask})));
    // Waiting here makes sure run.json and exposures.csv exist on disk before they are read back
    // mid-run.
    ASSERT_TRUE(record.waitWritten());
    const QString folder = record.folder();
    // The record makes exactly one folder under Runs in the scoped work directory.
    ASSERT_EQ(runFolders(QStringLiteral("Runs")), QStringList{folder});

    // What a crash in the middle of the run would leave.
    QJsonObject run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("running"));
    EXPECT_FALSE(run.contains(QStringLiteral("ended")));
    EXPECT_EQ(run.value("action").toString(), QStringLiteral("list"));
    EXPECT_FALSE(run.value("preview").toBool());
    EXPECT_FALSE(run.value("version").toString().isEmpty());
    const QJsonObject settings = run.value("settings").toObject();
    EXPECT_EQ(settings.value("rows").toInt(), 2);
    EXPECT_EQ(settings.value("columns").toInt(), 3);
    EXPECT_EQ(settings.value("x_step_mm").toDouble(), 1.5);
    EXPECT_EQ(settings.value("y_step_mm").toDouble(), -2.0);
    EXPECT_EQ(settings.value("wait_ms").toInt(), 250);
    EXPECT_TRUE(settings.value("we_flip").toBool());
    EXPECT_FALSE(settings.value("ns_flip").toBool());
    EXPECT_EQ(settings.value("shutter_time_ms").toInt(), 500);
    EXPECT_EQ(settings.value("uv_source_port").toString(), QStringLiteral("COM3"));
    EXPECT_EQ(settings.value("board").toObject().value("type").toString(), QStringLiteral(".7"));
    EXPECT_EQ(settings.value("board").toObject().value("memory_mb").toInt(), 2048);
    const QJsonArray masks = settings.value("masks").toArray();
    ASSERT_EQ(masks.size(), 1);
    EXPECT_EQ(masks[0].toObject().value("file").toString(), mask);
    EXPECT_EQ(masks[0].toObject().value("time_ms").toInt(), 100);
    // The header's order fixes the column indices the later tests read: 7 up_ms, 8 started, 10
    // frame_sha256, 11 to 13 the dose trio, 14 batch, 15 timing.
    EXPECT_EQ(readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv"))),
              (QVector<QStringList>{{"number", "row", "column", "x_mm", "y_mm", "mask", "time_ms",
                                     "up_ms", "started", "tile", "frame_sha256", "dose_mj_cm2",
                                     "irradiance_mw_cm2", "delivered_mj_cm2", "batch",
                                     "timing"}}));

    // finish rewrites run.json with the outcome and adds "ended". The map is also written at this
    // point, because it only appears in the listing below.
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());
    run = readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("completed"));
    EXPECT_TRUE(run.contains(QStringLiteral("ended")));
    // Exactly three files: any temporary file left over from replacing run.json would break this
    // list.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{"exposures.csv", "map.png", "run.json"}))
        << "replaced whole: no file is left half written beside it";
}

// The lamp's intensity a run was made at, as the lamp last reported it before
// the run began, with the time of that report (local time with its offset, in
// milliseconds); null when the lamp never answered.
TEST(RunRecord, WritesTheLampIntensityAsLastReported)
{
    // The report time is built at an offset of +1 hour and then turned into local time. QDateTime
    // equality compares instants, so the check below holds whatever the machine's zone is.
    const QDateTime reported =
        QDateTime(QDate(2026, 3, 4), QTime(9, 8, 7, 654), Qt::OffsetFromUTC, 3600).toLocalTime();
    struct Case
    {
        const char *name;
        bool reported;
        int percent;
    };
    // "off" at 0 % and "never reported" differ only in the reported flag. They must come out as an
    // object with percent 0 and as null, respectively.
    const Case cases[] = {
        {"never reported", false, 0},
        {"half", true, 50},
        {"off", true, 0},
        {"full", true, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedWorkDir work;
        RunSettings settings = listSettings({});
        // Each case gets its own work directory and record, so the cases do not share a Runs
        // folder.
        settings.uvIntensity.reported = c.reported;
        settings.uvIntensity.percent = c.percent;
        settings.uvIntensity.reportedAt = reported;
        RunRecord record;
        ASSERT_TRUE(record.begin(settings));
        record.finish(RunRecord::Completed);
        ASSERT_TRUE(record.waitWritten());
        const QJsonValue lamp = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")))
                                    .value("settings")
                                    .toObject()
                                    .value("uv_intensity");
        if (!c.reported) {
            // The key must be present with a null value, not missing; a missing key would also
            // read as undefined rather than null.
            EXPECT_TRUE(lamp.isNull()) << "present, and null";
            continue;
        }
        ASSERT_TRUE(lamp.isObject());
        // The default of -1 makes a missing "percent" fail even in the case where 0 is expected.
        EXPECT_EQ(lamp.toObject().value("percent").toInt(-1), c.percent);
        const QString at = lamp.toObject().value("reported").toString();
        EXPECT_EQ(QDateTime::fromString(at, Qt::ISODateWithMs), reported) << qPrintable(at);
        // The milliseconds (654) must be written out, not rounded away.
        EXPECT_TRUE(at.contains(QStringLiteral(".654"))) << qPrintable(at);
        EXPECT_TRUE(at.endsWith(QLatin1Char('Z')) || at.contains(QRegularExpression(
                                                         QStringLiteral("[+-]\\d\\d:\\d\\d$"))))
            << "with its offset: " << qPrintable(at);
    }
}

TEST(RunRecord, OneRowPerExposureWithItsSpotPositionAndTimes)
{
    testsupport::ScopedWorkDir work;
    const QString plain = whiteMask(work.path(), QStringLiteral("a.bmp"));
    // The comma and the double quotes in this name check that the csv quotes the field; readCsv is
    // expected to give back the name exactly.
    const QString comma = whiteMask(work.path(), QStringLiteral("b,\"c\".bmp"));
    RunRecord record;
    ASSERT_TRUE(record.begin(listSettings({plain, comma})));
    const Clock::time_point t0 = Clock::now();
    // The exposure is up for 100013 µs, so up_ms reads "100.013": milliseconds to three decimals.
    record.exposed(exposure(1, 1, 0, 100, t0, std::chrono::microseconds(100013)));
    record.exposed(
        exposure(1, 2, 1, 200, t0 + std::chrono::seconds(2), std::chrono::microseconds(200004)));
    // A stop took this one down: nobody timed how long it was up.
    record.exposed(
        exposure(2, 3, 0, 100, t0 + std::chrono::seconds(3), std::chrono::microseconds(0)));
    record.finish(RunRecord::StoppedByOperator);
    ASSERT_TRUE(record.waitWritten());

    const QVector<QStringList> rows =
        readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), 4);
    // The first exposure is at row 1, column 1, at x 0, y 0, with its mask path in full, 100 ms
    // asked, 100.013 ms measured.
    EXPECT_EQ(rows[1].mid(0, 8), (QStringList{"1", "1", "1", "0", "0", plain, "100", "100.013"}));
    EXPECT_EQ(rows[2].mid(0, 8),
              (QStringList{"2", "1", "2", "-1.5", "0", comma, "200", "200.004"}));
    // Row 2, column 3: x = -(3 - 1) × 1.5 = -3 and y = -(2 - 1) × -2 = 2. The untimed exposure
    // leaves up_ms empty.
    EXPECT_EQ(rows[3].mid(0, 8), (QStringList{"3", "2", "3", "-3", "2", plain, "100", ""}));
    // Wall-clock starts two and three seconds after the first.
    const QDateTime first = QDateTime::fromString(rows[1][8], Qt::ISODateWithMs);
    ASSERT_TRUE(first.isValid()) << rows[1][8].toStdString();
    // The exact 2000 and 3000 ms differences need the record's wall-clock "started" times to keep
    // the steady-clock offsets from t0 unchanged.
    EXPECT_EQ(first.msecsTo(QDateTime::fromString(rows[2][8], Qt::ISODateWithMs)), 2000);
    EXPECT_EQ(first.msecsTo(QDateTime::fromString(rows[3][8], Qt::ISODateWithMs)), 3000);

    const QJsonObject run = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("stopped by the operator"));
    // The untimed exposure still counts, giving 3.
    EXPECT_EQ(run.value("exposures").toInt(), 3);
}

// The record hashes the frames the board got itself (a mask given with its
// hash keeps it): each exposure's row names its frame's hash, and run.json all
// of them once the run has ended.
TEST(RunRecord, HashesTheDownloadedFramesItWasNotGivenTheHashesOf)
{
    testsupport::ScopedWorkDir work;
    const QString a = whiteMask(work.path(), QStringLiteral("a.bmp"));
    const QString b = whiteMask(work.path(), QStringLiteral("b.bmp"));
    const QString c = whiteMask(work.path(), QStringLiteral("c.bmp"));
    QFile bigger(c);
    // One extra byte makes c's hash differ from those of a and b, whose contents are the same
    // white mask.
    ASSERT_TRUE(bigger.open(QIODevice::Append) && bigger.write("x") == 1); // c's bytes differ
    bigger.close();
    RunSettings settings = listSettings({a, b, c});
    // Mask 1 is given a hash that is not the SHA-256 of its file; the record must keep it, not
    // hash b itself.
    settings.masks[1].downloadedSha256 = QStringLiteral("cafe");
    const auto sha256 = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromLatin1(
                         QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
                   : QString();
    };
    RunRecord record;
    ASSERT_TRUE(record.begin(settings));
    const Clock::time_point t0 = Clock::now();
    // Exposures use mask 2 and then mask 1, so the row hashes are c's computed one followed by the
    // given "cafe".
    record.exposed(exposure(1, 1, 2, 300, t0, std::chrono::microseconds(1000)));
    record.exposed(exposure(1, 2, 1, 200, t0, std::chrono::microseconds(1000)));
    record.finish(RunRecord::StoppedByOperator);
    ASSERT_TRUE(record.waitWritten());

    const QVector<QStringList> rows =
        readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), 3);
    // A 64-character hex digest proves the helper really read c; an empty string would let the
    // comparison below pass vacuously.
    ASSERT_EQ(sha256(c).size(), 64);
    EXPECT_EQ(rows[1].value(10), sha256(c));
    EXPECT_EQ(rows[2].value(10), QStringLiteral("cafe"));
    const QJsonArray masks = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")))
                                 .value("settings")
                                 .toObject()
                                 .value("masks")
                                 .toArray();
    ASSERT_EQ(masks.size(), 3);
    // run.json hashes every mask, including a, which no exposure used.
    const QStringList expected{sha256(a), QStringLiteral("cafe"), sha256(c)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(masks[i].toObject().value("downloaded_sha256").toString(), expected[i]) << i;
    }
}

// On map.png a mask the stop took down (untimed) and one the run reports as
// cut short are hatched; one shown for its whole time is not; spots after the
// last one reached are grey.
TEST(RunRecord, TheMapHatchesMasksCutShort)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunRecord record;
    ASSERT_TRUE(record.begin(listSettings({mask})));
    const Clock::time_point t0 = Clock::now();
    // Spot 1 is up for its whole 100 ms. Spot 2 has a zero duration, so it was taken down untimed.
    // Spot 3 gets no row, only the cut result below.
    record.exposed(exposure(1, 1, 0, 100, t0, std::chrono::microseconds(100000)));
    record.exposed(exposure(1, 2, 0, 100, t0, std::chrono::microseconds(0)));
    run::ExposureResult cut;
    cut.spot = 2;
    cut.exposure = 2;
    cut.state = run::ExposureResult::Cut;
    cut.upMs = 12;
    // A reported result adds no row to exposures.csv; it only marks the map.
    record.exposureResult(cut);
    record.finish(RunRecord::StoppedByOperator);
    ASSERT_TRUE(record.waitWritten());

    const QImage map(QDir(record.folder()).filePath(QStringLiteral("map.png")));
    ASSERT_FALSE(map.isNull());
    PlanPicture layout;
    // The layout is rebuilt from the record's own plan so the thumbnail rectangles line up with
    // the ones map.png was drawn with; the thumbnail only supplies the tile size.
    layout.plan = record.runPlan();
    layout.thumbnails = {planThumbnail(QImage(mask), false, false)};
    // Counts pixels of exactly the fault colour; the hatching is drawn in it.
    const auto red = [&map](const QRect &area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += map.pixel(x, y) == planpicture::Fault ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_EQ(red(planThumbnailRect(layout, 0, 0)), 0) << "shown for its whole time";
    EXPECT_GT(red(planThumbnailRect(layout, 1, 0)), 50) << "taken down by the stop";
    EXPECT_GT(red(planThumbnailRect(layout, 2, 0)), 50) << "reported cut";
    // Spot index 3 comes after the last one reached.
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 3)), planpicture::NotReached);
    // The record's rows stay as the run timed them.
    EXPECT_EQ(readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv"))).size(), 3);
}

// An exposure's row marks its own exposure of the plan on the map, and no
// other: the run reports each result before the row comes, and a stop in the
// middle of a spot leaves the exposures after it veiled as not shown, whether
// they show another mask or the same one again. Without the plan's index, a
// row marks the spot's first pending exposure of its own mask alone.
TEST(RunRecord, AnExposureMarksItsOwnPlaceInThePlanAndNoOther)
{
    testsupport::ScopedWorkDir work;
    const QStringList files{whiteMask(work.path(), QStringLiteral("a.bmp")),
                            whiteMask(work.path(), QStringLiteral("b.bmp"))};
    struct Case
    {
        const char *name;
        // Frame indices of the single spot's exposures. {0, 0} shows the same mask twice, which
        // the record must still tell apart.
        std::vector<int> frames; // at the one spot
        bool reported;           // the run's result comes before the row
        int index;               // the row's index into the plan, or -1
        int rowMask;
    };
    const Case cases[] = {
        {"two masks, reported, with its index", {0, 1}, true, 0, 0},
        {"one mask twice, reported, with its index", {0, 0}, true, 0, 0},
        {"two masks, with its index alone", {0, 1}, false, 0, 0},
        {"two masks, without an index", {0, 1}, false, -1, 0},
        {"one mask twice, without an index", {0, 0}, false, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings settings = listSettings(files);
        settings.rows = 1;
        settings.columns = 1;
        run::ExposurePlan plan;
        // A plan of its own: two frames, one spot, and an exposure of 100 ms for each entry of the
        // case's frames.
        plan.frames = {{files[0]}, {files[1]}};
        plan.spots.resize(1);
        for (int frame : c.frames) {
            plan.spots[0].exposures.push_back({frame, 100});
        }
        RunRecord record;
        ASSERT_TRUE(record.begin(settings, plan));
        const Clock::time_point t0 = Clock::now();
        // When reported, the run's Done result for exposure 0 arrives before the row, as a running
        // plan sends it.
        if (c.reported) {
            run::ExposureResult done;
            done.spot = 0;
            done.exposure = 0;
            done.state = run::ExposureResult::Done;
            done.upMs = 100;
            record.exposureResult(done);
        }
        RunRecord::Exposure shown =
            exposure(1, 1, c.rowMask, 100, t0, std::chrono::microseconds(100000));
        // The plan index of the row; -1 leaves the record to find the spot's first pending
        // exposure of rowMask.
        shown.exposure = c.index;
        record.exposed(shown);
        // The stop comes after one exposure, so the second exposure of the spot must stay unshown
        // on the map.
        record.finish(RunRecord::StoppedByOperator);
        ASSERT_TRUE(record.waitWritten());

        const QImage map(QDir(record.folder()).filePath(QStringLiteral("map.png")));
        ASSERT_FALSE(map.isNull());
        PlanPicture layout;
        layout.plan = record.runPlan();
        // Thumbnail 0 shows the white mask, while thumbnail 1 must not. Marking by mask alone
        // would wrongly mark both in the "one mask twice" cases.
        EXPECT_EQ(map.pixel(planThumbnailRect(layout, 0, 0).center()), qRgb(255, 255, 255))
            << "the exposure shown";
        EXPECT_NE(map.pixel(planThumbnailRect(layout, 0, 1).center()), qRgb(255, 255, 255))
            << "the one after it was not shown";
    }
}

// Every measured exposure is held against the tolerance, the larger of a share
// of the time asked and a margin, either way; the row says where it lay, and
// run.json and the end's text count those outside and name the one furthest
// from its time. A mask a stop took down keeps the time until the stop's black
// frame and the dose that delivered, marked cut and not held against it.
TEST(RunRecord, ExposuresAreHeldAgainstTheTimingTolerance)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunSettings settings = listSettings({mask});
    settings.rows = 3;
    settings.columns = 3;
    // A dosed run with 20 mW/cm², so each row carries a delivered dose computed from its measured
    // time.
    settings.dose.dosed = true;
    settings.dose.irradianceMwCm2 = 20;
    struct Case
    {
        const char *name;
        int askedMs;
        std::chrono::microseconds on;
        run::ExposureResult::State state;
        const char *upMs;
        const char *timing;
    };
    using us = std::chrono::microseconds;
    // The tolerance is the larger of 1 % of the time asked and 0.5 ms. At 100 ms that is 1 ms, so
    // 101.000 is within and 101.001 and 98.900 are outside. At 20 ms, 1 % is only 0.2 ms, so 0.5
    // ms holds: 19.500 is within and 20.501 outside. At 2000 ms it is 20 ms, and 30.912 ms off
    // makes the worst.
    const Case cases[] = {
        {"1 % of 100 ms, just within", 100, us(101000), run::ExposureResult::Done, "101.000",
         "within"},
        {"1 % of 100 ms, just outside", 100, us(101001), run::ExposureResult::Done, "101.001",
         "outside"},
        {"short is outside too", 100, us(98900), run::ExposureResult::Done, "98.900", "outside"},
        {"0.5 ms at least, within", 20, us(19500), run::ExposureResult::Done, "19.500", "within"},
        {"0.5 ms at least, outside", 20, us(20501), run::ExposureResult::Done, "20.501",
         "outside"},
        {"the worst", 2000, us(2030912), run::ExposureResult::Done, "2030.912", "outside"},
        {"cut long after its time: a stop", 100, us(1529000), run::ExposureResult::Cut,
         "1529.000", "cut"},
        {"its black frame failed", 100, us(150000), run::ExposureResult::Failed, "150.000",
         "fault"},
        {"nobody timed it", 100, us(0), run::ExposureResult::Cut, "", "cut"},
    };
    RunRecord record;
    ASSERT_TRUE(record.begin(settings));
    const Clock::time_point t0 = Clock::now();
    int n = 0;
    for (const Case &c : cases) {
        // Nine exposures fill the 3 × 3 grid in order: n = 5, the worst, lies at row 5 / 3 + 1 = 2
        // and column 5 % 3 + 1 = 3.
        RunRecord::Exposure e =
            exposure(n / 3 + 1, n % 3 + 1, 0, c.askedMs, t0 + std::chrono::seconds(n), c.on);
        e.state = c.state;
        // The asked dose only needs to be non-zero so each row counts as dosed; at 100 ms it is 2
        // mJ/cm².
        e.doseMjCm2 = c.askedMs / 50.0;
        e.irradianceMwCm2 = 20;
        record.exposed(e);
        ++n;
    }
    // The counts are read before finish: only the six Done exposures are timed, and the Cut and
    // Failed ones are not held against the tolerance.
    EXPECT_EQ(record.timing().timed, 6);
    // Outside: the cases "just outside", "short", "0.5 ms outside" and "the worst", which makes 4.
    EXPECT_EQ(record.timing().outside, 4);
    EXPECT_EQ(RunRecord::timingText(record.timing()),
              QStringLiteral("4 exposures of 6 ran outside the timing tolerance (1 % of the time "
                             "asked, at least 0.5 ms). The worst: 2000 ms asked, 2030.912 ms "
                             "measured, at row 2, column 3 (exposure 6)."));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());

    const QVector<QStringList> rows =
        readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), int(std::size(cases)) + 1);
    ASSERT_EQ(rows[0].last(), QStringLiteral("timing"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        // up_ms is written for cut and failed exposures too, as long as they were timed.
        EXPECT_EQ(rows[i + 1][7], QString::fromLatin1(cases[i].upMs));
        EXPECT_EQ(rows[i + 1].last(), QString::fromLatin1(cases[i].timing));
    }
    // The cut one's delivered dose: 1529 ms at 20 mW/cm².
    EXPECT_EQ(rows[7][13], QStringLiteral("30.580"));
    EXPECT_EQ(rows[9][13], QString()) << "nobody timed it";

    const QJsonObject timing = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")))
                                   .value("timing")
                                   .toObject();
    EXPECT_EQ(timing.value("tolerance_percent").toDouble(), 1.0);
    EXPECT_EQ(timing.value("tolerance_ms").toDouble(), 0.5);
    EXPECT_EQ(timing.value("timed").toInt(), 6);
    EXPECT_EQ(timing.value("outside").toInt(), 4);
    const QJsonObject worst = timing.value("worst").toObject();
    EXPECT_EQ(worst.value("number").toInt(), 6);
    EXPECT_EQ(worst.value("row").toInt(), 2);
    EXPECT_EQ(worst.value("column").toInt(), 3);
    EXPECT_EQ(worst.value("time_ms").toDouble(), 2000.0);
    // The worst is stored as numbers, not as the text the end shows.
    EXPECT_EQ(worst.value("up_ms").toDouble(), 2030.912);
}

// A tolerance of its own (the job's or the tab's) is the one held; a run
// with every exposure within it says nothing and names no worst.
TEST(RunRecord, TheTimingToleranceIsTheRunsOwn)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunSettings settings = listSettings({mask});
    // 5 % with at least 2 ms. At 100 ms that is 5 ms, so 104.9 ms is within. At 10 ms, 5 % is 0.5
    // ms, so 2 ms holds: 11.9 is within and 12.1 is outside.
    settings.timingTolerance = {5, 2};
    RunRecord record;
    ASSERT_TRUE(record.begin(settings));
    const Clock::time_point t0 = Clock::now();
    record.exposed(exposure(1, 1, 0, 100, t0, std::chrono::microseconds(104900)));
    record.exposed(exposure(1, 2, 0, 10, t0, std::chrono::microseconds(11900)));
    EXPECT_EQ(record.timing().outside, 0);
    // With nothing outside, the text is empty rather than a "0 of 2" sentence.
    EXPECT_EQ(RunRecord::timingText(record.timing()), QString());
    record.exposed(exposure(1, 3, 0, 10, t0, std::chrono::microseconds(12100)));
    // One exposure outside takes the singular "exposure".
    EXPECT_EQ(RunRecord::timingText(record.timing()),
              QStringLiteral("1 exposure of 3 ran outside the timing tolerance (5 % of the time "
                             "asked, at least 2 ms). The worst: 10 ms asked, 12.100 ms "
                             "measured, at row 1, column 3 (exposure 3)."));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());
    const QJsonObject timing = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")))
                                   .value("timing")
                                   .toObject();
    EXPECT_EQ(timing.value("tolerance_percent").toDouble(), 5.0);
    EXPECT_EQ(timing.value("tolerance_ms").toDouble(), 2.0);
}

// A dosed exposure's row ends with the dose asked, the irradiance used and the
// dose the measured time delivered; a timed one leaves them empty, and so does
// the delivered dose of one nobody timed.
TEST(RunRecord, DosedRowsEndWithTheDoseAskedTheIrradianceAndTheDoseDelivered)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunSettings settings = listSettings({mask});
    settings.dose.dosed = true;
    // The calibration object is copied into run.json, with "old" added from calibrationOld below.
    settings.dose.calibration = QJsonObject{{QStringLiteral("max_age_days"), 7}};
    settings.dose.calibrationOld = true;
    settings.dose.lampPercent = 42;
    settings.dose.irradianceMwCm2 = 20;
    RunRecord record;
    ASSERT_TRUE(record.begin(settings));
    struct Case
    {
        double doseMjCm2;
        double irradianceMwCm2;
        std::chrono::microseconds on;
        QStringList tail;
    };
    // The delivered dose is measured time × irradiance: 3000.5 ms × 20 = 60.010, and 5143 ms ×
    // 16.8 = 86.4024, written as 86.402. The asked dose and irradiance are printed without
    // trailing zeros.
    const Case cases[] = {
        {60, 20, std::chrono::microseconds(3000500), {"60", "20", "60.010"}},
        {86.4, 16.8, std::chrono::microseconds(5143000), {"86.4", "16.8", "86.402"}},
        {50, 20, std::chrono::microseconds(0), {"50", "20", ""}}, // taken down by a stop
        {0, 0, std::chrono::microseconds(100000), {"", "", ""}},  // a time, not a dose
    };
    const Clock::time_point t0 = Clock::now();
    for (const Case &c : cases) {
        RunRecord::Exposure e = exposure(1, 1, 0, 100, t0, c.on);
        e.doseMjCm2 = c.doseMjCm2;
        e.irradianceMwCm2 = c.irradianceMwCm2;
        record.exposed(e);
    }
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());

    const QVector<QStringList> rows =
        readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), int(std::size(cases)) + 1);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        // Every row keeps all 16 fields, even when its dose columns are empty.
        ASSERT_EQ(rows[int(k) + 1].size(), 16) << k;
        EXPECT_EQ(rows[int(k) + 1].mid(11, 3), cases[k].tail) << k;
        // A run given no batches still writes batch 1 in every row.
        EXPECT_EQ(rows[int(k) + 1].value(14), QStringLiteral("1")) << "one batch of every frame";
    }
    const QJsonObject dose = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")))
                                 .value(QStringLiteral("dose"))
                                 .toObject();
    EXPECT_EQ(dose.value("lamp_intensity_percent").toInt(), 42);
    EXPECT_EQ(dose.value("irradiance_mw_cm2").toDouble(), 20);
    EXPECT_EQ(dose.value("calibration").toObject().value("max_age_days").toInt(), 7);
    EXPECT_TRUE(dose.value("calibration").toObject().value("old").toBool());
}

TEST(RunRecord, AnUndosedRunSaysNoDose)
{
    testsupport::ScopedWorkDir work;
    RunRecord record;
    ASSERT_TRUE(record.begin(listSettings({whiteMask(work.path(), QStringLiteral("a.bmp"))})));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());
    const QJsonObject run = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")));
    // The key is there with a null value, so readers can tell an undosed run from a missing field.
    ASSERT_TRUE(run.contains(QStringLiteral("dose")));
    EXPECT_TRUE(run.value(QStringLiteral("dose")).isNull());
}

// A dose series writes its masks before the run begins: the folder made for
// it is the one the run records into, and one of a run refused after all goes.
TEST(RunRecord, APreparedFolderIsTheRunsOrGoesWithTheRefusal)
{
    testsupport::ScopedWorkDir work;
    const QString mask = whiteMask(work.path(), QStringLiteral("a.bmp"));
    RunRecord record;
    // The folder exists before begin, so files such as a series' masks can be written into it
    // first.
    const QString prepared = record.prepareFolder();
    ASSERT_FALSE(prepared.isEmpty());
    EXPECT_TRUE(QFile::copy(mask, QDir(prepared).filePath(QStringLiteral("spot.bmp"))));
    ASSERT_TRUE(record.begin(listSettings({mask})));
    // begin takes over the prepared folder instead of making a new one and keeps what was copied
    // into it.
    EXPECT_EQ(record.folder(), prepared);
    EXPECT_TRUE(QFileInfo::exists(QDir(prepared).filePath(QStringLiteral("spot.bmp"))));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());

    // After a finished run, prepareFolder gives a new folder rather than the previous run's.
    const QString refused = record.prepareFolder();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_NE(refused, prepared);
    EXPECT_TRUE(QFile::copy(mask, QDir(refused).filePath(QStringLiteral("spot.bmp"))));
    // Discarding removes the folder along with the file copied into it, and leaves the earlier
    // run's folder alone.
    record.discardPreparedFolder();
    EXPECT_FALSE(QFileInfo::exists(refused));
    EXPECT_TRUE(QFileInfo::exists(prepared)) << "the earlier run's record stays";
    // With the prepared folder discarded, begin makes a fresh folder of its own.
    ASSERT_TRUE(record.begin(listSettings({mask})));
    EXPECT_FALSE(QFileInfo::exists(QDir(record.folder()).filePath(QStringLiteral("spot.bmp"))))
        << "the next run makes a fresh folder of its own";
    record.finish(RunRecord::Completed);
    EXPECT_TRUE(record.waitWritten());
}

// The folder is named for the second the run started; a run that starts in a
// second that has a folder already gets a suffix, never the earlier folder.
TEST(RunRecord, AFolderThatIsThereGetsASuffixNotOverwritten)
{
    testsupport::ScopedWorkDir work;
    QDir().mkpath(QStringLiteral("Runs"));
    // Three consecutive seconds are taken in advance, so the run's start falls on a taken name
    // even if a second ticks over before begin.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 3; ++s) {
        taken << now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        ASSERT_TRUE(QDir(QStringLiteral("Runs")).mkdir(taken.last()));
    }
    RunRecord record;
    ASSERT_TRUE(record.begin(listSettings({})));
    const QString name = QFileInfo(record.folder()).fileName();
    // The first suffix used is "_2" on the name of the second the run started.
    EXPECT_TRUE(name.endsWith(QStringLiteral("_2"))) << name.toStdString();
    EXPECT_TRUE(taken.contains(name.chopped(2))) << name.toStdString();
    record.finish(RunRecord::Completed);
    EXPECT_TRUE(record.waitWritten());
    for (const QString &t : taken) {
        // The earlier folders stay empty: nothing was written into them.
        EXPECT_TRUE(QDir(QStringLiteral("Runs/") + t).entryList(QDir::Files).isEmpty())
            << "the earlier run's folder is left alone: " << t.toStdString();
    }
}

TEST(RunRecord, WithoutAFolderForItTheRunGoesOnAndTheLogSaysWhy)
{
    testsupport::ScopedWorkDir work;
    // A plain file named Runs keeps the record from making its folder.
    QFile blocker(QStringLiteral("Runs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    Warnings warnings;
    // Cleared after the handler is installed, because the static list may hold warnings from
    // earlier tests.
    Warnings::lines().clear();
    RunRecord record;
    // begin fails and the record does not run, yet every later call below must still be accepted
    // without a folder.
    EXPECT_FALSE(record.begin(listSettings({})));
    EXPECT_FALSE(record.isRunning());
    record.exposed(exposure(1, 1, 0, 10, Clock::now(), std::chrono::microseconds(10000)));
    record.faultStop(QStringLiteral("The stage did not move."), 1, 2);
    record.finish(RunRecord::Completed);
    EXPECT_TRUE(record.waitWritten());
    // One warning for the whole run, not one per call that had nowhere to write.
    ASSERT_EQ(Warnings::lines().size(), 1) << Warnings::lines().join('\n').toStdString();
    EXPECT_TRUE(Warnings::lines()[0].contains(QStringLiteral("goes on without a record")));
    // The record must not replace the blocking file with a folder.
    EXPECT_TRUE(QFileInfo(QStringLiteral("Runs")).isFile());
}

// The fault stop hands its box text and spot through one call, before or after
// the stop has ended the record: either way the record says "stopped by a
// fault", with the text and the spot, and the map marks that spot red.
class FaultStopOutcome : public ::testing::TestWithParam<bool>
{
};

TEST_P(FaultStopOutcome, OverridesAnyOtherEnd)
{
    // true finishes the record as stopped by the operator before the fault stop arrives; false
    // sends the fault first.
    const bool stopFirst = GetParam();
    testsupport::ScopedWorkDir work;
    RunRecord record;
    ASSERT_TRUE(record.begin(listSettings({whiteMask(work.path(), QStringLiteral("a.bmp"))})));
    const Clock::time_point t0 = Clock::now();
    for (int c = 1; c <= 3; ++c) {
        record.exposed(exposure(1, c, 0, 100, t0, std::chrono::microseconds(100000)));
    }
    const QString text = QStringLiteral("The stage did not reach row 2, column 3 (status 4).\n"
                                        "Check the stage's cable.");
    if (stopFirst) {
        record.finish(RunRecord::StoppedByOperator);
    }
    // Row 2 and column 3 are 1-based and name the spot the stage failed to reach.
    record.faultStop(text, 2, 3);
    // A second finish with another outcome must not replace "stopped by a fault".
    record.finish(RunRecord::StoppedByOperator);
    ASSERT_TRUE(record.waitWritten());

    const QJsonObject run = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("outcome").toString(), QStringLiteral("stopped by a fault"));
    const QJsonObject fault = run.value("fault").toObject();
    EXPECT_EQ(fault.value("text").toString(), text);
    EXPECT_EQ(fault.value("row").toInt(), 2);
    EXPECT_EQ(fault.value("column").toInt(), 3);

    // Same rows, columns and steps as listSettings, so planSpotCentre finds the spots where
    // map.png drew them.
    run::GridInputs layout;
    layout.rows = 2;
    layout.columns = 3;
    layout.stepXmm = 1.5;
    layout.stepYmm = -2;
    const QImage map(QDir(record.folder()).filePath(QStringLiteral("map.png")));
    ASSERT_FALSE(map.isNull());
    // The walk is (1,1), (1,2), (1,3), (2,3), and so on. (1,3) was exposed and shows the white
    // mask, (2,3) is the fault, and (2,1) was never reached.
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 2, 3)), planpicture::Fault);
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 1, 3)), qRgb(255, 255, 255));
    EXPECT_EQ(map.pixel(planSpotCentre(layout, 2, 1)), planpicture::NotReached);
}

INSTANTIATE_TEST_SUITE_P(Order, FaultStopOutcome, ::testing::Values(false, true),
                         [](const auto &info) {
                             // Names the two instances after when the fault stop comes relative to
                             // the stop.
                             return std::string(info.param ? "afterTheStop" : "beforeTheStop");
                         });

} // namespace

namespace {

// A run in batches: each exposure's row says its batch, run.json lists each
// batch's frames and when it reached the board, and a later batch's masks are
// recorded as the board got them once it is downloaded.
TEST(RunRecord, CountsTheBatchesOfARunInBatches)
{
    testsupport::ScopedWorkDir work;
    QStringList files;
    for (const char *name : {"a.bmp", "b.bmp", "c.bmp"}) {
        files << whiteMask(work.path(), QString::fromLatin1(name));
    }
    RunSettings settings = listSettings(files);
    settings.rows = 1;
    settings.columns = 3;
    // Only columns and the X step are set, so rows stay at GridInputs' default; the plan's three
    // spots match the 1 × 3 settings.
    run::GridInputs grid;
    grid.columns = 3;
    grid.stepXmm = 1.5;
    run::ExposurePlan plan = run::listPlan(files, {100, 200, 300}, grid, false);
    // The test expects run.json to list a.bmp and b.bmp for the first batch and c.bmp for the
    // second.
    plan.batches = {{0, 2, 0, 2}, {2, 1, 2, 1}};
    RunRecord record;
    ASSERT_TRUE(record.begin(settings, plan));
    const Clock::time_point t0 = Clock::now();
    for (int k = 0; k < 2; ++k) {
        // Masks 0 and 1 are exposed before the second batch is downloaded; their rows carry batch
        // 1.
        record.exposed(exposure(1, k + 1, k, 100, t0, std::chrono::microseconds(1000)));
    }
    // Three seconds ahead, so this time can be told apart from the one the first batch gets at
    // begin.
    const QDateTime downloaded = QDateTime::currentDateTime().addSecs(3);
    const QString copy = QDir(work.path()).filePath(QStringLiteral("c_mirrored.bmp"));
    ASSERT_TRUE(QFile::copy(files[2], copy));
    record.batchDownloaded(2, downloaded, {}); // no such batch: nothing changes
    // Batch 1 is the second batch, counted from 0. Its entry replaces mask 2's downloaded path
    // with the copy and its hash with "ab12".
    record.batchDownloaded(1, downloaded, {{files[2], copy, 300, QStringLiteral("ab12")}});
    // Exposed after the download, so its row takes the batch's hash rather than one computed from
    // c.bmp.
    record.exposed(exposure(1, 3, 2, 300, t0, std::chrono::microseconds(1000)));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());

    const QVector<QStringList> rows =
        readCsv(QDir(record.folder()).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].value(14), QStringLiteral("batch"));
    EXPECT_EQ(rows[1].value(14), QStringLiteral("1"));
    EXPECT_EQ(rows[2].value(14), QStringLiteral("1"));
    EXPECT_EQ(rows[3].value(14), QStringLiteral("2"));
    EXPECT_EQ(rows[3].value(10), QStringLiteral("ab12")) << "the hash of the batch's download";
    const QJsonObject run = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value("batch_count").toInt(), 2);
    const QJsonArray batches = run.value("batches").toArray();
    ASSERT_EQ(batches.size(), 2);
    // Frames are named by file name alone, not by full path.
    EXPECT_EQ(batches[0].toObject().value("frames").toArray(), (QJsonArray{"a.bmp", "b.bmp"}));
    EXPECT_EQ(batches[1].toObject().value("frames").toArray(), QJsonArray{"c.bmp"});
    EXPECT_EQ(QDateTime::fromString(batches[1].toObject().value("downloaded").toString(),
                                    Qt::ISODateWithMs),
              downloaded);
    // The first batch has a valid download time without any batchDownloaded call.
    EXPECT_TRUE(QDateTime::fromString(batches[0].toObject().value("downloaded").toString(),
                                      Qt::ISODateWithMs)
                    .isValid());
    const QJsonArray masks = run.value("settings").toObject().value("masks").toArray();
    ASSERT_EQ(masks.size(), 3);
    EXPECT_EQ(masks[2].toObject().value("downloaded").toString(), copy);
    // A mask of the first batch keeps its own file as its downloaded path.
    EXPECT_EQ(masks[0].toObject().value("downloaded").toString(), files[0]);
}

// A preview puts nothing on the board: no batch.
TEST(RunRecord, APreviewHasNoBatch)
{
    testsupport::ScopedWorkDir work;
    RunSettings settings = listSettings({});
    settings.action = RunSettings::Preview;
    RunRecord record;
    ASSERT_TRUE(record.begin(settings));
    record.finish(RunRecord::Completed);
    ASSERT_TRUE(record.waitWritten());
    const QJsonObject run = readJson(QDir(record.folder()).filePath(QStringLiteral("run.json")));
    // The -1 default makes a missing key fail instead of reading as 0.
    EXPECT_EQ(run.value("batch_count").toInt(-1), 0);
    EXPECT_TRUE(run.value("batches").toArray().isEmpty());
}

} // namespace
