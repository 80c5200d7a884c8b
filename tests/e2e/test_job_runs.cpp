// "veldra --run JOB" on the virtual station, as a script starts it: the job's
// action runs without a click, the program ends with the run, and its exit
// status, standard error, the journals and the run's record tell how it went.
#include "app/command_line.h"
#include "design/response_curve.h"
#include "job/job_file.h"
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QCryptographicHash>
#include <QDate>
#include <QImage>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QByteArray kListJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}, {"mask": "masks/mask1.bmp", "time_ms": 60}],
    "grid": {"rows": 3, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

// Two spots: the stage's one move goes to the second, the next is the way back.
const QByteArray kTwoSpotJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}, {"mask": "masks/mask1.bmp", "time_ms": 60}],
    "grid": {"rows": 2, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

// Three fields of the virtual board (1024 × 768 mirrors) side by side, the
// middle one black: two tiles to expose, 2.048 mm apart per field at 2 µm.
const QByteArray kDesignJob = R"({"format": "veldra-job", "version": 1, "action": "design",
    "design": {"file": "design.bmp", "pitch_x_um": 2, "overlap_mirrors": 0, "time_ms": 50,
               "seam": "straight", "field": "1024x768"},
    "grid": {"rows": 1, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

// At the calibration's 20 mW/cm² (below): 1.4 mJ/cm² is 70 ms a tile.
const QByteArray kDosedDesignJob = QByteArray(kDesignJob).replace("\"time_ms\": 50",
                                                                  "\"dose_mj_cm2\": 1.4");

// Doses of 40 and 60 ms, and of 75 ms for the single mask, at 20 mW/cm².
const QByteArray kDosedListJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "dose_mj_cm2": 0.8},
             {"mask": "masks/mask1.bmp", "dose_mj_cm2": 1.2}],
    "grid": {"rows": 3, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";
const QByteArray kDosedSingleJob = R"({"format": "veldra-job", "version": 1, "action": "single",
    "single": {"mask": "masks/mask1.bmp", "dose_mj_cm2": 1.5},
    "grid": {"rows": 1, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

bool twoOfThreeTiles(int x, int y)
{
    return (x < 1024 || x >= 2048) && (x / 16 + y / 16) % 2 == 0;
}

// 2 and 4 mJ/cm² at the 20 mW/cm² the calibration gives for the lamp's 42 %.
const QByteArray kDoseSeriesJob = R"({"format": "veldra-job", "version": 1, "action": "dose series",
    "dose_series": {"mask": "masks/mask0.bmp", "first_dose_mj_cm2": 2, "step": 2,
                    "step_kind": "add", "along": "columns", "label": true,
                    "corner": "bottom right", "label_height_mirrors": 20},
    "grid": {"rows": 1, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

// A configuration folder of the run's own, with the lamp's irradiance
// calibration where the program keeps it: 20 mW/cm² at 42 %.
class ConfigFolder
{
public:
    explicit ConfigFolder(bool calibrated)
    {
        if (!calibrated) {
            return;
        }
        const QString folder = dir.filePath(QStringLiteral("veldra"));
        QDir().mkpath(folder);
        const QString date = QDate::currentDate().toString(Qt::ISODate);
        e2e::writeFile(
            QDir(folder).filePath(QStringLiteral("irradiance.json")),
            QStringLiteral("{\"max_age_days\": 7, \"rows\": ["
                           "{\"intensity_percent\": 40, \"irradiance_mw_cm2\": 19, "
                           "\"measured\": \"%1\", \"note\": \"meter\"},"
                           "{\"intensity_percent\": 44, \"irradiance_mw_cm2\": 21, "
                           "\"measured\": \"%1\", \"note\": \"meter\"}]}")
                .arg(date)
                .toUtf8());
    }
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

struct RunCase
{
    const char *name;
    QByteArray job;
    const char *failMovesAfter; // the stage fails its moves after this many, or null
    int status;
    int lampOpenings;   // "S1" the lamp received
    QString outcome;    // run.json's, or empty for no record
    QStringList errHas; // on standard error
    // What the journals show of a run that went to its end.
    QVector<int> timesByMaskMs = {};
    QVector<QPointF> exposedAt = {};
    bool returnFailed = false;
    bool calibrated = true; // the lamp's irradiance calibration is there
    QStringList lampOptions = {}; // the virtual lamp's, e.g. commands it ignores
    QByteArray boardHangs = {};   // WLP_SIM_HANG: calls of the board that never return
    QString shutterClose = {};    // run.json's "shutter_close", when the case says
};

TEST(JobRuns, ARunFromTheCommandLineEndsWithItsOutcome)
{
    const RunCase cases[] = {
        {"a list job completes", kListJob, nullptr, app::kExitCompleted, 1, "completed", {},
         {40, 60}, {{0, 0}, {0, -1.5}, {0, -3}}},
        // The second move goes to the third spot; the way back fails too, and
        // the record of the fault stop says so.
        {"the stage fails its second move", kListJob, "1", app::kExitFaultStop, 1,
         "stopped by a fault",
         {"The stage did not go back to where the run began: MoveAbs returned 5."}, {}, {},
         true},
        // Every exposure made, then the way back fails: a fault for the script.
        {"the way back to the origin fails", kTwoSpotJob, "1", app::kExitFaultStop, 1,
         "completed", {"The stage did not go back to where the run began: MoveAbs returned 5."},
         {40, 60}, {{0, 0}, {0, -1.5}}, true},
        // Every exposure made, then the lamp does not acknowledge the close:
        // the shutter may be open, and the script must not read success.
        {"the lamp does not acknowledge the close", kTwoSpotJob, nullptr, app::kExitFaultStop, 1,
         "completed", {"did not acknowledge the shutter close within 2 s"}, {40, 60},
         {{0, 0}, {0, -1.5}}, false, true, {"--ignore", "S0"}},
        // The first show's black frame never returns: the watchdog closes the
        // shutter, the program ends all the same with the fault and says what
        // became of the close.
        {"a black frame that never returns", kListJob, nullptr, app::kExitFaultStop, 1,
         "stopped by a fault",
         {"did not take the mask \"mask0.bmp\" down at row 1, column 1",
          "The UV source on COM3 acknowledged the shutter close."},
         {}, {}, false, true, {}, "command:19:3", "acknowledged"},
        // The lamp's answers: late, or gone while it still reads.
        {"the lamp acknowledges the opening too late: the run does not start", kListJob, nullptr,
         app::kExitRefused, 1, "not started",
         {"did not acknowledge the shutter opening: \"S1OK\" did not come within 2 s",
          "no acknowledgement was to be had"},
         {}, {}, false, true, {"--late", "S1=2500"}, {}, "not awaited"},
        {"the lamp falls silent mid-run: a fault stop, the close not awaited",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}],
             "grid": {"rows": 3, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 1.5},
             "ports": {"uv": "COM3", "stage": "COM1"}})",
         nullptr,
         app::kExitFaultStop, 1, "stopped by a fault",
         {"stopped answering", "no acknowledgement was to be had"},
         {}, {}, false, true, {"--silent-after-s1", "0.05"}, {}, "not awaited"},
        {"a job that does not open",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 40}]})",
         nullptr, app::kExitRefused, 0, "", {"was not opened:", "list[0].mask"}},
        {"a list without masks",
         R"({"format": "veldra-job", "version": 1, "action": "list", "list": []})", nullptr,
         app::kExitRefused, 0, "", {"has no mask"}},
        {"a design job: its two tiles, the empty one skipped", kDesignJob, nullptr,
         app::kExitCompleted, 1, "completed", {}, {50, 50}, {{0, 0}, {-4.096, 0}}},
        {"a design job without a design",
         R"({"format": "veldra-job", "version": 1, "action": "design"})", nullptr,
         app::kExitRefused, 0, "", {"No design is open"}},
        {"a design job given a dose: each tile up for the dose's time", kDosedDesignJob, nullptr,
         app::kExitCompleted, 1, "completed", {}, {70, 70}, {{0, 0}, {-4.096, 0}}},
        {"a design job given a dose without the lamp's calibration", kDosedDesignJob, nullptr,
         app::kExitRefused, 0, "", {"No irradiance has been measured."}, {}, {}, false, false},
        {"a list job of doses", kDosedListJob, nullptr, app::kExitCompleted, 1, "completed", {},
         {40, 60}, {{0, 0}, {0, -1.5}, {0, -3}}},
        {"a single mask job given a dose", kDosedSingleJob, nullptr, app::kExitCompleted, 1,
         "completed", {}, {75}, {{0, 0}, {-1.5, 0}}},
        // Nobody can answer "Expose anyway?": the run does not start.
        {"a list job of doses with a mask no spot shows",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/mask0.bmp", "dose_mj_cm2": 0.8},
                      {"mask": "masks/mask1.bmp", "dose_mj_cm2": 1.2},
                      {"mask": "masks/mask1.bmp", "dose_mj_cm2": 1.2}],
             "grid": {"rows": 2, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01}})",
         nullptr, app::kExitRefused, 0, "",
         {"1 of the 3 masks will be shown at no spot", "The exposure does not start."}},
        {"a list of times and doses",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/mask0.bmp", "time_ms": 40},
                      {"mask": "masks/mask1.bmp", "dose_mj_cm2": 1.2}]})",
         nullptr, app::kExitRefused, 0, "",
         {"was not opened:", "list: dose_mj_cm2 in row 2 and time_ms in row 1"}},
        {"a dose series job: each spot up for its dose", kDoseSeriesJob, nullptr,
         app::kExitCompleted, 1, "completed", {}, {100, 200}, {{0, 0}, {-1.5, 0}}},
        // Refused once the lamp has answered: the program ends all the same.
        {"a dose series job without the lamp's calibration", kDoseSeriesJob, nullptr,
         app::kExitRefused, 0, "", {"No irradiance has been measured."}, {}, {}, false, false},
        {"a dose series job without a mask",
         R"({"format": "veldra-job", "version": 1, "action": "dose series"})", nullptr,
         app::kExitRefused, 0, "", {"names no dose series mask"}},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::StationOptions options;
        options.lampOptions = c.lampOptions;
        e2e::Station station(options);
        station.makeMasks(2);
        e2e::makeDesign(station, QStringLiteral("design.bmp"), 3072, 768, twoOfThreeTiles);
        const ConfigFolder config(c.calibrated);
        e2e::Environment environment{{QStringLiteral("XDG_CONFIG_HOME"), config.path()}};
        if (!c.boardHangs.isEmpty()) {
            environment.insert(QStringLiteral("WLP_SIM_HANG"), QString::fromLatin1(c.boardHangs));
        }
        if (c.failMovesAfter != nullptr) {
            environment.insert(QStringLiteral("TANGO_SIM_FAIL_MOVES_AFTER"),
                               QString::fromLatin1(c.failMovesAfter));
        }
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, c.job);
        const e2e::ProgramRun run = e2e::runVeldra(station, {"--run", jobPath}, environment);
        EXPECT_PRED2(e2e::endedAsExpected, run.status, c.status) << run.err.toStdString();
        for (const QString &text : c.errHas) {
            EXPECT_TRUE(run.err.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.err.toStdString();
        }
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), c.lampOpenings)
            << station.uvCommands().join(' ').toStdString();
        const QString folder = e2e::onlyRunFolder(station);
        if (c.outcome.isEmpty()) {
            EXPECT_TRUE(folder.isEmpty()) << "a refused run leaves no record";
            // One list of calls: two reads of the journal are two lists.
            const QVector<e2e::StageCall> calls = station.stageCalls();
            EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const e2e::StageCall &s) {
                return s.call == QLatin1String("LSX_MoveRel");
            }));
            continue;
        }
        if (!c.timesByMaskMs.isEmpty()) {
            const QVector<e2e::Exposure> exposures = station.exposures();
            e2e::expectOnTimes(exposures, c.timesByMaskMs);
            EXPECT_EQ(e2e::positions(exposures), c.exposedAt);
            e2e::expectShutterAroundTheMasks(station);
            if (!c.returnFailed) {
                e2e::expectLastMoveBackToOrigin(station);
            } else {
                // The way back was asked and the stage stayed at the last spot.
                const QVector<e2e::StageCall> calls = station.stageCalls();
                const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const e2e::StageCall &s) {
                    return s.call.startsWith(QLatin1String("LSX_Move"));
                });
                ASSERT_NE(last, calls.rend());
                EXPECT_EQ(last->call, QStringLiteral("LSX_MoveAbs"));
                EXPECT_EQ(QPointF(last->x, last->y), c.exposedAt.last());
            }
        }
        ASSERT_FALSE(folder.isEmpty());
        const QJsonObject record =
            QJsonDocument::fromJson(e2e::readFile(folder + QStringLiteral("/run.json"))).object();
        EXPECT_EQ(record.value("outcome").toString(), c.outcome);
        const QJsonObject jobNamed = record.value("job").toObject();
        EXPECT_EQ(jobNamed.value("file").toString(), jobPath);
        EXPECT_EQ(jobNamed.value("sha256").toString(), job::sha256Hex(c.job));
        if (c.status == app::kExitFaultStop && (c.returnFailed || c.outcome != QLatin1String("completed"))) {
            // The box's text, said on standard error as the record holds it.
            const QString boxText =
                c.returnFailed
                    ? record.value("return_failed").toObject().value("text").toString()
                    : record.value("fault").toObject().value("text").toString();
            ASSERT_FALSE(boxText.isEmpty());
            EXPECT_TRUE(run.err.contains(boxText)) << run.err.toStdString();
        }
        EXPECT_EQ(record.value("return_failed").isNull(), !c.returnFailed);
        if (!c.shutterClose.isEmpty()) {
            EXPECT_EQ(record.value("shutter_close").toString(), c.shutterClose);
        }
        if (c.outcome == QLatin1String("not started")) {
            // One outcome everywhere: refused, no exposure, the box's text said.
            EXPECT_TRUE(run.err.contains(record.value("fault").toObject().value("text").toString()));
            EXPECT_TRUE(station.exposures().isEmpty());
            continue;
        }
        EXPECT_EQ(record.contains("fault"), c.outcome == QLatin1String("stopped by a fault"));
        // A dose series names what its cells were made of and how.
        EXPECT_EQ(record.contains("dose_series"),
                  record.value("action").toString() == QLatin1String("dose series"));
        if (record.contains("dose_series")) {
            const QJsonObject series = record.value("dose_series").toObject();
            EXPECT_EQ(series.value("mask").toString(), station.path() + "/masks/mask0.bmp");
            EXPECT_EQ(series.value("first_dose_mj_cm2").toDouble(), 2.0);
            EXPECT_EQ(series.value("step").toDouble(), 2.0);
            EXPECT_EQ(series.value("step_kind").toString(), QStringLiteral("add"));
            EXPECT_EQ(series.value("along").toString(), QStringLiteral("columns"));
            EXPECT_TRUE(series.value("label").toBool());
            EXPECT_EQ(series.value("corner").toString(), QStringLiteral("bottom right"));
            EXPECT_EQ(series.value("label_height_mirrors").toInt(), 20);
        }
        // Every exposure of a run that went to its end lay within the default
        // tolerance, and its row says so.
        if (c.status == app::kExitCompleted) {
            EXPECT_EQ(record.value("timing").toObject().value("outside").toInt(-1), 0);
            EXPECT_TRUE(record.value("timing").toObject().value("worst").isNull());
        }
        // Each exposure names the bytes of the frame the board got.
        const QJsonArray masks = record.value("settings").toObject().value("masks").toArray();
        const QStringList rows =
            QString::fromUtf8(e2e::readFile(folder + QStringLiteral("/exposures.csv")))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 2);
        EXPECT_TRUE(rows.first().contains(QStringLiteral(",tile,frame_sha256,")));
        if (!c.boardHangs.isEmpty()) {
            // The mask whose black frame never came has its row, with the time
            // it was under light until the shutter closed; the board's journal
            // has no exposure for it (no black frame).
            ASSERT_EQ(rows.size(), 2);
            const double upMs = rows[1].split(QLatin1Char(',')).value(7).toDouble();
            EXPECT_GE(upMs, 40.0) << rows[1].toStdString();
            EXPECT_LT(upMs, 40.0 + 100.0) << rows[1].toStdString();
            continue;
        }
        EXPECT_EQ(rows.size() - 1, station.exposures().size());
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList fields = rows[i].split(QLatin1Char(','));
            const int mask = station.exposures()[i - 1].mask;
            ASSERT_GE(mask, 0);
            ASSERT_LT(mask, masks.size());
            const QString downloaded = masks[mask].toObject().value("downloaded").toString();
            EXPECT_EQ(fields.value(10), job::sha256Hex(e2e::readFile(downloaded)))
                << rows[i].toStdString();
        }
    }
}

