// Gray designs by bit planes: the level of each gray, the planes' bits, the
// tiles' frames (planes alike merged) and the plan's times, whose sum per
// mirror must be its level's share of the full time.
#include "design/design_plan.h"
#include "design/design_record.h"
#include "design/design_run.h"
#include "design/design_settings.h"
#include "design/gray_levels.h"
#include "design/gray_tiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

using design::LevelPicture;

TEST(GrayLevels, LevelOfEachGrayIsRoundedShare)
{
    struct Case
    {
        int gray;
        int levels;
        int level;
    };
    // round(g × (L − 1) / 255), halves up; L = 2 is the old threshold at 128.
    const Case cases[] = {
        {0, 2, 0},       {127, 2, 0}, {128, 2, 1}, {255, 2, 1}, {0, 256, 0},     {64, 256, 64},
        {255, 256, 255}, {64, 4, 1},  {128, 4, 2}, {255, 4, 3}, {42, 4, 0},      {43, 4, 1},
        {127, 3, 1},     {191, 3, 1}, {192, 3, 2}, {1, 256, 1}, {254, 256, 254}, {128, 17, 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(design::grayLevel(c.gray, c.levels), c.level) << c.gray << " of " << c.levels;
        // The same level worked out independently: floor(x + 0.5) rounds halves up, so 128 of 4
        // gives 1.506 → 2.
        const int exact = int(std::floor(c.gray * (c.levels - 1) / 255.0 + 0.5));
        EXPECT_EQ(design::grayLevel(c.gray, c.levels), exact) << c.gray << " of " << c.levels;
    }
    struct Planes
    {
        int levels;
        int planes;
    };
    // Planes are the bits needed for the highest level, L − 1: 3 levels top out at 2, which needs
    // 2 bits, and 17 levels top out at 16, which needs 5.
    for (const Planes p : {Planes{2, 1}, Planes{3, 2}, Planes{4, 2}, Planes{5, 3}, Planes{16, 4},
                           Planes{17, 5}, Planes{255, 8}, Planes{256, 8}}) {
        EXPECT_EQ(design::planeCount(p.levels), p.planes) << p.levels;
    }
}

LevelPicture randomLevels(int width, int height, int levels, unsigned seed)
{
    // Seeded, so each call with the same seed gives the same picture.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> gray(std::size_t(width) * std::size_t(height));
    for (std::uint8_t &g : gray) {
        g = std::uint8_t(random() & 0xFF);
    }
    // Random bytes go in as grays, and levelPicture turns each into its level.
    return design::levelPicture(gray, width, height, levels);
}

TEST(GrayLevels, PlanesHoldEachLevelsBitsWhetherWholeOrByWindow)
{
    // Widths around a word's 64 mirrors, and a window sticking out of the
    // design on every side (black there).
    for (const int width : {1, 63, 64, 65, 130}) {
        SCOPED_TRACE(width);
        // With 256 levels each level equals its gray, so all 8 planes carry random bits.
        const LevelPicture levels = randomLevels(width, 5, 256, unsigned(width));
        std::vector<design::BitPicture> planes;
        design::splitPlanes(levels, planes);
        ASSERT_EQ(planes.size(), 8u);
        for (int b = 0; b < 8; ++b) {
            // The window is 9 wider and 2 taller than the design. Read from (−4, −1), design pixel
            // (x, y) lands at window (x + 4, y + 1), leaving 4 columns before, 5 after, and one
            // row above and below.
            design::BitPicture window(width + 9, 7);
            design::PlaneSource(levels, b).readWindow(-4, -1, window);
            for (int y = 0; y < 5; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool bit = (levels.row(y)[x] >> b) & 1;
                    ASSERT_EQ(planes[std::size_t(b)].pixel(x, y), bit)
                        << x << "," << y << " bit " << b;
                    ASSERT_EQ(window.pixel(x + 4, y + 1), bit) << x << "," << y << " bit " << b;
                }
            }
            // Rows 0 and 6 of the window lie above and below the design and must be black.
            for (int x = 0; x < window.width(); ++x) {
                ASSERT_FALSE(window.pixel(x, 0));
                ASSERT_FALSE(window.pixel(x, 6));
            }
            for (int y = 0; y < 7; ++y) {
                // Columns 0 to 3 and width + 4 to width + 8 lie outside the design.
                for (int x : {0, 1, 2, 3, width + 4, width + 8}) {
                    ASSERT_FALSE(window.pixel(x, y)) << x << "," << y;
                }
            }
            for (int y = 0; y < 5; ++y) {
                // Bits past the width in a row's last 64-bit word must stay zero; lastWordMask
                // keeps only the used ones.
                const std::uint64_t last =
                    planes[std::size_t(b)].row(y)[planes[std::size_t(b)].wordsPerRow() - 1];
                EXPECT_EQ(last & ~planes[std::size_t(b)].lastWordMask(), 0u)
                    << "bits past the width";
            }
        }
    }
}

