// The picture of a run's spots: where each spot lies for every sign of the
// steps, what a spot shows (thumbnails, grey, red), and the scaling of large grids.

#include "ui/run_map.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

QImage plainMask(Qt::GlobalColor colour)
{
    QImage mask(1024, 768, QImage::Format_RGB32);
    mask.fill(colour);
    return mask;
}

struct Orientation
{
    const char *name;
    double stepX, stepY;
    // Is column 2 right of column 1? Is row 2 below row 1?
    bool column2Right, row2Below;
};

class RunMapOrientation : public ::testing::TestWithParam<Orientation>
{
};

// +X to the right and +Y up: column c lies at X = -(c - 1) * x, so with a
// positive X step column 2 is left of column 1; row r lies at Y = -(r - 1) * y,
// so with a positive Y step row 2 is below row 1. A step of 0 keeps the counting
// order (column 1 left, row 1 on top).
TEST_P(RunMapOrientation, SpotsLieAsOnTheStage)
{
    RunMap map;
    map.rows = 2;
    map.columns = 3;
    map.stepXmm = GetParam().stepX;
    map.stepYmm = GetParam().stepY;
    const QPoint c1 = runMapSpotCentre(map, 1, 1);
    const QPoint c2 = runMapSpotCentre(map, 1, 2);
    const QPoint c3 = runMapSpotCentre(map, 1, 3);
    const QPoint r2 = runMapSpotCentre(map, 2, 1);
    EXPECT_EQ(c2.x() > c1.x(), GetParam().column2Right);
    EXPECT_EQ(c3.x() > c2.x(), GetParam().column2Right) << "columns in one direction";
    EXPECT_EQ(c2.y(), c1.y());
    EXPECT_EQ(r2.y() > c1.y(), GetParam().row2Below);
    EXPECT_EQ(r2.x(), c1.x());
    const QImage picture = drawRunMap(map);
    for (const QPoint &p : {c1, c2, c3, r2}) {
        EXPECT_TRUE(picture.rect().contains(p));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, RunMapOrientation,
                         ::testing::Values(Orientation{"positive", 1.5, 1.5, false, true},
                                           Orientation{"negativeX", -1.5, 1.5, true, true},
                                           Orientation{"negativeY", 1.5, -1.5, false, false},
                                           Orientation{"negative", -1.5, -1.5, true, false},
                                           Orientation{"zero", 0, 0, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// What each spot shows at its centre: the thumbnail of the mask it received,
// grey when it was not reached, red for the fault's spot when nothing was
// exposed there, white for a spot a preview walked.
TEST(RunMap, EachSpotShowsWhatItReceived)
{
    RunMap map;
    map.rows = 2;
    map.columns = 3;
    map.stepXmm = 1.5;
    map.stepYmm = 1.5;
    map.masks = {plainMask(Qt::white), plainMask(Qt::blue)};
    map.exposures = {{1, 1, 0, 100}, {1, 2, 1, 200}, {1, 3, 0, 300}};
    map.walked = {QPoint(1, 2)}; // row 2, column 1
    map.fault = true;
    map.faultRow = 2;
    map.faultColumn = 3;
    map.faultLabel = QStringLiteral("FAULT");
    const QImage picture = drawRunMap(map);

    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 1, 1)), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 1, 2)), qRgb(0, 0, 255))
        << "the thumbnail of the spot's own mask";
    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 1, 3)), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 2, 3)), runmap::Fault);
    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 2, 2)), runmap::NotReached);
    EXPECT_EQ(picture.pixel(runMapSpotCentre(map, 2, 1)), runmap::Reached);
}

// Several masks at one spot ("List on one spot") each get a tile of their own.
TEST(RunMap, EveryMaskOfASpotHasItsThumbnail)
{
    RunMap map;
    map.rows = 1;
    map.columns = 1;
    map.masks = {plainMask(Qt::red), plainMask(Qt::green), plainMask(Qt::blue),
                 plainMask(Qt::yellow)};
    for (int m = 0; m < 4; ++m) {
        map.exposures.append({1, 1, m, 10 * (m + 1)});
    }
    const QImage picture = drawRunMap(map);
    const QPoint centre = runMapSpotCentre(map, 1, 1);
    // Two tiles across, two down: each quarter around the centre holds one mask.
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    const QPoint offsets[] = {{-25, -25}, {25, -25}, {-25, 12}, {25, 12}};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(picture.pixel(centre + offsets[m]), expected[m]) << "mask " << m;
    }
}

// Up to 20 x 20 the picture is drawn at full size; beyond, it is scaled down to
// no more than the size of a 20 x 20 grid, its spots still where
// runMapSpotCentre says.
TEST(RunMap, LargeGridsAreScaledToTheSizeOfTwentyByTwenty)
{
    RunMap twenty;
    twenty.rows = twenty.columns = 20;
    RunMap fifty;
    fifty.rows = fifty.columns = 50;
    fifty.masks = {plainMask(Qt::white)};
    fifty.exposures = {{50, 50, 0, 5}};
    const QImage full = drawRunMap(twenty);
    const QImage scaled = drawRunMap(fifty);
    EXPECT_LE(scaled.width(), full.width());
    EXPECT_LE(scaled.height(), full.height());
    EXPECT_GT(scaled.width(), full.width() * 9 / 10);
    EXPECT_EQ(scaled.pixel(runMapSpotCentre(fifty, 50, 50)), qRgb(255, 255, 255));
    EXPECT_EQ(scaled.pixel(runMapSpotCentre(fifty, 50, 49)), runmap::NotReached);
    EXPECT_GT(full.width(), 20 * 100) << "readable at 100 %";
}

} // namespace