// A key version 1 does not know is a typo that would change the exposure
// unseen ("grid.colums" would run one column of two): neither "--run" nor
// "--plan" goes on (status 2), nothing is exposed, and standard error names
// the key's path and the known key nearest to it. Kept keys under
// "extensions" do not stop the run.
TEST(JobRuns, AJobWithAKeyVersionOneDoesNotKnowIsNeitherRunNorPlanned)
{
    struct Case
    {
        const char *name;
        QByteArray job;
        const char *errHas; // nullptr: the job runs
    };
    const Case cases[] = {
        {"a typo at the top level",
         QByteArray(kTwoSpotJob).replace("\"grid\":", "\"gird\":"),
         "gird: not a key of a job; did you mean grid?"},
        {"a typo in the grid",
         QByteArray(kTwoSpotJob).replace("\"columns\": 1", "\"colums\": 2"),
         "grid.colums: not a key of grid; did you mean columns?"},
        {"a typo in a list's row",
         QByteArray(kTwoSpotJob).replace("\"time_ms\": 60", "\"time\": 60"),
         "list[1].time (row 2): not a key of a list row; did you mean time_ms?"},
        {"kept under extensions",
         QByteArray(kTwoSpotJob).replace("\"ports\":",
                                         "\"extensions\": {\"grid\": {\"colums\": 2}}, \"ports\":"),
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, c.job);
        for (const char *mode : {"--plan", "--run"}) {
            SCOPED_TRACE(mode);
            const e2e::ProgramRun run = e2e::runVeldra(station, {mode, jobPath});
            if (c.errHas == nullptr) {
                EXPECT_PRED2(e2e::endedAsExpected, run.status, app::kExitCompleted)
                    << run.err.toStdString();
                continue;
            }
            EXPECT_EQ(run.status, app::kExitRefused) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("was not opened:")))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.errHas))) << run.err.toStdString();
            if (QLatin1String(mode) == QLatin1String("--plan")) {
                EXPECT_TRUE(run.out.isEmpty()) << "no plan: " << run.out.toStdString();
            }
        }
        if (c.errHas != nullptr) {
            EXPECT_TRUE(station.exposures().isEmpty());
            EXPECT_FALSE(station.uvCommands().contains(QStringLiteral("S1")));
            EXPECT_TRUE(e2e::onlyRunFolder(station).isEmpty()) << "no record";
        } else {
            EXPECT_EQ(station.exposures().size(), 2) << "one mask at each of the two spots";
        }
    }
}