design::DesignSettings graySettings(int levels, int timeMs, int field)
{
    // Pitch 1 µm, a square field and overlap 0; the caller sets the overlap where the grid needs
    // it.
    design::DesignSettings s;
    s.pitchXum = 1;
    s.pitchYum = 1;
    s.timeMs = timeMs;
    s.grayLevels = levels;
    s.fieldWidth = field;
    s.fieldHeight = field;
    return s;
}

// Per mirror of the design, µs under light: the sum of the times of the
// frames (read back from their files) that hold it.
std::map<std::pair<int, int>, std::int64_t> timeUnderLight(const run::ExposurePlan &plan, int field,
                                                           int strideX, int strideY)
{
    // Keyed by design column and row: the tile's origin, (column − 1) × strideX and (row − 1) ×
    // strideY, plus the mirror inside the field.
    std::map<std::pair<int, int>, std::int64_t> us;
    for (const run::PlanSpot &spot : plan.spots) {
        for (const run::PlanExposure &e : spot.exposures) {
            const run::PlanFrame &f = plan.frames[std::size_t(e.frame)];
            const QImage image(f.file);
            EXPECT_FALSE(image.isNull()) << f.file.toStdString();
            for (int y = 0; y < field; ++y) {
                for (int x = 0; x < field; ++x) {
                    // A pixel brighter than mid gray counts as a mirror that is up.
                    if (qGray(image.pixel(x, y)) > 128) {
                        us[{(f.tileColumn - 1) * strideX + x, (f.tileRow - 1) * strideY + y}] +=
                            e.upUs();
                    }
                }
            }
        }
    }
    return us;
}

TEST(GrayLevels, EveryMirrorIsUpForItsLevelsShare)
{
    // A 12 × 6 design of every kind of gray, cut into 4 × 4 fields that
    // overlap by 1, at several level counts; its last column of tiles (design
    // columns 9 to 11) holds black and white alone.
    const int width = 12;
    const int height = 6;
    std::vector<std::uint8_t> gray(std::size_t(width) * height);
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            gray[std::size_t(y) * width + std::size_t(x)] = x == 11 ? std::uint8_t(y % 2 ? 255 : 0)
                                                            : x >= 9
                                                                ? 255
                                                                : std::uint8_t(random() & 0xFF);
        }
    }
    for (const int levels : {3, 4, 17, 256}) {
        SCOPED_TRACE(levels);
        QTemporaryDir run;
        // At 51 ms the share per level step is 25500, 17000, 3187.5 and 200 µs for 3, 4, 17 and
        // 256 levels.
        const design::DesignSettings s = graySettings(levels, 51, 4);
        design::DesignSettings withOverlap = s;
        // The plan gets overlap 1 to match the grid, whose strides are 4 − 1 = 3 mirrors.
        withOverlap.overlap = 1;
        const design::TileGrid grid =
            design::tileGrid(width, height, 4, 4, 1, design::Seam::Straight);
        const LevelPicture lp = design::levelPicture(gray, width, height, levels);
        const design::GrayTileFiles files = design::writeGrayTiles(lp, grid, run.path());
        ASSERT_TRUE(files.ok()) << files.error.toStdString();
        const run::ExposurePlan plan =
            design::grayDesignPlan(grid, files.frames, files.folder, withOverlap, 0);
        const auto us = timeUnderLight(plan, 4, grid.strideX(), grid.strideY());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int q =
                    design::grayLevel(gray[std::size_t(y) * width + std::size_t(x)], levels);
                const auto it = us.find({x, y});
                const std::int64_t got = it == us.end() ? 0 : it->second;
                // Each frame's time is rounded to the µs: a few µs at most in all.
                EXPECT_NEAR(double(got), 51000.0 * q / (levels - 1), 8) << x << "," << y;
            }
        }
        // The tiles of black and white alone are one frame each, up for the full time.
        for (const run::PlanSpot &spot : plan.spots) {
            // Column 4 holds only levels 0 and L − 1, so all its planes are alike and merge into
            // one frame.
            if (spot.column == 4) {
                ASSERT_EQ(spot.exposures.size(), 1u) << "row " << spot.row;
                EXPECT_EQ(spot.exposures[0].upUs(), 51000);
                // A zero µs part means the time is carried as whole milliseconds.
                EXPECT_EQ(spot.exposures[0].timeUs, 0) << "whole ms";
            }
        }
    }
}

TEST(GrayLevels, ShortestPlaneBelowWhatTheBoardShowsIsRefused)
{
    // 256 levels: the least plane is 1/255 of the time; the board shows 100 µs at the least.
    struct Case
    {
        int timeMs;
        bool refused;
    };
    // 25 ms / 255 ≈ 98 µs is under the 100 µs floor; 26 ms / 255 ≈ 102 µs is above it.
    for (const Case c : {Case{25, true}, Case{26, false}}) {
        const design::DesignSettings s = graySettings(256, c.timeMs, 4);
        const design::TileGrid grid = design::tileGrid(4, 4, 4, 4, 0, design::Seam::Straight);
        design::LoadedDesign loaded;
        loaded.file = QStringLiteral("ramp.png");
        loaded.picture = design::BitPicture(4, 4);
        loaded.gray.assign(16, 0);
        // Gray 1 is level 1 of 256, which sets only the least plane.
        loaded.gray[0] = 1; // level 1: the least plane alone
        // A full-level pixel as well, so the tile has more than the least plane.
        loaded.gray[5] = 255;
        QString why;
        // The refusal comes back through why, and the plan is still built, as the check on its
        // spots below shows.
        const run::ExposurePlan plan = design::grayPlan(loaded, grid, s, 0, &why);
        EXPECT_EQ(!why.isEmpty(), c.refused) << c.timeMs << " ms: " << why.toStdString();
        if (c.refused) {
            EXPECT_EQ(why.toStdString(),
                      "The shortest bit plane of 256 gray levels would be up for 98 µs; the board "
                      "cannot show a frame for less than 100 µs. Lengthen the time or use fewer "
                      "gray levels. The exposure does not start.");
        }
        EXPECT_FALSE(plan.spots.empty());
    }
}

