// The stitch test: the readings its verniers give for a field turned and
// scaled against the stage, the calibration worked out from them, and the
// seams closed once the tiles are placed with it.
#include "design/design_plan.h"
#include "design/field_calibration.h"
#include "design/stitch_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using design::FieldCalibration;
using design::StitchReadings;

FieldCalibration field(double mrad, double xPpm, double yPpm)
{
    FieldCalibration f;
    f.rotationMrad = mrad;
    f.scaleXppm = xPpm;
    f.scaleYppm = yPpm;
    return f;
}

TEST(StitchReadings, TheReadingsGiveTheFieldBack)
{
    // The later tile of a seam against the earlier, as the verniers read it
    // along the field's own axes. A field turned +5 mrad takes the step along
    // its x 5 µm per mm towards +Y, but the stage put the right tile straight
    // along X: that tile lies 5 µm low against the left tile's image of the
    // step, and a little short of it.
    const StitchReadings turned =
        design::expectedReadings(field(0, 0, 0), field(5, 0, 0), 1.0, 1.0, 1000, 1000);
    EXPECT_NEAR(turned.verticalSeamYum, -1000 * std::sin(0.005), 1e-9);
    EXPECT_NEAR(turned.verticalSeamXum, -1000 * (1 - std::cos(0.005)), 1e-9);
    EXPECT_NEAR(turned.horizontalSeamXum, -1000 * std::sin(0.005), 1e-9);
    EXPECT_NEAR(turned.horizontalSeamYum, 1000 * (1 - std::cos(0.005)), 1e-9);
    // A field 1000 ppm too large in y: the lower tile, placed one nominal step
    // down, lies 1 µm high against the upper tile's image.
    const StitchReadings tall =
        design::expectedReadings(field(0, 0, 0), field(0, 0, 1000), 1.0, 1.0, 1000, 1000);
    EXPECT_NEAR(tall.horizontalSeamYum, 1.0, 1e-9);
    EXPECT_NEAR(tall.verticalSeamXum, 0.0, 1e-9);

    struct Case
    {
        const char *name;
        FieldCalibration used;
        FieldCalibration actual;
    };
    const Case cases[] = {
        {"turned +5 mrad", field(0, 0, 0), field(5, 0, 0)},
        {"turned -5 mrad, scaled", field(0, 0, 0), field(-5, 300, -250)},
        {"calibrated before, drifted", field(1.5, 100, 80), field(-0.4, 350, -120)},
        {"already right", field(2, -50, 60), field(2, -50, 60)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StitchReadings read =
            design::expectedReadings(c.used, c.actual, 0.9, 1.3, 1440, 600);
        const FieldCalibration back =
            design::calibrationFromReadings(c.used, read, 0.9, 1.3, 1440, 600);
        EXPECT_NEAR(back.rotationMrad, c.actual.rotationMrad, 1e-6);
        EXPECT_NEAR(back.scaleXppm, c.actual.scaleXppm, 1e-3);
        EXPECT_NEAR(back.scaleYppm, c.actual.scaleYppm, 1e-3);
    }
}

// Where mirror (u, v) of a tile lands on the sample (µm), the tile placed by
// the plan's stage offset and the field really being `actual`.
struct Sample
{
    double x = 0, y = 0;
};

Sample onSample(const run::ExposurePlan &plan, const FieldCalibration &actual, double px,
                double py, int row, int column, double u, double v)
{
    for (const run::PlanSpot &spot : plan.spots) {
        if (spot.row == row + 1 && spot.column == column + 1) {
            const design::SamplePointMm in = design::fieldToStage(actual, u * px, -v * py);
            return {-spot.xMm * 1000 + in.xMm, -spot.yMm * 1000 + in.yMm};
        }
    }
    ADD_FAILURE() << "no spot for tile " << row << "," << column;
    return {};
}

// The centre on the sample of the white mirrors a tile has in a window of
// the design, or nothing.
bool centre(const design::BitPicture &tile, const design::TileGrid &grid,
            const run::ExposurePlan &plan, const FieldCalibration &actual, double px, double py,
            int row, int column, int x0, int y0, int x1, int y1, Sample *out)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
            const int u = x - column * grid.strideX(), v = y - row * grid.strideY();
            if (u < 0 || v < 0 || u >= tile.width() || v >= tile.height() || !tile.pixel(u, v)) {
                continue;
            }
            const Sample s = onSample(plan, actual, px, py, row, column, u + 0.5, v + 0.5);
            sx += s.x;
            sy += s.y;
            ++n;
        }
    }
    if (n == 0) {
        return false;
    }
    *out = {sx / n, sy / n};
    return true;
}

