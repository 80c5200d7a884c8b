// The plan a job stands for: the run engine's own builders fed with the job's
// settings; the same plan after the job is saved and opened again.
#include "design/design_file.h"
#include "design/design_run.h"
#include "design/stitch_test.h"
#include "dose/dose_series_plan.h"
#include "job/job_file.h"
#include "job/job_plan.h"
#include "tests/job/job_fixture.h"
#ifdef VELDRA_TEST_LAYOUTS
#include "layout/layout_design.h"
#include "tests/layout/dxf_text.h"
#include "tests/layout/layout_fixtures.h"

#include <QFile>
#endif

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace {

using jobtest::JobFolder;

// Everything a plan says, as text, so two plans compare in one assertion and a
// difference shows where it is.
std::string describe(const run::ExposurePlan &p)
{
    std::ostringstream s;
    s << int(p.action) << " grid " << p.grid.rows << 'x' << p.grid.columns << ' ' << p.grid.stepXmm
      << ',' << p.grid.stepYmm << " wait " << p.waitMs << " oneSpot " << p.oneSpot << "\nframes:";
    for (const run::PlanFrame &f : p.frames) {
        s << ' ' << f.file.toStdString() << '#' << f.listRow;
    }
    for (const run::PlanSpot &spot : p.spots) {
        s << "\n"
          << spot.row << ',' << spot.column << " at " << spot.xMm << ',' << spot.yMm << " move "
          << spot.moveXmm << ',' << spot.moveYmm << ':';
        for (const run::PlanExposure &e : spot.exposures) {
            s << ' ' << e.frame << '/' << e.timeMs << "ms/" << e.doseMjCm2 << "mJ";
        }
    }
    return s.str();
}

// Saved and opened again, every action that has a plan gives the same plan.
TEST(JobPlan, ASavedJobOpensToTheSamePlan)
{
    JobFolder folder;
    for (const job::Action action :
         {job::Action::List, job::Action::Single, job::Action::Preview}) {
        for (const bool byDose : {false, true}) {
            SCOPED_TRACE(job::actionText(action).toStdString() + (byDose ? ", by dose" : ""));
            const job::Job saved = jobtest::fullJob(folder, action, byDose);
            ASSERT_TRUE(job::writeJobFile(saved, folder.jobPath()).ok);
            const job::ReadResult read = job::readJobFile(folder.jobPath());
            ASSERT_TRUE(read.ok);
            for (const std::optional<double> irradiance :
                 {std::optional<double>(), std::optional<double>(20.0)}) {
                const job::JobPlan before = job::planOfJob(saved, irradiance);
                const job::JobPlan after = job::planOfJob(read.job, irradiance);
                ASSERT_TRUE(before.ok) << before.why.toStdString();
                ASSERT_TRUE(after.ok);
                EXPECT_EQ(describe(after.plan), describe(before.plan));
            }
        }
    }
}

// Each setting that shapes a plan changes it: the job's plan is built from
// the job, not from defaults.
TEST(JobPlan, EverySettingOfTheWalkShapesThePlan)
{
    JobFolder folder;
    const job::Job base = jobtest::fullJob(folder, job::Action::List, false);
    const std::string basePlan = describe(job::planOfJob(base).plan);
    for (const jobtest::FieldChange &c : jobtest::everyFieldChange(folder)) {
        const std::string key = c.key;
        const bool shapesListPlan =
            key == "action" || key.rfind("list", 0) == 0 || key.rfind("grid.", 0) == 0;
        if (!shapesListPlan) {
            continue;
        }
        SCOPED_TRACE(key);
        job::Job changed = base;
        c.change(changed);
        const job::JobPlan plan = job::planOfJob(changed);
        if (changed.list.isEmpty()) {
            EXPECT_FALSE(plan.ok);
            continue;
        }
        ASSERT_TRUE(plan.ok);
        EXPECT_NE(describe(plan.plan), basePlan);
    }
}

TEST(JobPlan, ListAndSingleFollowTheirBuilders)
{
    JobFolder folder;
    const job::Job j = jobtest::fullJob(folder, job::Action::List, false);
    const run::GridInputs grid{3, 4, 0.25, 2.125, 300};
    const run::ExposurePlan list = run::listPlan(
        {folder.file("masks/a.bmp"), folder.outsideMask(), folder.file("masks/b.bmp")},
        {120, 7, 2500}, grid, true);
    EXPECT_EQ(describe(job::planOfJob(j).plan), describe(list));

    job::Job single = j;
    single.action = job::Action::Single;
    EXPECT_EQ(describe(job::planOfJob(single).plan),
              describe(run::singlePlan(folder.file("c.bmp"), 750, grid)));

    job::Job preview = j;
    preview.action = job::Action::Preview;
    EXPECT_EQ(describe(job::planOfJob(preview).plan), describe(run::previewPlan(grid)));
}

// Doses stay beside their exposures; the lamp's irradiance gives their times.
TEST(JobPlan, DosesAreCarriedAndTimedByTheIrradiance)
{
    JobFolder folder;
    job::Job j = jobtest::fullJob(folder, job::Action::List, true);
    j.list[1].exposure = {false, 7, 0}; // a plan takes a list of doses and times
    j.listOnOneSpot = true;
    j.grid.rows = j.grid.columns = 1;
    const job::JobPlan unknown = job::planOfJob(j);
    ASSERT_TRUE(unknown.ok);
    const auto &without = unknown.plan.spots.at(0).exposures;
    ASSERT_EQ(without.size(), 3u);
    EXPECT_EQ(without[0].doseMjCm2, 35.5);
    EXPECT_EQ(without[0].timeMs, 0);
    EXPECT_EQ(without[1].doseMjCm2, 0); // typed in milliseconds
    EXPECT_EQ(without[1].timeMs, 7);
    EXPECT_EQ(without[2].doseMjCm2, 0.25);

    const job::JobPlan timed = job::planOfJob(j, 20.0);
    const auto &with = timed.plan.spots.at(0).exposures;
    EXPECT_EQ(with[0].timeMs, 1775); // 35.5 mJ/cm² at 20 mW/cm²
    EXPECT_EQ(with[1].timeMs, 7);
    EXPECT_EQ(with[2].timeMs, 13); // 12.5 ms rounds up
    EXPECT_EQ(with[0].doseMjCm2, 35.5);
}

struct DoseCase
{
    double doseMjCm2;
    double irradianceMwCm2;
    int timeMs;
};

TEST(JobPlan, DoseTimesRoundToWholeMillisecondsOfAtLeastOne)
{
    const DoseCase cases[] = {
        {50, 20, 2500}, {1, 3, 333},    {2, 3, 667},        {0.0004, 1, 1},
        {0.0006, 1, 1}, {0.0015, 1, 2}, {100, 0.5, 200000},
    };
    for (const DoseCase &c : cases) {
        EXPECT_EQ(job::timeMsForDose(c.doseMjCm2, c.irradianceMwCm2), c.timeMs)
            << c.doseMjCm2 << " mJ/cm² at " << c.irradianceMwCm2 << " mW/cm²";
    }
}

TEST(JobPlan, TheWaitRoundsToTheNearestMillisecond)
{
    const std::pair<double, int> cases[] = {
        {0.29, 290}, {0.5, 500}, {0.0004, 0}, {0.0006, 1}, {12.3456, 12346}};
    for (const auto &[seconds, ms] : cases) {
        job::Grid g;
        g.waitS = seconds;
        EXPECT_EQ(job::gridInputs(g).waitMs, ms) << seconds;
    }
}

TEST(JobPlan, NoPlanIsMadeUpForWhatCannotBePlanned)
{
    JobFolder folder;
    struct Case
    {
        const char *name;
        std::function<void(job::Job &)> change;
    };
    const Case cases[] = {
        {"an empty list", [](job::Job &j) { j.list.clear(); }},
        {"no single mask",
         [](job::Job &j) {
             j.action = job::Action::Single;
             j.single.mask.clear();
         }},
        {"a design that is not a picture", [](job::Job &j) { j.action = job::Action::Design; }},
        {"no design",
         [](job::Job &j) {
             j.action = job::Action::Design;
             j.design.file.clear();
         }},
        {"a dose series of one dose",
         [](job::Job &j) {
             j.action = job::Action::DoseSeries;
             j.doseSeries.stepKind = job::StepKind::Multiply;
             j.doseSeries.step = 1;
         }},
        {"a dose series mask that is not a picture",
         [](job::Job &j) { j.action = job::Action::DoseSeries; }},
        {"no dose series mask",
         [](job::Job &j) {
             j.action = job::Action::DoseSeries;
             j.doseSeries.mask.clear();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, job::Action::List, false);
        c.change(j);
        const job::JobPlan plan = job::planOfJob(j);
        EXPECT_FALSE(plan.ok);
        EXPECT_FALSE(plan.why.isEmpty());
    }
}

// A 1-bit picture, white where `white` says, saved at `path`.
void savePicture(const QString &path, int width, int height,
                 const std::function<bool(int, int)> &white)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, white(x, y) ? 1 : 0);
        }
    }
    ASSERT_TRUE(image.save(path, "BMP"));
}