// Every exposure's measured time is held against the job's tolerance: with
// none allowed, a run that goes to its end has exposures outside it (the
// program times them in microseconds; none comes down on the microsecond of
// its time), and "--run" ends with a status of its own, standard error naming
// how many and the worst, as run.json and exposures.csv hold them. The same
// run with the default tolerance ends completed (the first case of the table
// above).
TEST(JobRuns, ARunWithTimingOutsideItsToleranceEndsWithItsOwnStatus)
{
    e2e::Station station;
    station.makeMasks(2);
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    e2e::writeFile(jobPath, QByteArray(kListJob).replace(
                                "\"ports\":",
                                "\"timing\": {\"tolerance_percent\": 0, \"tolerance_ms\": 0}, "
                                "\"ports\":"));
    const e2e::ProgramRun run = e2e::runVeldra(station, {"--run", jobPath});
    EXPECT_EQ(run.status, app::kExitTimingOutside) << run.err.toStdString();
    const QString folder = e2e::onlyRunFolder(station);
    ASSERT_FALSE(folder.isEmpty());
    const QJsonObject record =
        QJsonDocument::fromJson(e2e::readFile(folder + QStringLiteral("/run.json"))).object();
    EXPECT_EQ(record.value("outcome").toString(), QStringLiteral("completed"));
    const QJsonObject timing = record.value("timing").toObject();
    EXPECT_EQ(timing.value("tolerance_percent").toDouble(-1), 0.0);
    EXPECT_EQ(timing.value("tolerance_ms").toDouble(-1), 0.0);
    EXPECT_EQ(timing.value("timed").toInt(), 3);
    const int outside = timing.value("outside").toInt();
    EXPECT_GE(outside, 1);
    // The rows flagged are the rows whose measured time is not the time asked.
    const QStringList rows =
        QString::fromUtf8(e2e::readFile(folder + QStringLiteral("/exposures.csv")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(",batch,timing")));
    int flagged = 0;
    double worstOff = -1;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(QLatin1Char(','));
        const double off = std::abs(fields.value(7).toDouble() - fields.value(6).toDouble());
        EXPECT_EQ(fields.last(),
                  off > 0.0005 ? QStringLiteral("outside") : QStringLiteral("within"))
            << rows[i].toStdString();
        flagged += fields.last() == QLatin1String("outside") ? 1 : 0;
        worstOff = std::max(worstOff, off);
    }
    EXPECT_EQ(flagged, outside);
    const QJsonObject worst = timing.value("worst").toObject();
    EXPECT_NEAR(std::abs(worst.value("up_ms").toDouble() - worst.value("time_ms").toDouble()),
                worstOff, 0.0011);
    EXPECT_TRUE(run.err.contains(QStringLiteral("%1 %2 of 3 ran outside the timing tolerance (0 % "
                                                "of the time asked, at least 0 ms). The worst: ")
                                     .arg(outside)
                                     .arg(outside == 1 ? "exposure" : "exposures")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("ms measured, at row %1, column 1 (exposure %2).")
                                     .arg(worst.value("row").toInt())
                                     .arg(worst.value("number").toInt())))
        << run.err.toStdString();
}