TEST(GrayLevels, GrayLevelsAreReadFromTwoTo256)
{
    struct Case
    {
        const char *typed;
        int levels; // 0: refused
    };
    // Spaces around the number are accepted; 1, 257, a fraction and an empty text are refused with
    // the same message.
    for (const Case c : {Case{"2", 2}, Case{"256", 256}, Case{" 16 ", 16}, Case{"1", 0},
                         Case{"257", 0}, Case{"4.5", 0}, Case{"", 0}}) {
        design::DesignTexts t;
        t.pitchXum = QStringLiteral("1");
        t.overlap = QStringLiteral("0");
        t.timeMs = QStringLiteral("100");
        t.grayLevels = QString::fromLatin1(c.typed);
        design::DesignSettings s;
        const QString problem = design::readDesignSettings(t, &s);
        if (c.levels == 0) {
            EXPECT_EQ(problem,
                      QStringLiteral("The gray levels \"%1\" are not a whole number from 2 "
                                     "to 256. The exposure does not start.")
                          .arg(QString::fromLatin1(c.typed)));
        } else {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            EXPECT_EQ(s.grayLevels, c.levels);
        }
    }
}

TEST(GrayLevels, GrayPictureAtTwoLevelsIsThresholdedAsBefore)
{
    // 2 levels: the picture's tiles as ever (one file a tile, full time);
    // more: the bit planes, recorded with their count.
    QTemporaryDir dir;
    // Row 0 is a ramp of grays 0, 32, …, 224; row 1 is white.
    QImage picture(8, 2, QImage::Format_Grayscale8);
    for (int x = 0; x < 8; ++x) {
        picture.setPixel(x, 0, qRgb(x * 32, x * 32, x * 32));
        picture.setPixel(x, 1, qRgb(255, 255, 255));
    }
    const QString file = dir.filePath(QStringLiteral("ramp.png"));
    ASSERT_TRUE(picture.save(file));
    const design::LoadedDesign loaded = design::loadDesign(file);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded.gray.size(), 16u);
    // Grays are stored row by row, so index 3 is the fourth pixel of row 0, 3 × 32 = 96.
    EXPECT_EQ(loaded.gray[3], 96);
    design::DesignTexts t;
    t.pitchXum = QStringLiteral("1");
    t.overlap = QStringLiteral("0");
    t.timeMs = QStringLiteral("100");
    // A 16 × 16 field holds the whole 8 × 2 design in one tile.
    t.fieldWidth = 16;
    t.fieldHeight = 16;
    for (const int levels : {2, 4}) {
        t.grayLevels = QString::number(levels);
        const QString runFolder = dir.filePath(QStringLiteral("run%1").arg(levels));
        QDir().mkpath(runFolder);
        const design::PreparedDesign prepared = design::prepareDesign(loaded, t, runFolder, 0);
        ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
        ASSERT_EQ(prepared.plan.spots.size(), 1u);
        const auto &exposures = prepared.plan.spots[0].exposures;
        if (levels == 2) {
            ASSERT_EQ(exposures.size(), 1u);
            // Two levels: one thresholded frame up for the full 100 ms.
            EXPECT_EQ(exposures[0].upUs(), 100000);
            EXPECT_EQ(QFileInfo(prepared.plan.frames[0].file).fileName(),
                      QStringLiteral("r1_c1.bmp"));
        } else {
            // Levels 0 0 1 1 2 2 2 3 / 3 …: planes of weight 2 and 1, differing.
            ASSERT_EQ(exposures.size(), 2u);
            // Plane weights 2 and 1 of 3 split 100 ms into 66667 and 33333 µs; the first file's
            // name carries its weight, _w2.
            EXPECT_EQ(exposures[0].upUs(), 66667);
            EXPECT_EQ(exposures[1].upUs(), 33333);
            EXPECT_EQ(QFileInfo(prepared.plan.frames[0].file).fileName(),
                      QStringLiteral("r1_c1_w2.bmp"));
        }
        const QJsonObject record =
            design::designRecord(loaded, QByteArray(), prepared.settings, prepared.grid, 1);
        // The record holds the level count actually used, 2 or 4.
        EXPECT_EQ(record.value(QStringLiteral("gray_levels")).toInt(), levels);
    }
}

} // namespace
