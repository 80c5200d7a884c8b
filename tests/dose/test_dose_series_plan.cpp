// The dose series as an exposure plan: its frames (labelled masks written into
// the run's folder, or the one mask), each spot's time from its dose, the
// labels read back off the masks as the board will show them, and the series
// that are refused before anything is written.
#include "dose/dose_series_plan.h"

#include "dose/dose_label.h"
#include "dose/mono_mask.h"

#include "label_pictures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using dose::Corner;

// The square covers x 40-55 and y 24-39, 256 mirrors.
const QRect kSquare(40, 24, 16, 16);

// A 96 x 64 mask with an exposed square in the middle, clear of labels 10
// mirrors high in every corner,, saved as a 1-bit BMP
// the way operators' masks come.
QString writePattern(const QTemporaryDir &tmp, const QRect &square = kSquare)
{
    QImage rgb(96, 64, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            rgb.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    const QString path = tmp.filePath(QStringLiteral("square.bmp"));
    // The save is checked with EXPECT, so a failed write is reported but the caller still gets the
    // path.
    EXPECT_TRUE(dose::toMonoMask(rgb).save(path, "BMP"));
    return path;
}

dose::DoseSeriesRequest request(const QTemporaryDir &tmp, const QString &mask)
{
    dose::DoseSeriesRequest r;
    r.mask = mask;
    r.series = {50, 1.2, dose::StepKind::Multiply, dose::SeriesOrder::WalkingOrder};
    // A 3 x 3 grid with a 300 ms wait, which the plan keeps as its waitMs.
    r.grid = {3, 3, 1.5, 2.0, 300};
    // At 20 mW/cm² each mJ/cm² takes 50 ms, so the first dose of 50 takes 2500 ms.
    r.irradianceMwCm2 = 20;
    r.label = true;
    r.labelStyle.corner = Corner::TopLeft;
    r.labelStyle.heightMirrors = 10;
    // The run folder is not created here; the plan writes it only for labelled frames, and the
    // refusals and the unlabelled plan leave it absent.
    r.runFolder = tmp.filePath(QStringLiteral("Runs/2026-12-17_14-00-00"));
    return r;
}

struct FlipCase
{
    bool nsFlip, weFlip;
    Corner corner;
};

TEST(DoseSeriesPlan, EverySpotGetsItsLabelledMaskAndTheTimeOfItsDose)
{
    // All four combinations of flips, each with a different corner.
    const FlipCase cases[] = {
        {false, false, Corner::TopLeft},
        {true, false, Corner::BottomRight},
        {false, true, Corner::TopRight},
        {true, true, Corner::BottomLeft},
    };
    for (const FlipCase &c : cases) {
        QTemporaryDir tmp;
        dose::DoseSeriesRequest r = request(tmp, writePattern(tmp));
        r.nsFlip = c.nsFlip;
        r.weFlip = c.weFlip;
        r.labelStyle.corner = c.corner;
        const std::string name = dose::cornerText(c.corner).toStdString() + (c.nsFlip ? ", NS" : "") +
                                 (c.weFlip ? ", WE" : "");
        const dose::DoseSeriesPlan out = dose::doseSeriesPlan(r);
        ASSERT_TRUE(out.ok()) << name << ": " << out.error.toStdString();
        const run::ExposurePlan &plan = out.plan;
        EXPECT_EQ(plan.action, run::Action::DoseSeries) << name;
        ASSERT_EQ(plan.spots.size(), 9u) << name;
        ASSERT_EQ(plan.frames.size(), 9u) << name;
        EXPECT_TRUE(plan.isCyclic()) << name;
        EXPECT_EQ(plan.waitMs, 300) << name;
        const QStringList written = QDir(r.runFolder).entryList(QDir::Files);
        // One labelled file per spot is written into the run folder.
        EXPECT_EQ(written.size(), 9) << name;

        double dose = 50;
        for (std::size_t i = 0; i < plan.spots.size(); ++i) {
            const run::PlanSpot &spot = plan.spots[i];
            ASSERT_EQ(spot.exposures.size(), 1u) << name;
            const run::PlanExposure &e = spot.exposures[0];
            EXPECT_NEAR(e.doseMjCm2, dose, 1e-9) << name << ", spot " << i;
            EXPECT_EQ(e.irradianceMwCm2, 20) << name;
            // 1000 ms per second divided by 20 mW/cm² gives 50 ms per mJ/cm².
            EXPECT_EQ(e.timeMs, int(std::llround(dose * 50))) << name << ", spot " << i;
            EXPECT_TRUE(e.isDosed());

            const QString path = plan.frames[std::size_t(e.frame)].file;
            // The labelled frames carry a list row of -1.
            EXPECT_EQ(plan.frames[std::size_t(e.frame)].listRow, -1);
            EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(r.runFolder).absolutePath()) << name;
            EXPECT_EQ(QFileInfo(path).fileName(), dose::labelledMaskName(spot.row, spot.column)) << name;
            const QImage file(path);
            ASSERT_FALSE(file.isNull()) << name << ": " << path.toStdString();
            EXPECT_EQ(file.depth(), 1) << name;
            EXPECT_EQ(file.size(), QSize(96, 64)) << name;

            // As the board will show it: the file mirrored by the flips.
            const QImage board = dose::toMonoMask(file).mirrored(c.weFlip, c.nsFlip);
            const QString text = dose::doseLabelText(dose, 1);
            // Digits 6 mirrors wide, the point 2, glyphs 2 apart.
            const QSize size(int(text.size()) * 8 - (text.contains('.') ? 4 : 0) - 2, 10);
            const QRect box = dose::labelBox(board.size(), size, c.corner, 5);
            EXPECT_EQ(dosetest::readLabel(board, box, 10), text) << name << ", spot " << i;
            // The pattern itself is untouched.
            EXPECT_EQ(dosetest::pictureOf(board, kSquare).join(QString()), QString(256, QLatin1Char('#'))) << name;
            // The series runs in walking order, so the expected dose grows by 1.2 at each spot in
            // plan order.
            dose *= 1.2;
        }
        // The label texts the operator will read on the sample.
        EXPECT_EQ(dose::doseLabelText(plan.spots[4].exposures[0].doseMjCm2, 1), QStringLiteral("103.7"));
    }
}