// A board that does not open exposes nothing: "--run" refuses the run before
// anything of it happens, with the board's text on standard error and no box
// waiting for nobody. A preview needs no board and goes on.
TEST(JobRuns, ARunOnABoardThatDoesNotOpenIsRefused)
{
    struct Case
    {
        const char *name;
        const char *variable;
        const char *value;
    };
    const Case cases[] = {
        {"the board's open fails", "WLP_SIM_FAIL", "export:1"},
        {"a board setting it cannot use", "WLP_SIM_MEMORY_MB", "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, kListJob);
        const e2e::Environment environment{
            {QString::fromLatin1(c.variable), QString::fromLatin1(c.value)}};
        const e2e::ProgramRun run =
            e2e::runVeldra(station, {"--run", jobPath}, environment, 30000);
        EXPECT_TRUE(run.ended) << "no box waited for an answer";
        EXPECT_EQ(run.status, app::kExitRefused) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("OpenDev FAIL"))) << run.err.toStdString();
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
        EXPECT_EQ(e2e::masksShown(station), 0);
        EXPECT_TRUE(e2e::onlyRunFolder(station).isEmpty()) << "no exposure recorded";
        const QVector<e2e::StageCall> calls = station.stageCalls();
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const e2e::StageCall &call) {
            return call.call.startsWith(QLatin1String("LSX_Move"));
        })) << "no rehearsal walked the grid";

        const QByteArray preview = QByteArray(kTwoSpotJob).replace("\"action\": \"list\"", "\"action\": \"preview\"");
        e2e::writeFile(jobPath, preview);
        const e2e::ProgramRun walked = e2e::runVeldra(station, {"--run", jobPath}, environment, 30000);
        EXPECT_PRED2(e2e::endedAsExpected, walked.status, app::kExitCompleted) << walked.err.toStdString();
    }
}

