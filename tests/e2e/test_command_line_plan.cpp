// "veldra --plan" on the virtual station, as a script starts it: the plan on
// standard output, the exit status, and no command to any instrument.
#include "app/command_line.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// One plan case: the job text written to job.veldra-job, the expected exit status, and the
// substrings that stdout must hold, stderr must hold, and stdout must not hold.
struct PlanCase
{
    const char *name;
    QByteArray job;
    int status;
    QStringList outHas;
    QStringList errHas;
    // The default lets most cases leave out the stdout exclusions.
    QStringList outLacks = {};
};

// Fields of 1024 × 768 mirrors (the virtual board's) side by side; the middle
// one is black, so its tile is empty.
bool twoOfThreeTiles(int x, int y)
{
    // Columns 0 to 1023 and 2048 to 3071 hold a 16-mirror checkerboard, and the middle field is
    // all black. So (0, 0) is white, (16, 0) is black, and (1500, 0) is black because it lies in
    // the middle field.
    return (x < 1024 || x >= 2048) && (x / 16 + y / 16) % 2 == 0;
}

// %1 takes the exposure, as either a time or a dose. A 2 µm pitch across a 1024-mirror field gives
// a 2.048 mm step.
const char *const kDesignJob = R"({"format": "veldra-job", "version": 1, "action": "design",
    "design": {"file": "design.bmp", "pitch_x_um": 2, "overlap_mirrors": 0, %1,
               "seam": "straight", "field": "1024x768"},
    "grid": {"rows": 5, "columns": 5, "x_step_mm": 9, "y_step_mm": 9, "wait_s": 0.25}})";

// %1 is the dose step, %2 whether the spots are labelled, and %3 the label's corner.
const char *const kSeriesJob = R"({"format": "veldra-job", "version": 1, "action": "dose series",
    "dose_series": {"mask": "masks/mask0.bmp", "first_dose_mj_cm2": 50, "step": %1,
                    "step_kind": "add", "along": "columns", "label": %2, "corner": "%3",
                    "label_height_mirrors": 40},
    "grid": {"rows": 2, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.5}})";

QByteArray job(const char *pattern, const QStringList &values)
{
    QString text = QString::fromUtf8(pattern);
    for (const QString &v : values) {
        // Each arg call fills the lowest %n still left, so the values land on %1, %2, %3 in order.
        text = text.arg(v);
    }
    return text.toUtf8();
}

