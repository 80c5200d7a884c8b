// The field calibration: where every tile of a design lands when the DMD's
// field is turned and scaled against the stage, and the file it is kept in.
#include "design/design_plan.h"
#include "design/design_record.h"
#include "design/field_calibration.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using design::FieldCalibration;
using design::SamplePointMm;

// Builds a calibration from a rotation and two scales, leaving its measured date unset.
FieldCalibration field(double mrad, double xPpm, double yPpm)
{
    FieldCalibration f;
    f.rotationMrad = mrad;
    f.scaleXppm = xPpm;
    f.scaleYppm = yPpm;
    return f;
}

// Where mirror (u, v) of tile (r, c)'s field lands on the sample, from tile
// (0, 0)'s place, when the field really is as calibrated: the tile's place
// plus the mirror's place within the field, along the field's own axes.
SamplePointMm mirrorOnSample(const FieldCalibration &f, const design::DesignSettings &s,
                             const run::ExposurePlan &plan, int r, int c, double u, double v)
{
    // Finds the tile's spot by a linear search, converting the 0-based r and c to the plan's
    // 1-based row and column.
    for (const run::PlanSpot &spot : plan.spots) {
        if (spot.row == r + 1 && spot.column == c + 1) {
            // The mirror offset in mm within the field: u along the field's +x, and v downwards,
            // hence negated. fieldToStage then turns and scales it as calibrated.
            const SamplePointMm within =
                design::fieldToStage(f, u * s.pitchXum / 1000.0, -v * s.pitchYum / 1000.0);
            // The stage's offset is the negative of the tile's place.
            return {-spot.xMm + within.xMm, -spot.yMm + within.yMm};
        }
    }
    // A missing tile fails the test and returns a default point, so the comparisons that follow
    // still run.
    ADD_FAILURE() << "no spot for tile " << r << "," << c;
    return {};
}