// "--plan" prints what "--run" does: for the same design job on the same
// station, with and without the station's field calibration, the board shows
// each tile at the stage position the plan names for it, in the plan's order,
// and the stage stands at no other spot. The calibration moves the tiles off
// the nominal grid, in the plan and on the stage alike.
TEST(JobRuns, ThePlanPrintedIsTheRunMade)
{
    // 3 × 2 fields, the middle column empty: the walk goes along row 1 and
    // back along row 2, skipping the empty tiles.
    const QByteArray designJob = R"({"format": "veldra-job", "version": 1, "action": "design",
        "design": {"file": "design.bmp", "pitch_x_um": 2, "overlap_mirrors": 0, "time_ms": 20,
                   "seam": "straight", "field": "1024x768"},
        "grid": {"rows": 1, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
        "ports": {"uv": "COM3", "stage": "COM1"}})";
    const struct
    {
        const char *name;
        QByteArray calibration; // field_calibration.json, or none
    } cases[] = {
        {"without a field calibration", {}},
        {"with the field turned and scaled",
         R"({"format": "veldra-field-calibration", "version": 1, "rotation_mrad": 5,
             "scale_x_ppm": 400, "scale_y_ppm": -300, "measured": "2026-12-01"})"},
    };
    const QRegularExpression spotLine(
        QStringLiteral("^\\d+\\. row (\\d+), column (\\d+) at X (\\S+) mm, Y (\\S+) mm:$"),
        QRegularExpression::MultilineOption);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        e2e::makeDesign(station, QStringLiteral("design.bmp"), 3072, 1400, twoOfThreeTiles);
        const ConfigFolder config(true);
        if (!c.calibration.isEmpty()) {
            e2e::writeFile(config.path() + QStringLiteral("/veldra/field_calibration.json"),
                           c.calibration);
        }
        const e2e::Environment environment{{QStringLiteral("XDG_CONFIG_HOME"), config.path()}};
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, designJob);

        const e2e::ProgramRun planned = e2e::runVeldra(station, {"--plan", jobPath}, environment);
        ASSERT_EQ(planned.status, app::kExitCompleted) << planned.err.toStdString();
        QVector<QPointF> planSpots;
        QVector<QPoint> planCells;
        for (auto m = spotLine.globalMatch(planned.out); m.hasNext();) {
            const QRegularExpressionMatch line = m.next();
            planCells << QPoint(line.captured(2).toInt(), line.captured(1).toInt());
            planSpots << QPointF(line.captured(3).toDouble(), line.captured(4).toDouble());
        }
        ASSERT_EQ(planCells, (QVector<QPoint>{{1, 1}, {3, 1}, {3, 2}, {1, 2}}))
            << planned.out.toStdString();
        EXPECT_TRUE(station.exposures().isEmpty()) << "the plan exposes nothing";
        // The calibration moves the tiles off whole steps of 1024 × 768
        // mirrors of 2 µm.
        const bool nominal = std::abs(planSpots[2].x() - -4.096) < 1e-9 &&
                             std::abs(planSpots[2].y() - 1.536) < 1e-9;
        EXPECT_EQ(nominal, c.calibration.isEmpty()) << planned.out.toStdString();

        const e2e::ProgramRun run = e2e::runVeldra(station, {"--run", jobPath}, environment);
        EXPECT_PRED2(e2e::endedAsExpected, run.status, app::kExitCompleted) << run.err.toStdString();
        const QVector<e2e::Exposure> exposures = station.exposures();
        ASSERT_EQ(exposures.size(), planSpots.size());
        // The stage's spots: the origin, then where each move stopped.
        const QVector<QPointF> stood = station.spots();
        ASSERT_GE(stood.size(), planSpots.size());
        for (int i = 0; i < planSpots.size(); ++i) {
            EXPECT_EQ(exposures[i].mask, i) << "spot " << i + 1;
            // The plan says a position to the stage's step of 0.1 µm.
            EXPECT_NEAR(exposures[i].x, planSpots[i].x(), 0.6e-4) << "spot " << i + 1;
            EXPECT_NEAR(exposures[i].y, planSpots[i].y(), 0.6e-4) << "spot " << i + 1;
            EXPECT_NEAR(stood[i].x(), planSpots[i].x(), 0.6e-4) << "spot " << i + 1;
            EXPECT_NEAR(stood[i].y(), planSpots[i].y(), 0.6e-4) << "spot " << i + 1;
        }
        // After the last spot, nothing but the way back.
        for (int i = planSpots.size(); i < stood.size(); ++i) {
            EXPECT_NEAR(stood[i].x(), 0, 0.6e-4);
            EXPECT_NEAR(stood[i].y(), 0, 0.6e-4);
        }
    }
}

} // namespace