TEST(CommandLinePlan, PrintsThePlanAndTouchesNoInstrument)
{
    // The expected numbers follow from the jobs. The list job expects 4 exposures totalling 0.3 s,
    // which is two of 100 ms and two of 50 ms. The design job moves out 4.096 mm and back 4.096
    // mm; 8.192 mm at 10 mm/s takes 0.819 s, and 0.2 s + 2 × 0.25 s + 0.819 s = 1.519 s. Its Y
    // step is 768 × 2 µm = 1.536 mm.
    const PlanCase cases[] = {
        {"a list job",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/mask0.bmp", "time_ms": 100}, {"mask": "masks/mask1.bmp", "time_ms": 50}],
             "grid": {"rows": 2, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.5},
             "ports": {"uv": "COM3", "stage": "COM1"}})",
         app::kExitCompleted,
         {"4. row 2, column 1 at X 0 mm, Y -1.5 mm:\n   ", "masks/mask1.bmp 50 ms\n",
          "Exposures: 4\n", "Exposure time: 0.3 s\n"},
         {}},
        {"a broken job",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 100}], "grid": {"rows": "2"}})",
         app::kExitRefused,
         {},
         {"was not opened:\n", "- list[0].mask (row 1): ", "- grid.rows: "}},
        // The design's tiles make the grid and the steps (2.048 mm = 1024
        // mirrors of 2 µm); the job's grid gives the wait alone.
        {"a design job",
         job(kDesignJob, {R"("time_ms": 100)"}),
         app::kExitCompleted,
         {"3 × 1 tiles, 2 to expose; steps 2.048 mm × 1.536 mm; 1 empty tile skipped",
          "Plan: design, 1 × 3 spots, steps X 2.048 mm, Y 1.536 mm, wait 0.25 s",
          "1. row 1, column 1 at X 0 mm, Y 0 mm:\n   tiles/r1_c1.bmp 100 ms\n",
          "2. row 1, column 3 at X -4.096 mm, Y 0 mm:\n   tiles/r1_c3.bmp 100 ms\n",
          "Exposures: 2\n", "Exposure time: 0.2 s\n",
          "Estimated run time: 1.519 s (exposures 0.2 s, waits 0.5 s, moves 8.192 mm at 10 mm/s: "
          "0.819 s)"},
         {},
         {"column 2 at"}},
        {"a design job by dose",
         job(kDesignJob, {R"("dose_mj_cm2": 30)"}),
         app::kExitCompleted,
         {"tiles/r1_c3.bmp 30 mJ/cm² (time unknown)\n",
          "Exposure time: 0 s, and 2 exposures by dose whose time the lamp's irradiance gives"},
         {}},
        {"a design with nothing to expose",
         R"({"format": "veldra-job", "version": 1, "action": "design",
             "design": {"file": "black.bmp", "pitch_x_um": 2, "time_ms": 100, "field": "1024x768"}})",
         app::kExitRefused,
         {},
         {"has no plan: The design", "has nothing to expose"}},
        // Along columns: column 1 gets 50 and 60, column 2 70 and 80; the walk
        // goes along row 1, then back along row 2.
        {"a dose series job",
         job(kSeriesJob, {"10", "false", "bottom right"}),
         app::kExitCompleted,
         {"Dose series of ", "mask0.bmp: 4 spots from 50 to 80 mJ/cm², step 10 from spot to spot "
                             "along columns\n",
          "1. row 1, column 1 at X 0 mm, Y 0 mm:\n   ",
          "mask0.bmp 50 mJ/cm² (time unknown)\n2. row 1, column 2 at X -1.5 mm, "
          "Y 0 mm:\n   ",
          "mask0.bmp 70 mJ/cm² (time unknown)\n3. row 2, column 2 at X -1.5 mm, "
          "Y -1.5 mm:\n   ",
          "mask0.bmp 80 mJ/cm² (time unknown)\n4. row 2, column 1 at X 0 mm, "
          "Y -1.5 mm:\n   ",
          "mask0.bmp 60 mJ/cm² (time unknown)\n",
          "Exposure time: 0 s, and 4 exposures by dose whose time the lamp's irradiance gives"},
         {},
         {"labelled", "dose_r"}},
        {"a labelled dose series job",
         job(kSeriesJob, {"10", "true", "bottom right"}),
         app::kExitCompleted,
         {"Each spot's mask has its dose written in (bottom right, 40 mirrors high)",
          "   dose_r1_c2.bmp 70 mJ/cm² (time unknown)\n",
          "   dose_r2_c1.bmp 60 mJ/cm² (time unknown)\n"},
         {}},
        // The mask's band lies at its left edge, under a label in that corner.
        {"a label on the mask's pattern",
         job(kSeriesJob, {"10", "true", "bottom left"}),
         app::kExitRefused,
         {},
         {"has no plan: row 1, column 1: "}},
        {"a dose series of one dose",
         job(kSeriesJob, {"0", "false", "bottom right"}),
         app::kExitRefused,
         {},
         {"has no plan: The step leaves every spot at the same dose.\n"}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh station for each case means its journals start empty, so the checks at the end
        // see only this case's process.
        e2e::Station station;
        // mask0 and mask1 are what the list and series jobs name; masks/none.bmp is never made,
        // for the broken job.
        station.makeMasks(2);
        // 3072 × 768 is three board fields side by side, and black.bmp has no white mirror at all.
        e2e::makeDesign(station, QStringLiteral("design.bmp"), 3072, 768, twoOfThreeTiles);
        e2e::makeDesign(station, QStringLiteral("black.bmp"), 2000, 900,
                        [](int, int) { return false; });
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        e2e::writeFile(jobPath, c.job);
        const e2e::ProgramRun run = e2e::runVeldra(station, {"--plan", jobPath}, {}, 60000);
        // On a wrong status, stderr is printed so the refusal's reason shows.
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        for (const QString &text : c.outHas) {
            EXPECT_TRUE(run.out.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.out.toStdString();
        }
        for (const QString &text : c.outLacks) {
            EXPECT_FALSE(run.out.contains(text)) << text.toStdString() << " in:\n"
                                                 << run.out.toStdString();
        }
        for (const QString &text : c.errHas) {
            EXPECT_TRUE(run.err.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.err.toStdString();
        }
        // A case that expects nothing on stdout, as every refused case here does, also requires
        // stdout to be empty.
        if (c.outHas.isEmpty()) {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        }
        // None of the three journals got an entry: planning alone must not reach the lamp, the
        // board or the stage.
        EXPECT_TRUE(station.uvCommands().isEmpty()) << station.uvCommands().join(' ').toStdString();
        EXPECT_TRUE(station.boardEvents().isEmpty());
        EXPECT_TRUE(station.stageCalls().isEmpty());
    }
}

// The journals above would show a program that reached the instruments: the
// program started with its window takes the lamp at once.
TEST(CommandLinePlan, TheJournalsShowAProgramThatStarts)
{
    e2e::Station station;
    QProcess program;
    // The program runs in the station's directory, where its ports links and lamp are. QProcess
    // passes on this process's environment, including the journal and simulation variables the
    // station set.
    program.setWorkingDirectory(station.path());
    program.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra"),
                  QStringList());
    ASSERT_TRUE(program.waitForStarted());
    // CNT1 reaching the lamp, and any board event, show that the program went to the instruments
    // as soon as it started.
    EXPECT_TRUE(station.waitUvCommands(QStringLiteral("CNT1"), 1, 30000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !station.boardEvents().isEmpty(); }, 30000));
    // terminate asks the program to end rather than killing it, and waitForFinished then allows it
    // up to 30 s.
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
}

} // namespace