TEST(FieldCalibration, TurnsCounterClockwiseAndScalesAlongTheField)
{
    // A 1 mm step along the field's +x and along its −y (the next row).
    struct Case
    {
        const char *name;
        FieldCalibration f;
        int row, column;
        double xMm, yMm;
    };
    // Cosine and sine of 5 mrad, in radians.
    const double c5 = std::cos(0.005), s5 = std::sin(0.005);
    const Case cases[] = {
        {"nothing", field(0, 0, 0), 1, 1, 1.0, -1.0},
        // Counter-clockwise seen from above: the field's +x leans towards +Y,
        // its −y (the next row down) towards +X.
        {"+5 mrad, next column", field(5, 0, 0), 0, 1, c5, s5},
        {"+5 mrad, next row", field(5, 0, 0), 1, 0, s5, -c5},
        {"-5 mrad, next column", field(-5, 0, 0), 0, 1, c5, -s5},
        {"-5 mrad, next row", field(-5, 0, 0), 1, 0, -s5, -c5},
        {"X +300 ppm", field(0, 300, 0), 0, 3, 3.0009, 0},
        {"Y -250 ppm", field(0, 0, -250), 2, 0, 0, -1.9995},
        {"both, turned", field(5, 300, -250), 1, 1, 1.0003 * c5 + 0.99975 * s5,
         1.0003 * s5 - 0.99975 * c5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1000 mirrors of stride at 1 µm: a step of 1 mm.
        const SamplePointMm p = design::tilePlaceMm(c.f, c.row, c.column, 1000, 1000, 1.0, 1.0);
        // The expected values come from the same closed form, so they must agree to rounding,
        // within 1e-12 mm.
        EXPECT_NEAR(p.xMm, c.xMm, 1e-12);
        EXPECT_NEAR(p.yMm, c.yMm, 1e-12);
    }
}

TEST(FieldCalibration, EveryTileLiesAlongTheFieldAndBothSeamsClose)
{
    struct Case
    {
        const char *name;
        FieldCalibration f;
        int overlap;
        double pitchXum, pitchYum;
    };
    // The cases mix both rotation signs, both scale signs, overlaps from 0 to 100 mirrors, and
    // unequal pitches, so the X and Y terms cannot be swapped unnoticed.
    const Case cases[] = {
        {"none", field(0, 0, 0), 0, 1.0, 1.0},
        {"+5 mrad", field(5, 0, 0), 0, 1.0, 1.0},
        {"-5 mrad, overlap 40", field(-5, 0, 0), 40, 1.0, 1.0},
        {"scales of both signs", field(0, 400, -300), 16, 0.9, 1.3},
        {"+5 mrad and scales, overlap 100", field(5, -250, 350), 100, 2.0, 2.0},
        {"-0.7 mrad, a few ppm", field(-0.7, 12, 8), 1, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        design::DesignSettings s;
        s.pitchXum = c.pitchXum;
        s.pitchYum = c.pitchYum;
        s.overlap = c.overlap;
        s.timeMs = 100;
        s.fieldWidth = 1920;
        s.fieldHeight = 1080;
        // The calibration reaches designPlan only through the settings.
        s.field = c.f;
        // The grid is filled by hand, not from tileGrid, so its strides are just the field minus
        // the overlap on each axis.
        design::TileGrid grid;
        grid.fieldWidth = 1920;
        grid.fieldHeight = 1080;
        grid.overlap = c.overlap;
        grid.rows = 3;
        grid.columns = 4;
        // No tile is empty, so all 3 × 4 = 12 tiles become spots.
        const std::vector<bool> empty(12, false);
        const run::ExposurePlan plan =
            design::designPlan(grid, empty, QStringLiteral("tiles"), s, 0);
        ASSERT_EQ(plan.spots.size(), 12u);
        const int sx = grid.strideX(), ty = grid.strideY();
        // Rotation converted from mrad to radians for the check below.
        const double a = c.f.rotationMrad * 1e-3;
        double x = 0, y = 0;
        for (const run::PlanSpot &spot : plan.spots) {
            SCOPED_TRACE("tile " + std::to_string(spot.row) + "," + std::to_string(spot.column));
            const int r = spot.row - 1, col = spot.column - 1;
            // The place as the calibration defines it, worked out here on its own.
            const double u = col * sx * c.pitchXum * (1 + c.f.scaleXppm * 1e-6) / 1000.0;
            const double v = -r * ty * c.pitchYum * (1 + c.f.scaleYppm * 1e-6) / 1000.0;
            // The stage stands at the negative of the tile's place: (u, v) turned
            // counter-clockwise by the rotation.
            EXPECT_NEAR(-spot.xMm, u * std::cos(a) - v * std::sin(a), 1e-9);
            EXPECT_NEAR(-spot.yMm, u * std::sin(a) + v * std::cos(a), 1e-9);
            // The moves take the stage there.
            x += spot.moveXmm;
            y += spot.moveYmm;
            // Within a tolerance here, unlike the uncalibrated test, since calibrated moves are
            // sums of rotated and scaled values.
            EXPECT_NEAR(spot.xMm, x, 1e-12);
            EXPECT_NEAR(spot.yMm, y, 1e-12);
        }
        // A design pixel seen by two tiles at a seam lands on one point from
        // both, across the vertical seams, the horizontal ones and the corners.
        for (int r = 0; r < grid.rows; ++r) {
            for (int col = 0; col < grid.columns; ++col) {
                // k samples the overlap at its start, middle and end; with overlap 0 all three are
                // 0, so only the tile edge is checked.
                for (const double k : {0.0, c.overlap / 2.0, double(c.overlap)}) {
                    SCOPED_TRACE("seams of tile " + std::to_string(r) + "," + std::to_string(col));
                    // A fractional mirror row inside the field, so the vertical seam check does
                    // not fall only on whole mirrors.
                    const double v = 500.5;
                    if (col + 1 < grid.columns) {
                        // Mirror sx + k of tile col and mirror k of tile col + 1 show the same
                        // design column, (col + 1) × sx + k, so they must land on one point.
                        const SamplePointMm left = mirrorOnSample(c.f, s, plan, r, col, sx + k, v);
                        const SamplePointMm right = mirrorOnSample(c.f, s, plan, r, col + 1, k, v);
                        EXPECT_NEAR(left.xMm, right.xMm, 1e-9);
                        EXPECT_NEAR(left.yMm, right.yMm, 1e-9);
                    }
                    if (r + 1 < grid.rows) {
                        // The same along rows: mirror row ty + k of the upper tile and row k of
                        // the lower one show one design row.
                        const SamplePointMm upper = mirrorOnSample(c.f, s, plan, r, col, 700.25, ty + k);
                        const SamplePointMm lower = mirrorOnSample(c.f, s, plan, r + 1, col, 700.25, k);
                        EXPECT_NEAR(upper.xMm, lower.xMm, 1e-9);
                        EXPECT_NEAR(upper.yMm, lower.yMm, 1e-9);
                    }
                    if (col + 1 < grid.columns && r + 1 < grid.rows) {
                        // At a corner both offsets apply at once, which checks that the row and
                        // column terms add without cross error.
                        const SamplePointMm first = mirrorOnSample(c.f, s, plan, r, col, sx + k, ty + k);
                        const SamplePointMm diagonal = mirrorOnSample(c.f, s, plan, r + 1, col + 1, k, k);
                        EXPECT_NEAR(first.xMm, diagonal.xMm, 1e-9);
                        EXPECT_NEAR(first.yMm, diagonal.yMm, 1e-9);
                    }
                }
            }
        }
    }
}

TEST(FieldCalibration, WithoutOneTheStepsAreExactlyTheNominalOnes)
{
    // A station never calibrated walks exactly as before: whole steps, no −0.
    design::DesignSettings s;
    s.pitchXum = 0.9;
    s.pitchYum = 1.3;
    s.overlap = 16;
    s.fieldWidth = 1920;
    s.fieldHeight = 1080;
    design::TileGrid grid;
    grid.rows = 2;
    grid.columns = 3;
    // No calibration is set, so the field is all zero and the spots must match the nominal steps.
    const run::ExposurePlan plan =
        design::designPlan(grid, std::vector<bool>(6, false), QStringLiteral("t"), s, 0);
    for (const run::PlanSpot &spot : plan.spots) {
        // Exact equality: with no calibration, the positions must be exactly the nominal products,
        // with no rounding from a rotation or scale.
        EXPECT_EQ(spot.xMm, -(spot.column - 1) * s.stepXmm());
        EXPECT_EQ(spot.yMm, (spot.row - 1) * s.stepYmm());
        // A zero move must be +0, not −0: signbit is set only for the negative zero.
        EXPECT_FALSE(std::signbit(spot.moveXmm) && spot.moveXmm == 0);
        EXPECT_FALSE(std::signbit(spot.moveYmm) && spot.moveYmm == 0);
    }
}

TEST(FieldCalibration, FileKeepsItAndRefusesWhatIsNotOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The config folder does not exist yet, for either the load or the save below.
    const QString folder = dir.filePath(QStringLiteral("config"));
    // No file: all 0, no problem.
    design::LoadedFieldCalibration none = design::loadFieldCalibration(folder);
    EXPECT_TRUE(none.error.isEmpty());
    EXPECT_TRUE(none.field.isZero());
    EXPECT_FALSE(none.field.measured.isValid());

    FieldCalibration f = field(-0.42, 120.5, -85);
    f.measured = QDate(2026, 12, 10);
    // An empty string means saved. The file is read back afterwards, so the save has to make the
    // missing folder.
    ASSERT_EQ(design::saveFieldCalibration(folder, f), QString());
    const design::LoadedFieldCalibration back = design::loadFieldCalibration(folder);
    EXPECT_EQ(back.error, QString());
    // The round trip keeps every field, including the measured date.
    EXPECT_EQ(back.field, f);
    QFile file(design::fieldCalibrationFilePath(folder));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    // The file carries a format tag and version 1, and the date is written as year-month-day text.
    EXPECT_EQ(json.value(QStringLiteral("format")).toString(),
              QStringLiteral("veldra-field-calibration"));
    EXPECT_EQ(json.value(QStringLiteral("version")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("rotation_mrad")).toDouble(), -0.42);
    EXPECT_EQ(json.value(QStringLiteral("scale_x_ppm")).toDouble(), 120.5);
    EXPECT_EQ(json.value(QStringLiteral("scale_y_ppm")).toDouble(), -85);
    EXPECT_EQ(json.value(QStringLiteral("measured")).toString(), QStringLiteral("2026-12-10"));

    struct Bad
    {
        const char *name;
        const char *json;
        const char *says;
    };
    // Each message must name the key at fault, or say the file is not a calibration when it is not
    // JSON at all.
    const Bad bad[] = {
        {"other format", R"({"format": "veldra-job", "version": 1})", "\"format\""},
        {"newer version", R"({"format": "veldra-field-calibration", "version": 2})", "\"version\""},
        {"text for a number",
         R"({"format": "veldra-field-calibration", "version": 1, "rotation_mrad": "5",
             "scale_x_ppm": 0, "scale_y_ppm": 0})",
         "\"rotation_mrad\""},
        {"scale out of range",
         R"({"format": "veldra-field-calibration", "version": 1, "rotation_mrad": 0,
             "scale_x_ppm": 0, "scale_y_ppm": -200000})",
         "\"scale_y_ppm\""},
        {"bad date",
         R"({"format": "veldra-field-calibration", "version": 1, "rotation_mrad": 0,
             "scale_x_ppm": 0, "scale_y_ppm": 0, "measured": "10.12.2026"})",
         "\"measured\""},
        {"not json", "rotation 5", "is not a field calibration"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        // Each case overwrites the same file, truncating what the case before left.
        QFile out(design::fieldCalibrationFilePath(folder));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b.json);
        out.close();
        const design::LoadedFieldCalibration loaded = design::loadFieldCalibration(folder);
        EXPECT_TRUE(loaded.error.contains(QString::fromUtf8(b.says))) << loaded.error.toStdString();
        // A refused file falls back to an all-zero calibration, as if there were none.
        EXPECT_TRUE(loaded.field.isZero());
    }
}

TEST(FieldCalibration, TheRecordNamesTheCalibrationUsed)
{
    design::DesignSettings s;
    s.pitchXum = 1;
    s.pitchYum = 1;
    s.fieldWidth = 1024;
    s.fieldHeight = 768;
    s.field = field(5, -300, 250);
    s.field.measured = QDate(2026, 12, 1);
    // This overload takes the design's file name, width and height directly instead of a loaded
    // design.
    const QJsonObject record = design::designRecord(QStringLiteral("d.png"), 100, 100, "00", s,
                                                    design::TileGrid(), 1);
    const QJsonObject used = record.value(QStringLiteral("field_calibration")).toObject();
    EXPECT_EQ(used.value(QStringLiteral("rotation_mrad")).toDouble(), 5);
    EXPECT_EQ(used.value(QStringLiteral("scale_x_ppm")).toDouble(), -300);
    EXPECT_EQ(used.value(QStringLiteral("scale_y_ppm")).toDouble(), 250);
    EXPECT_EQ(used.value(QStringLiteral("measured")).toString(), QStringLiteral("2026-12-01"));
    // The record holds the calibration's values but not the calibration file's format tag.
    EXPECT_FALSE(used.contains(QStringLiteral("format")));
}

} // namespace