// Reads the four verniers as an operator does: in every block, the bar of
// the vernier that lines up best with its main bar, along the scale; the
// reading is that block and bar, 2·m + k/10 mirrors, in µm.
StitchReadings readVerniers(const std::vector<design::BitPicture> &tiles,
                            const design::TileGrid &grid, const run::ExposurePlan &plan,
                            const FieldCalibration &actual, double px, double py)
{
    double readings[4] = {};
    const auto verniers = design::stitchVerniers(grid.fieldWidth, grid.fieldHeight);
    const double a = actual.rotationMrad * 1e-3;
    for (std::size_t i = 0; i < verniers.size(); ++i) {
        const design::VernierPlace &v = verniers[i];
        // The scale lies along the field's own axis.
        const double alongX = v.readsX ? std::cos(a) : -std::sin(a);
        const double alongY = v.readsX ? std::sin(a) : std::cos(a);
        double best = 1e9;
        for (int m = -design::kVernierBlocks; m <= design::kVernierBlocks; ++m) {
            const int q = (m + design::kVernierBlocks) * design::kVernierBlockPitch;
            for (int k = -design::kVernierBars; k <= design::kVernierBars; ++k) {
                // The windows of main bar k and of vernier bar k, along and across.
                const auto window = [&](int along0, int along1, int across0, int across1,
                                        int row, int column, Sample *c) {
                    return centre(tiles[std::size_t(row * grid.columns + column)], grid, plan,
                                  actual, px, py, row, column,
                                  v.originX + along0 * v.alongX + across0 * v.acrossX,
                                  v.originY + along0 * v.alongY + across0 * v.acrossY,
                                  v.originX + along1 * v.alongX + across1 * v.acrossX,
                                  v.originY + along1 * v.alongY + across1 * v.acrossY, c);
                };
                const int at = design::kVernierPitch * k;
                const int from = design::kVernierBarLength + design::kVernierGap;
                Sample main, vernier;
                if (!window(at - 4, at + 3, q, q + design::kVernierBarLength - 1, v.earlierRow,
                            v.earlierColumn, &main) ||
                    !window(at - 2 * m - 4, at - 2 * m + 3, q + from,
                            q + from + design::kVernierBarLength - 1, v.laterRow, v.laterColumn,
                            &vernier)) {
                    ADD_FAILURE() << "vernier " << i << " has no bar " << k << " in block " << m;
                    continue;
                }
                const double apart = (vernier.x - main.x) * alongX + (vernier.y - main.y) * alongY;
                if (std::abs(apart) < best) {
                    best = std::abs(apart);
                    readings[i] = (2 * m + k / 10.0) * (v.readsX ? px : py);
                }
            }
        }
    }
    return {readings[0], readings[1], readings[2], readings[3]};
}