// A series along rows gives each spot the dose of its place in the rows,
// whatever order the stage walks them in.
TEST(DoseSeriesPlan, DosesFollowTheChosenOrderNotTheWalk)
{
    QTemporaryDir tmp;
    dose::DoseSeriesRequest r = request(tmp, writePattern(tmp));
    // Along rows from 10 by 10 gives (1,1) 10, (1,2) 20, (2,1) 30, (2,2) 40, although the walk
    // visits (2,2) before (2,1).
    r.series = {10, 10, dose::StepKind::Add, dose::SeriesOrder::Rows};
    r.grid = {2, 2, 1, 1, 0};
    const dose::DoseSeriesPlan out = dose::doseSeriesPlan(r);
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    for (const run::PlanSpot &spot : out.plan.spots) {
        const double expected = 10 + 10 * ((spot.row - 1) * 2 + (spot.column - 1));
        // Exact equality holds because sums of whole numbers are exact.
        EXPECT_EQ(spot.exposures[0].doseMjCm2, expected) << spot.row << "," << spot.column;
        const QImage board = dose::toMonoMask(QImage(out.plan.frames[std::size_t(spot.exposures[0].frame)].file));
        // The file is read without mirroring, and a two-digit label at height 10 sits at (5, 5),
        // 14 x 10.
        EXPECT_EQ(dosetest::readLabel(board, QRect(5, 5, 14, 10), 10), QString::number(expected));
    }
}

// Labels of any height read back as their doses, in the bottom right corner
// half their height in from the edges.
TEST(DoseSeriesPlan, LabelsOfEveryHeightReadBack)
{
    for (int height : {10, 13, 20, 24, 27}) {
        QTemporaryDir tmp;
        // A 20 x 8 pattern in the top left stays clear of the bottom right label at every height
        // tried.
        dose::DoseSeriesRequest r = request(tmp, writePattern(tmp, QRect(0, 0, 20, 8)));
        r.series = {50, 25, dose::StepKind::Add, dose::SeriesOrder::WalkingOrder};
        r.grid = {1, 2, 1, 1, 0};
        r.labelStyle.corner = Corner::BottomRight;
        r.labelStyle.heightMirrors = height;
        const dose::DoseSeriesPlan out = dose::doseSeriesPlan(r);
        ASSERT_TRUE(out.ok()) << height << ": " << out.error.toStdString();
        const QStringList expected = {"50", "75"};
        for (std::size_t i = 0; i < 2; ++i) {
            const QImage board = dose::toMonoMask(QImage(out.plan.frames[i].file));
            const int width = 7 * (height / 5); // two digits and the cell between
            // For height 13 the cell is 2, so the width is 14, the margin 6 and the box (76, 45);
            // for 27 the cell is 5, the width 35, the margin 13 and the box (48, 24).
            const QRect box(96 - height / 2 - width, 64 - height / 2 - height, width, height);
            EXPECT_EQ(dosetest::readLabel(board, box, height), expected[int(i)]) << height;
            // The label's far corner must land exactly on the box's bottom right, so the margin is
            // height / 2 rounded down.
            EXPECT_EQ(dosetest::exposedBounds(board).bottomRight(), box.bottomRight()) << height;
        }
    }
}