namespace {

// "--plan" of a gray design takes the response curve the window has chosen
// (kept in the program's configuration folder): it names the file with the
// hash of its bytes, or says there is none; a chosen curve that no longer
// reads refuses the plan rather than planning without it.
TEST(JobRuns, PlanOfAGrayDesignTakesTheChosenResponseCurve)
{
    e2e::Station station;
    QImage gray(1024, 768, QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y) {
        std::memset(gray.scanLine(y), y * 255 / (gray.height() - 1), std::size_t(gray.width()));
    }
    ASSERT_TRUE(gray.save(station.path() + QStringLiteral("/gray.png")));
    const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
    e2e::writeFile(jobPath, R"({"format": "veldra-job", "version": 1, "action": "design",
        "design": {"file": "gray.png", "pitch_x_um": 2, "overlap_mirrors": 0, "time_ms": 40,
                   "seam": "straight", "field": "1024x768", "gray_levels": 4},
        "grid": {"rows": 1, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
        "ports": {"uv": "COM3", "stage": "COM1"}})");
    const QString curvePath = station.path() + QStringLiteral("/resist.csv");
    const QByteArray curve = "# gray,relative dose\n0,0\n128,0.2\n255,1\n";
    e2e::writeFile(curvePath, curve);
    const QByteArray falling = "0,0\n128,0.6\n255,0.4\n";

    const struct
    {
        const char *name;
        bool chosen;
        QByteArray file; // the curve file's bytes when the plan is made
        int status;
        QString said; // in the plan's output, or its error when refused
    } cases[] = {
        {"no curve chosen", false, curve, app::kExitCompleted,
         QStringLiteral("Response curve: none")},
        {"a curve chosen", true, curve, app::kExitCompleted,
         QStringLiteral("Response curve: %1 (SHA-256 %2)")
             .arg(QDir::toNativeSeparators(curvePath),
                  QString::fromLatin1(
                      QCryptographicHash::hash(curve, QCryptographicHash::Sha256).toHex()))},
        {"the chosen curve falls since", true, falling, app::kExitRefused,
         QStringLiteral("The response curve cannot be used:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        e2e::writeFile(curvePath, curve);
        if (c.chosen) {
            const QString folder = config.filePath(QStringLiteral("veldra"));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(design::saveChosenCurve(folder, curvePath, QDate(2026, 12, 1)), QString());
        }
        e2e::writeFile(curvePath, c.file);
        const e2e::Environment environment{{QStringLiteral("XDG_CONFIG_HOME"), config.path()}};
        const e2e::ProgramRun planned = e2e::runVeldra(station, {"--plan", jobPath}, environment);
        EXPECT_EQ(planned.status, c.status) << planned.err.toStdString();
        const QString said = c.status == app::kExitCompleted ? planned.out : planned.err;
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
    }
}

} // namespace