TEST(StitchTest, ReadThroughATurnedFieldItGivesTheTurnAndScalesAndClosesTheSeams)
{
    const double px = 1.0, py = 1.0;
    struct Case
    {
        const char *name;
        int width, height;
        FieldCalibration actual;
    };
    const Case cases[] = {
        {"1920 x 1080, +5 mrad", 1920, 1080, field(5, 2000, -3000)},
        {"1024 x 768, -5 mrad", 1024, 768, field(-5, 4000, 6000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const design::TileGrid grid = design::stitchTestGrid(c.width, c.height);
        ASSERT_EQ(grid.rows, 2);
        ASSERT_EQ(grid.columns, 2);
        const std::vector<design::BitPicture> tiles = design::stitchTestTiles(c.width, c.height);
        design::DesignSettings s;
        s.pitchXum = px;
        s.pitchYum = py;
        s.overlap = grid.overlap;
        s.fieldWidth = c.width;
        s.fieldHeight = c.height;
        s.timeMs = 100;

        // Exposed without a calibration: the readings are the field's error.
        const run::ExposurePlan first =
            design::designPlan(grid, std::vector<bool>(4, false), QStringLiteral("t"), s, 0);
        const StitchReadings read = readVerniers(tiles, grid, first, c.actual, px, py);
        const StitchReadings truth = design::expectedReadings(
            FieldCalibration(), c.actual, px, py, grid.strideX(), grid.strideY());
        // Each vernier reads its seam to within a tenth of a mirror.
        EXPECT_NEAR(read.verticalSeamXum, truth.verticalSeamXum, 0.1 * px);
        EXPECT_NEAR(read.verticalSeamYum, truth.verticalSeamYum, 0.1 * py);
        EXPECT_NEAR(read.horizontalSeamXum, truth.horizontalSeamXum, 0.1 * px);
        EXPECT_NEAR(read.horizontalSeamYum, truth.horizontalSeamYum, 0.1 * py);
        const FieldCalibration measured = design::calibrationFromReadings(
            FieldCalibration(), read, px, py, grid.strideX(), grid.strideY());
        EXPECT_NEAR(measured.rotationMrad, c.actual.rotationMrad,
                    0.05 * std::abs(c.actual.rotationMrad));
        EXPECT_NEAR(measured.scaleXppm, c.actual.scaleXppm, 0.05 * std::abs(c.actual.scaleXppm));
        EXPECT_NEAR(measured.scaleYppm, c.actual.scaleYppm, 0.05 * std::abs(c.actual.scaleYppm));

        // Exposed again with it: every seam within a tenth of a mirror.
        s.field = measured;
        const run::ExposurePlan second =
            design::designPlan(grid, std::vector<bool>(4, false), QStringLiteral("t"), s, 0);
        const StitchReadings after = design::expectedReadings(measured, c.actual, px, py,
                                                              grid.strideX(), grid.strideY());
        for (const double um : {after.verticalSeamXum, after.verticalSeamYum,
                                after.horizontalSeamXum, after.horizontalSeamYum}) {
            EXPECT_LT(std::abs(um), 0.1 * px);
        }
        const StitchReadings reread = readVerniers(tiles, grid, second, c.actual, px, py);
        for (const double um : {reread.verticalSeamXum, reread.verticalSeamYum,
                                reread.horizontalSeamXum, reread.horizontalSeamYum}) {
            EXPECT_LE(std::abs(um), 0.1 * px + 1e-9);
        }
    }
}

TEST(StitchTest, PreparedAsADesignRunWithItsOwnOverlap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    design::DesignTexts texts;
    texts.pitchXum = QStringLiteral("1");
    texts.overlap = QStringLiteral("16"); // the test's own overlap replaces it
    texts.timeMs = QStringLiteral("120");
    texts.fieldWidth = 1024;
    texts.fieldHeight = 768;
    texts.field = field(5, 0, 0);
    const design::PreparedDesign prepared = design::prepareStitchTest(texts, dir.path(), 0);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    EXPECT_EQ(prepared.settings.overlap, design::kStitchOverlapMirrors);
    EXPECT_EQ(prepared.tiles.toExpose, 4);
    ASSERT_EQ(prepared.plan.spots.size(), 4u);
    // The tiles are placed with the calibration: the right tile one turned step.
    const double step = (1024 - design::kStitchOverlapMirrors) / 1000.0;
    EXPECT_NEAR(prepared.plan.spots[1].xMm, -step * std::cos(0.005), 1e-12);
    EXPECT_NEAR(prepared.plan.spots[1].yMm, -step * std::sin(0.005), 1e-12);
}

} // namespace