TEST(DoseSeriesPlan, WithoutLabelsTheMaskItselfIsTheOneFrame)
{
    QTemporaryDir tmp;
    dose::DoseSeriesRequest r = request(tmp, writePattern(tmp));
    r.label = false;
    const dose::DoseSeriesPlan out = dose::doseSeriesPlan(r);
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    ASSERT_EQ(out.plan.frames.size(), 1u);
    EXPECT_EQ(out.plan.frames[0].file, r.mask);
    EXPECT_TRUE(out.plan.isCyclic());
    // Each time is its dose / 20 rounded to whole ms, for example 124.416 to 6221 and 214.990848
    // to 10750, and the total sums all nine.
    EXPECT_EQ(out.plan.exposureMs(), 2500 + 3000 + 3600 + 4320 + 5184 + 6221 + 7465 + 8958 + 10750);
    // With no labels nothing is written, so the run folder is never made.
    EXPECT_FALSE(QDir(r.runFolder).exists());
}

struct RefusedCase
{
    const char *name;
    std::function<void(dose::DoseSeriesRequest &)> change;
    const char *errorPart;
};

TEST(DoseSeriesPlan, RefusedSeriesWriteNothing)
{
    // Each case changes one field of the working request, and the errors name the spot where the
    // plan stops.
    const RefusedCase cases[] = {
        {"no irradiance", [](dose::DoseSeriesRequest &r) { r.irradianceMwCm2 = 0; }, "Row 1, column 1: There is no irradiance"},
        {"a time too long at the last spot",
         [](dose::DoseSeriesRequest &r) { r.irradianceMwCm2 = 0.0597; },
         "Row 3, column 3: A dose of 214.99"},
        {"a bad series", [](dose::DoseSeriesRequest &r) { r.series.step = 0; }, "A step to multiply by must be above 0."},
        {"no mask", [](dose::DoseSeriesRequest &r) { r.mask += QStringLiteral(".gone"); }, "cannot be read"},
        {"label too big for the field",
         [](dose::DoseSeriesRequest &r) { r.labelStyle.heightMirrors = 40; },
         "Row 1, column 1: The dose label \"50\" (56 × 40 mirrors, with 20 mirrors clear around it) does not fit"},
        {"label over the pattern",
         [](dose::DoseSeriesRequest &r) { r.labelStyle.heightMirrors = 20; },
         "Row 1, column 1: The dose label \"50\" in the top left corner would cover the pattern"},
        // "86.4" is wider than "72": the fourth spot's label reaches the mirror at x 30.
        {"a longer label reaches the pattern",
         [](dose::DoseSeriesRequest &r) { r.mask = r.mask.replace("square", "corner"); },
         "Row 2, column 3: The dose label \"86.4\" in the top left corner would cover the pattern"},
    };
    for (const RefusedCase &c : cases) {
        QTemporaryDir tmp;
        // Both masks are written into every temporary folder so that any case can switch to the
        // corner mask.
        writePattern(tmp);
        QImage corner(96, 64, QImage::Format_RGB32);
        corner.fill(Qt::black);
        corner.setPixel(30, 8, qRgb(255, 255, 255));
        ASSERT_TRUE(dose::toMonoMask(corner).save(tmp.filePath("corner.bmp"), "BMP"));
        dose::DoseSeriesRequest r = request(tmp, tmp.filePath(QStringLiteral("square.bmp")));
        c.change(r);
        const dose::DoseSeriesPlan out = dose::doseSeriesPlan(r);
        EXPECT_FALSE(out.ok()) << c.name;
        EXPECT_TRUE(out.error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << out.error.toStdString();
        // No refusal may leave a run folder behind.
        EXPECT_FALSE(QDir(r.runFolder).exists()) << c.name;
    }
}

} // namespace