// A plan's frames named relative to the run's folder they are written into.
run::ExposurePlan framesRelativeTo(run::ExposurePlan plan, const QString &folder)
{
    for (run::PlanFrame &f : plan.frames) {
        f.file = QDir(folder).relativeFilePath(f.file);
    }
    return plan;
}

// The design's plan printed by "--plan" is the plan the Design tab's
// "Action" runs: the same tiles, spots, moves and times.
TEST(JobPlan, ADesignJobPlansWhatTheDesignTabsRunDoes)
{
    JobFolder folder;
    // 3 × 2 fields of 1024 × 768 (2 × 2 of 1920 × 1080); in the small fields'
    // tiling the middle tile of the second row and the last of the first see
    // black alone, whatever the seam.
    savePicture(folder.file("chip.bmp"), 2800, 1300, [](int x, int y) {
        const bool middleBottom = x >= 1000 && x < 2050 && y >= 740;
        const bool lastTop = x >= 2000 && y < 800;
        return !middleBottom && !lastTop && (x * 7 + y * 3) % 11 == 0;
    });
    struct Case
    {
        const char *name;
        std::function<void(job::Design &)> change;
        int tiles;
        int toExpose;
    };
    const Case cases[] = {
        {"straight, no overlap",
         [](job::Design &d) {
             d.seam = job::Seam::Straight;
             d.overlapMirrors = 0;
         },
         6, 4},
        {"interleaved, 16 mirrors", [](job::Design &) {}, 6, 4},
        {"pitch Y as X", [](job::Design &d) { d.pitchYum.reset(); }, 6, 4},
        {"the wide field", [](job::Design &d) { d.field = job::Field::Field1920x1080; }, 4, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
        j.design.file = folder.file("chip.bmp");
        j.design.exposure = {false, 70, 0};
        j.design.field = job::Field::Field1024x768;
        c.change(j.design);
        const job::JobPlan planned = job::planOfJob(j);
        ASSERT_TRUE(planned.ok) << planned.why.toStdString();

        // The tab's own way: the fields' texts, the tiles written into a run's folder.
        design::DesignTexts texts;
        texts.pitchXum = QString::number(j.design.pitchXum);
        texts.pitchYum = j.design.pitchYum ? QString::number(*j.design.pitchYum) : QString();
        texts.overlap = QString::number(j.design.overlapMirrors);
        texts.timeMs = QStringLiteral("70");
        texts.seam = j.design.seam == job::Seam::Interleaved ? design::Seam::Interleaved
                                                             : design::Seam::Straight;
        const bool wide = j.design.field == job::Field::Field1920x1080;
        texts.fieldWidth = wide ? 1920 : 1024;
        texts.fieldHeight = wide ? 1080 : 768;
        QTemporaryDir runFolder;
        const design::PreparedDesign prepared = design::prepareDesign(
            design::loadDesign(j.design.file), texts, runFolder.path(), 300);
        ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
        EXPECT_EQ(describe(planned.plan), describe(framesRelativeTo(prepared.plan, runFolder.path())));
        EXPECT_EQ(prepared.grid.tileCount(), c.tiles);
        EXPECT_EQ(prepared.tiles.toExpose, c.toExpose);
        EXPECT_EQ(planned.plan.exposureCount(), c.toExpose) << "empty tiles are skipped";
        EXPECT_FALSE(planned.notes.isEmpty());
    }
}

// A gray design job's levels come from the response curve given, as the tab's
// run takes them; the printout names the curve, and one that cannot be used
// leaves the job without a plan.
TEST(JobPlan, AGrayDesignJobTakesItsLevelsFromTheResponseCurve)
{
    JobFolder folder;
    QImage picture(4, 2, QImage::Format_Grayscale8);
    // Levels of 5 without a curve 0, 1, 4; with it 0, 2, 4.
    const int gray[8] = {0, 64, 64, 255, 0, 64, 255, 0};
    for (int i = 0; i < 8; ++i) {
        picture.setPixel(i % 4, i / 4, qRgb(gray[i], gray[i], gray[i]));
    }
    ASSERT_TRUE(picture.save(folder.file("heights.png")));
    {
        QFile f(folder.file("resist.csv"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0,0\n64,0.5\n128,0.75\n255,1\n");
    }
    design::ChosenCurve curve;
    curve.file = folder.file("resist.csv");
    const design::ReadCurve read = design::readCurveFile(curve.file);
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    curve.curve = read.curve;

    job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
    j.design.file = folder.file("heights.png");
    j.design.exposure = {false, 100, 0};
    j.design.field = job::Field::Field1024x768;
    j.design.grayLevels = 5;
    const job::JobPlan planned = job::planOfJob(j, std::nullopt, {}, curve);
    ASSERT_TRUE(planned.ok) << planned.why.toStdString();
    EXPECT_TRUE(planned.notes.contains(
        QStringLiteral("Response curve: %1 (SHA-256 %2)")
            .arg(QDir::toNativeSeparators(curve.file), QString::fromLatin1(read.curve.sha256Hex))));
    EXPECT_TRUE(job::planOfJob(j).notes.contains(QStringLiteral("Response curve: none")));

    design::DesignTexts texts;
    texts.pitchXum = QString::number(j.design.pitchXum);
    texts.pitchYum = j.design.pitchYum ? QString::number(*j.design.pitchYum) : QString();
    texts.overlap = QString::number(j.design.overlapMirrors);
    texts.timeMs = QStringLiteral("100");
    texts.grayLevels = QStringLiteral("5");
    texts.seam = j.design.seam == job::Seam::Interleaved ? design::Seam::Interleaved
                                                         : design::Seam::Straight;
    texts.fieldWidth = 1024;
    texts.fieldHeight = 768;
    texts.curve = read.curve;
    QTemporaryDir runFolder;
    const design::PreparedDesign prepared = design::prepareDesign(
        design::loadDesign(j.design.file), texts, runFolder.path(), 300);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    EXPECT_EQ(describe(planned.plan), describe(framesRelativeTo(prepared.plan, runFolder.path())));
    // Gray 64 is level 2 by the curve: half the time, not a quarter.
    EXPECT_NE(describe(planned.plan).find("tiles/r1_c1_w2.bmp"), std::string::npos);
    EXPECT_NE(describe(job::planOfJob(j).plan).find("tiles/r1_c1_w1.bmp"), std::string::npos);
    EXPECT_EQ(describe(job::planOfJob(j).plan).find("tiles/r1_c1_w2.bmp"), std::string::npos);

    curve.error = QStringLiteral("resist.csv cannot be read");
    const job::JobPlan refused = job::planOfJob(j, std::nullopt, {}, curve);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.why.contains(
        QStringLiteral("The response curve cannot be used: resist.csv cannot be read")))
        << refused.why.toStdString();
}

// A stitch test job plans what the "Design" tab's "Stitch test" runs: its own
// four tiles at the job's pitch and field, placed with the field calibration
// given, which the printout names.
TEST(JobPlan, AStitchTestJobPlansTheStitchTestsTilesWithTheCalibration)
{
    JobFolder folder;
    job::Job j = jobtest::fullJob(folder, job::Action::StitchTest, false);
    j.design.file.clear(); // the test needs no design
    j.design.exposure = {false, 40, 0};
    j.design.field = job::Field::Field1920x1080;
    j.design.overlapMirrors = 16; // not the test's
    design::FieldCalibration field;
    field.rotationMrad = -2;
    field.scaleXppm = 300;
    const job::JobPlan planned = job::planOfJob(j, std::nullopt, field);
    ASSERT_TRUE(planned.ok) << planned.why.toStdString();

    design::DesignTexts texts;
    texts.pitchXum = QString::number(j.design.pitchXum);
    texts.pitchYum = j.design.pitchYum ? QString::number(*j.design.pitchYum) : QString();
    texts.timeMs = QStringLiteral("40");
    texts.fieldWidth = 1920;
    texts.fieldHeight = 1080;
    texts.field = field;
    QTemporaryDir runFolder;
    const design::PreparedDesign prepared =
        design::prepareStitchTest(texts, runFolder.path(), 300);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    EXPECT_EQ(describe(planned.plan), describe(framesRelativeTo(prepared.plan, runFolder.path())));
    EXPECT_EQ(planned.plan.exposureCount(), 4);
    EXPECT_TRUE(planned.notes.join('\n').contains(
        QStringLiteral("Field calibration: -2 mrad, X +300 ppm, Y 0 ppm, never measured")));
    // Placed with the calibration: the second tile one turned, scaled step on.
    const double step = (1920 - design::kStitchOverlapMirrors) * j.design.pitchXum / 1000.0;
    EXPECT_NEAR(planned.plan.spots[1].xMm, -step * 1.0003 * std::cos(-0.002), 1e-12);
    EXPECT_NEAR(planned.plan.spots[1].yMm, -step * 1.0003 * std::sin(-0.002), 1e-12);
    EXPECT_EQ(job::planOfJob(j).plan.spots[1].yMm, 0.0); // without one, along the stage's X
}

// Asked by dose, the tiles carry their dose, and their time once the lamp's
// irradiance is known.
TEST(JobPlan, ADesignByDoseCarriesItsDose)
{
    JobFolder folder;
    savePicture(folder.file("chip.bmp"), 1500, 700, [](int x, int y) { return (x + y) % 5 == 0; });
    job::Job j = jobtest::fullJob(folder, job::Action::Design, true);
    j.design.file = folder.file("chip.bmp");
    j.design.exposure = {true, 0, 30};
    for (const std::optional<double> irradiance : {std::optional<double>(), std::optional<double>(20.0)}) {
        SCOPED_TRACE(irradiance ? "with the irradiance" : "without");
        const job::JobPlan planned = job::planOfJob(j, irradiance);
        ASSERT_TRUE(planned.ok) << planned.why.toStdString();
        ASSERT_EQ(planned.plan.exposureCount(), 2);
        for (const run::PlanSpot &spot : planned.plan.spots) {
            for (const run::PlanExposure &e : spot.exposures) {
                EXPECT_EQ(e.doseMjCm2, 30);
                EXPECT_EQ(e.timeMs, irradiance ? 1500 : 0);
            }
        }
    }
}

// The dose series printed by "--plan" is the series the "Dose series" tab's
// "Action" runs: the same spots, doses, frames and (with the irradiance) times.
TEST(JobPlan, ADoseSeriesJobPlansWhatTheDoseSeriesTabsRunDoes)
{
    JobFolder folder;
    // A band along the left edge: labels fit in the right-hand corners.
    savePicture(folder.file("band.bmp"), 1024, 768, [](int x, int) { return x < 48; });
    struct Case
    {
        const char *name;
        std::function<void(job::Job &)> change;
        dose::StepKind kind;
        dose::SeriesOrder along;
        dose::Corner corner;
    };
    const Case cases[] = {
        {"added along columns, no label",
         [](job::Job &j) {
             j.doseSeries.label = false;
             j.doseSeries.stepKind = job::StepKind::Add;
             j.doseSeries.step = 7.5;
             j.doseSeries.along = job::Along::Columns;
         },
         dose::StepKind::Add, dose::SeriesOrder::Columns, dose::Corner::TopRight},
        // Flipped both ways, the band lies at the right of the board's copy.
        {"multiplied along the walk, flipped, labelled top left",
         [](job::Job &j) { j.doseSeries.corner = job::Corner::TopLeft; },
         dose::StepKind::Multiply, dose::SeriesOrder::WalkingOrder, dose::Corner::TopLeft},
        {"along rows, labelled bottom right",
         [](job::Job &j) {
             j.doseSeries.along = job::Along::Rows;
             j.doseSeries.corner = job::Corner::BottomRight;
             j.flips = {false, false, {}};
         },
         dose::StepKind::Multiply, dose::SeriesOrder::Rows, dose::Corner::BottomRight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, job::Action::DoseSeries, false);
        j.doseSeries.mask = folder.file("band.bmp");
        j.grid = {2, 3, 0.5, 0.75, 0.2, {}};
        c.change(j);

        dose::DoseSeriesRequest request;
        request.mask = j.doseSeries.mask;
        request.series = {j.doseSeries.firstDoseMjCm2, j.doseSeries.step, c.kind, c.along};
        request.grid = job::gridInputs(j.grid);
        request.irradianceMwCm2 = 20;
        request.label = j.doseSeries.label;
        request.labelStyle.corner = c.corner;
        request.labelStyle.heightMirrors = j.doseSeries.labelHeightMirrors;
        request.nsFlip = j.flips.ns;
        request.weFlip = j.flips.we;
        QTemporaryDir runFolder;
        request.runFolder = runFolder.path();
        const dose::DoseSeriesPlan reference = dose::doseSeriesPlan(request);
        ASSERT_TRUE(reference.ok()) << reference.error.toStdString();
        run::ExposurePlan expected = reference.plan;
        if (request.label) {
            expected = framesRelativeTo(expected, runFolder.path());
        }

        const job::JobPlan timed = job::planOfJob(j, 20.0);
        ASSERT_TRUE(timed.ok) << timed.why.toStdString();
        EXPECT_EQ(describe(timed.plan), describe(expected));
        // Before the lamp is asked: the same doses, no times yet.
        const job::JobPlan untimed = job::planOfJob(j);
        ASSERT_TRUE(untimed.ok);
        for (run::PlanSpot &spot : expected.spots) {
            for (run::PlanExposure &e : spot.exposures) {
                e.timeMs = 0;
            }
        }
        EXPECT_EQ(describe(untimed.plan), describe(expected));
    }
}

// The series' line names its doses as the spots print them: a product of
// steps to 0.001 mJ/cm² (50 × 1.2⁸ is 214.99084799999991 in binary).
TEST(JobPlan, ADoseSeriesNamesItsDosesWithTheSpotsPrecision)
{
    JobFolder folder;
    savePicture(folder.file("band.bmp"), 1024, 768, [](int x, int) { return x < 48; });
    job::Job j = jobtest::fullJob(folder, job::Action::DoseSeries, false);
    j.doseSeries.mask = folder.file("band.bmp");
    j.doseSeries.label = false;
    j.doseSeries.firstDoseMjCm2 = 50;
    j.doseSeries.step = 1.2;
    j.doseSeries.stepKind = job::StepKind::Multiply;
    j.grid = {3, 3, 0.5, 0.75, 0.2, {}};
    const job::JobPlan plan = job::planOfJob(j);
    ASSERT_TRUE(plan.ok) << plan.why.toStdString();
    const QString notes = plan.notes.join('\n');
    EXPECT_TRUE(notes.contains(QStringLiteral("9 spots from 50 to 214.991 mJ/cm², multiplied by 1.2 ")))
        << notes.toStdString();
}

// A label the run would refuse is refused before: the mask's own pattern lies
// under a label in that corner.
TEST(JobPlan, ADoseSeriesWhoseLabelTheRunWouldRefuseHasNoPlan)
{
    JobFolder folder;
    savePicture(folder.file("band.bmp"), 1024, 768, [](int x, int) { return x < 48; });
    for (const job::Corner corner : {job::Corner::TopLeft, job::Corner::BottomLeft}) {
        SCOPED_TRACE(job::cornerText(corner).toStdString());
        job::Job j = jobtest::fullJob(folder, job::Action::DoseSeries, false);
        j.doseSeries.mask = folder.file("band.bmp");
        j.flips = {false, false, {}};
        j.doseSeries.corner = corner;
        const job::JobPlan plan = job::planOfJob(j);
        EXPECT_FALSE(plan.ok);
        EXPECT_TRUE(plan.why.startsWith(QStringLiteral("row 1, column 1: "))) << plan.why.toStdString();
    }
}

#ifdef VELDRA_TEST_LAYOUTS
// A layout's job plans what the Design tab's run of the same layout, top cell
// and layers does; a choice the layout lacks gives no plan.
TEST(JobPlan, ALayoutDesignJobPlansWhatTheDesignTabsRunDoes)
{
    JobFolder folder;
    const QString gds = folder.file(QStringLiteral("chip.gds"));
    {
        const gdstest::Bytes bytes = layouttest::scatteredLayout();
        QFile out(gds);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    struct Case
    {
        const char *name;
        QString topCell;
        QStringList layers;
        const char *refused; // words of the reason, or null for a plan
        int tiles;           // the extent is the box of the layers chosen
    };
    const Case cases[] = {
        {"the file's own choice", QString(), {}, nullptr, 4},
        {"the top cell named, one layer", QStringLiteral("TOP"), {QStringLiteral("2/0")}, nullptr, 1},
        {"a cell the layout lacks", QStringLiteral("NOPE"), {}, "no top cell \"NOPE\"", 0},
        {"a layer the layout lacks", QString(), {QStringLiteral("9/0")}, "9/0", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
        j.design.file = gds;
        j.design.topCell = c.topCell;
        j.design.layers = c.layers;
        // 1400 × 900 mirrors: 2 × 2 fields.
        j.design.pitchXum = 0.1;
        j.design.pitchYum.reset();
        j.design.overlapMirrors = 4;
        j.design.exposure = {false, 70, 0};
        j.design.field = job::Field::Field1024x768;
        const job::JobPlan planned = job::planOfJob(j);
        if (c.refused != nullptr) {
            EXPECT_FALSE(planned.ok);
            EXPECT_TRUE(planned.why.contains(QString::fromUtf8(c.refused))) << planned.why.toStdString();
            continue;
        }
        ASSERT_TRUE(planned.ok) << planned.why.toStdString();

        layout::LayoutDesign layout;
        QString error;
        ASSERT_TRUE(layout.open(gds, &error)) << error.toStdString();
        ASSERT_TRUE(layout.chooseNamed(c.topCell, c.layers));
        ASSERT_TRUE(layout.prepare(0.1, 0.1).isEmpty());
        design::DesignTexts texts;
        texts.pitchXum = QStringLiteral("0.1");
        texts.overlap = QStringLiteral("4");
        texts.timeMs = QStringLiteral("70");
        texts.seam = j.design.seam == job::Seam::Interleaved ? design::Seam::Interleaved
                                                             : design::Seam::Straight;
        texts.fieldWidth = 1024;
        texts.fieldHeight = 768;
        QTemporaryDir runFolder;
        const design::PreparedDesign prepared =
            design::prepareDesign(*layout.source(), gds, texts, runFolder.path(), 300);
        ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
        EXPECT_EQ(describe(planned.plan), describe(framesRelativeTo(prepared.plan, runFolder.path())));
        EXPECT_EQ(planned.plan.exposureCount(), prepared.tiles.toExpose) << "empty tiles are skipped";
        EXPECT_EQ(prepared.grid.tileCount(), c.tiles) << "the layers chosen";
    }
}
// A DXF drawing that names no unit is read in the job's `design.drawing_unit`
// (micrometres without one); a unit in the drawing's header wins.
TEST(JobPlan, ADrawingWithoutAUnitIsReadInTheJobsUnit)
{
    struct Case
    {
        int insunits; // -1: none in the header
        const char *drawingUnit;
        int tiles; // a square drawn 2 units wide, at 1 µm mirrors, fields of 1024 × 768
        const char *note;
    };
    const Case cases[] = {
        {-1, "", 1, "unit \u00b5m (design.drawing_unit)"},
        {-1, "mm", 6, "unit mm (design.drawing_unit)"},
        {13, "mm", 1, "unit \u00b5m (the drawing's)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.insunits) + " " + c.drawingUnit);
        JobFolder folder;
        const QString dxf = folder.file(QStringLiteral("square.dxf"));
        {
            layouttest::DxfText d(c.insunits);
            d.section("ENTITIES").lwpolyline("0", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}).endSection();
            const std::string text = d.finish();
            QFile out(dxf);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.data(), qint64(text.size()));
        }
        job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
        j.design.file = dxf;
        j.design.drawingUnit = QString::fromLatin1(c.drawingUnit);
        j.design.pitchXum = 1;
        j.design.pitchYum.reset();
        j.design.overlapMirrors = 0;
        j.design.exposure = {false, 10, 0};
        j.design.field = job::Field::Field1024x768;
        const job::JobPlan planned = job::planOfJob(j);
        ASSERT_TRUE(planned.ok) << planned.why.toStdString();
        EXPECT_EQ(planned.plan.exposureCount(), c.tiles);
        EXPECT_TRUE(planned.notes.join('\n').contains(QString::fromUtf8(c.note)))
            << planned.notes.join('\n').toStdString();
    }
}

// A layout job prints the warning of shapes narrower than a mirror among its
// notes, and names a layer above 32767 by its own number.
TEST(JobPlan, ALayoutJobsNotesWarnOfNarrowShapes)
{
    JobFolder folder;
    const QString gds = folder.file(QStringLiteral("wide.gds"));
    {
        gdstest::GdsWriter w(1e-9);
        w.beginCell("TOP");
        w.rect(40000, 0, 0, 100'000, 100'000);
        w.path(65535, 300, {{0, 200'000}, {90'000, 200'000}});
        w.endCell();
        const gdstest::Bytes bytes = w.finish();
        QFile out(gds);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    job::Job j = jobtest::fullJob(folder, job::Action::Design, false);
    j.design.file = gds;
    j.design.topCell.clear();
    j.design.layers = QStringList{QStringLiteral("40000/0"), QStringLiteral("65535/0")};
    j.design.pitchXum = 1;
    j.design.pitchYum.reset();
    j.design.exposure = {false, 70, 0};
    const job::JobPlan planned = job::planOfJob(j);
    ASSERT_TRUE(planned.ok) << planned.why.toStdString();
    const int heading = planned.notes.indexOf(QStringLiteral(
        "Shapes narrower than one mirror (they may vanish or come out as stray mirrors):"));
    ASSERT_GE(heading, 0) << planned.notes.join('\n').toStdString();
    ASSERT_LT(heading + 1, planned.notes.size());
    EXPECT_EQ(planned.notes[heading + 1],
              QStringLiteral("Layer 65535/0: 1 shape narrower than one mirror, at (45, 200) µm"));
    j.design.pitchXum = 0.25; // the line is wider than a mirror now
    EXPECT_FALSE(job::planOfJob(j).notes.join('\n').contains(QStringLiteral("narrower")));
}
#endif

} // namespace
