// The picture of a plan and its run (the window's plan and the record's
// map.png): where each spot lies on the sample for every sign of the steps,
// what a spot shows before, during and after a run (thumbnails, grey, red,
// hatched cuts), the masks no spot shows, and the scaling of large grids.

#include "design/design_plan.h"
#include "design/design_record.h"
#include "design/tiling.h"
#include "core/plan_picture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

run::ExposureResult result(int spot, int exposure, run::ExposureResult::State state, double upMs)
{
    run::ExposureResult r;
    r.spot = spot;
    r.exposure = exposure;
    r.state = state;
    r.upMs = upMs;
    return r;
}

QImage plainMask(Qt::GlobalColor colour)
{
    QImage mask(1024, 768, QImage::Format_RGB32);
    mask.fill(colour);
    return mask;
}

run::GridInputs grid(int rows, int columns, double stepXmm, double stepYmm)
{
    run::GridInputs g;
    g.rows = rows;
    g.columns = columns;
    g.stepXmm = stepXmm;
    g.stepYmm = stepYmm;
    return g;
}

// A picture of a list plan of plain masks, one thumbnail per mask.
PlanPicture listPicture(const QVector<Qt::GlobalColor> &colours, const QVector<int> &timesMs,
                        const run::GridInputs &g, bool oneSpot = false)
{
    QStringList files;
    PlanPicture picture;
    for (int i = 0; i < colours.size(); ++i) {
        files << QStringLiteral("mask%1.bmp").arg(i);
        picture.thumbnails << planThumbnail(plainMask(colours[i]), false, false);
    }
    picture.plan = run::listPlan(files, timesMs, g, oneSpot);
    return picture;
}

int countPixels(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &counts)
{
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            n += counts(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return n;
}

int countPixels(const QImage &image, const QRect &area, QRgb colour)
{
    return countPixels(image, area, [colour](QRgb c) { return c == colour; });
}

// Text drawn in black, smoothed at its edges.
bool dark(QRgb c)
{
    return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90;
}

struct Orientation
{
    const char *name;
    double stepX, stepY;
    // Is column 2 right of column 1? Is row 2 above row 1?
    bool column2Right, row2Above;
};

class PlanOrientation : public ::testing::TestWithParam<Orientation>
{
};

// Seen from above, +X right and +Y up: the spot exposed with the stage at
// X = -(c - 1) * x lies at +(c - 1) * x on the sample, so with a positive X
// step column 2 is right of column 1; with a positive Y step row 2 is above
// row 1. A step of 0 keeps the reading order (column 1 left, row 1 on top).
TEST_P(PlanOrientation, SpotsLieAsOnTheSample)
{
    const run::GridInputs g = grid(2, 3, GetParam().stepX, GetParam().stepY);
    const QPoint c1 = planSpotCentre(g, 1, 1);
    const QPoint c2 = planSpotCentre(g, 1, 2);
    const QPoint c3 = planSpotCentre(g, 1, 3);
    const QPoint r2 = planSpotCentre(g, 2, 1);
    EXPECT_EQ(c2.x() > c1.x(), GetParam().column2Right);
    EXPECT_EQ(c3.x() > c2.x(), GetParam().column2Right) << "columns in one direction";
    EXPECT_EQ(c2.y(), c1.y());
    EXPECT_EQ(r2.y() < c1.y(), GetParam().row2Above);
    EXPECT_EQ(r2.x(), c1.x());

    // The spots of a plan lie where the grid's say, and inside the picture.
    PlanPicture picture;
    picture.plan = run::previewPlan(g);
    const QImage drawn = drawPlanPicture(picture);
    for (std::size_t i = 0; i < picture.plan.spots.size(); ++i) {
        const run::PlanSpot &s = picture.plan.spots[i];
        EXPECT_EQ(planSpotCentre(picture, int(i)), planSpotCentre(g, s.row, s.column));
        EXPECT_TRUE(drawn.rect().contains(planSpotCentre(picture, int(i))));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PlanOrientation,
                         ::testing::Values(Orientation{"positive", 1.5, 1.5, true, true},
                                           Orientation{"stageToMinusEight", 8, 0.5, true, true},
                                           Orientation{"negativeX", -1.5, 1.5, false, true},
                                           Orientation{"negativeY", 1.5, -1.5, true, false},
                                           Orientation{"negative", -1.5, -1.5, false, false},
                                           Orientation{"zero", 0, 0, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A design's tile with nothing to expose is no spot, yet its place in the grid
// shows grey; the tiles with something to expose are drawn as spots.
TEST(PlanOrientation, ADesignsEmptyTilesShowGrey)
{
    const struct
    {
        std::vector<bool> empty;
    } cases[] = {{{false, true, false}}, {{true, false, false}}, {{false, false, true}}};
    for (const auto &c : cases) {
        design::TileGrid tiles = design::tileGrid(3000, 700, 1024, 768, 16, design::Seam::Straight);
        ASSERT_EQ(tiles.columns, 3);
        ASSERT_EQ(tiles.rows, 1);
        design::DesignSettings settings;
        settings.pitchXum = settings.pitchYum = 2;
        settings.fieldWidth = 1024;
        settings.fieldHeight = 768;
        settings.overlap = 16;
        settings.timeMs = 100;
        PlanPicture picture;
        picture.plan = design::designPlan(tiles, c.empty, QStringLiteral("tiles"), settings, 0);
        const QImage drawn = drawPlanPicture(picture);
        for (int column = 1; column <= 3; ++column) {
            // A little above the centre: clear of the label in the middle.
            const QPoint at = planSpotCentre(picture.plan.grid, 1, column) - QPoint(0, 30);
            const bool grey = drawn.pixel(at) == qRgb(0xb4, 0xb4, 0xb4);
            EXPECT_EQ(grey, bool(c.empty[std::size_t(column - 1)])) << "column " << column;
        }
    }
}

// A design's tile rows go +Y with the stage, so its row 2 lies below row 1 on
// the sample, its column 2 right of column 1 as a list's; the spots drawn
// where their rows and columns say.
TEST(PlanOrientation, ADesignsTilesLieUprightAsOnTheSample)
{
    const struct
    {
        run::Action action;
        bool row2Above;
    } cases[] = {{run::Action::Design, false}, {run::Action::List, true}};
    for (const auto &c : cases) {
        PlanPicture picture;
        picture.plan = run::previewPlan(grid(2, 3, 2.016, 1.504));
        picture.plan.action = c.action;
        const auto centreOf = [&](int row, int column) {
            for (std::size_t i = 0; i < picture.plan.spots.size(); ++i) {
                if (picture.plan.spots[i].row == row && picture.plan.spots[i].column == column) {
                    return planSpotCentre(picture, int(i));
                }
            }
            return QPoint(-1, -1);
        };
        const QPoint c1 = centreOf(1, 1);
        const QPoint c2 = centreOf(1, 2);
        const QPoint r2 = centreOf(2, 1);
        EXPECT_GT(c2.x(), c1.x()) << int(c.action);
        EXPECT_EQ(r2.y() < c1.y(), c.row2Above) << int(c.action);
        EXPECT_EQ(r2.x(), c1.x()) << int(c.action);
    }
}

// A design's tiles are drawn where the field calibration placed them: off the
// nominal grid by the difference between the plan's place and whole steps (a
// step a cell), and turned as the field is, counter-clockwise for a positive
// rotation; the subtitle names the calibration, which a run's record carries.
TEST(PlanOrientation, ADesignsTilesLieWhereTheFieldCalibrationPlacedThem)
{
    const struct
    {
        const char *name;
        double rotationMrad, scaleXppm, scaleYppm;
    } cases[] = {
        {"turned counter-clockwise", 50, 0, 0},
        {"turned clockwise", -50, 0, 0},
        {"wider", 0, 100000, 0},
        {"lower", 0, 0, -100000},
    };
    const design::TileGrid tiles =
        design::tileGrid(3000, 1400, 1024, 768, 16, design::Seam::Straight);
    ASSERT_EQ(tiles.columns, 3);
    ASSERT_EQ(tiles.rows, 2);
    design::DesignSettings settings;
    settings.pitchXum = settings.pitchYum = 2;
    settings.fieldWidth = 1024;
    settings.fieldHeight = 768;
    settings.overlap = 16;
    settings.timeMs = 100;
    const std::vector<bool> none(6, false);
    PlanPicture nominal;
    nominal.plan = design::designPlan(tiles, none, QStringLiteral("tiles"), settings, 0);
    nominal.thumbnails = QVector<QImage>(6, planThumbnail(plainMask(Qt::blue), false, false));
    ASSERT_EQ(nominal.plan.spots.size(), 6u);
    const PlanPicture bare = nominal;
    // With a line naming no calibration: the grid where the others' lies.
    setPlanFieldCalibration(nominal, design::FieldCalibration());
    // Picture pixels per mm along X and Y (+Y up), from the nominal grid.
    const auto centreAt = [](const PlanPicture &p, int row, int column) {
        for (std::size_t i = 0; i < p.plan.spots.size(); ++i) {
            if (p.plan.spots[i].row == row && p.plan.spots[i].column == column) {
                return planSpotCentre(p, int(i));
            }
        }
        return QPoint(-1, -1);
    };
    const double perMmX = (centreAt(nominal, 1, 2) - centreAt(nominal, 1, 1)).x() / settings.stepXmm();
    const double perMmY = (centreAt(nominal, 2, 1) - centreAt(nominal, 1, 1)).y() / settings.stepYmm();
    ASSERT_GT(perMmX, 0);
    ASSERT_GT(perMmY, 0);
    const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 100 && qGreen(c) < 100; };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        design::FieldCalibration field;
        field.rotationMrad = c.rotationMrad;
        field.scaleXppm = c.scaleXppm;
        field.scaleYppm = c.scaleYppm;
        field.measured = QDate(2026, 12, 10);
        settings.field = field;
        PlanPicture placed;
        placed.plan = design::designPlan(tiles, none, QStringLiteral("tiles"), settings, 0);
        placed.thumbnails = nominal.thumbnails;
        placed.subtitle = QStringLiteral("6 spots");
        // As the record has it.
        const QJsonObject record = design::designRecord(QStringLiteral("d.bmp"), 3000, 1400,
                                                        QByteArray("00"), settings, tiles, 6);
        setPlanFieldCalibration(placed, fieldCalibrationOfRecord(record));
        EXPECT_EQ(placed.field.rotationMrad, c.rotationMrad);
        EXPECT_EQ(placed.subtitle, QStringLiteral("6 spots"));
        EXPECT_EQ(placed.fieldNote, QStringLiteral("Field calibration %1")
                                        .arg(design::fieldCalibrationText(field)));
        // On a line of its own: the picture is that much taller.
        EXPECT_EQ(planPictureSize(placed).height(), planPictureSize(bare).height() + 18);
        const QImage drawn = drawPlanPicture(placed);
        int last = 0; // the tile moved furthest
        double furthest = 0;
        for (std::size_t i = 0; i < placed.plan.spots.size(); ++i) {
            const run::PlanSpot &s = placed.plan.spots[i];
            const design::SamplePointMm at =
                design::tilePlaceMm(field, s.row - 1, s.column - 1, 1008, 752, 2, 2);
            const design::SamplePointMm grid =
                design::tilePlaceMm(design::FieldCalibration(), s.row - 1, s.column - 1, 1008, 752, 2, 2);
            const QPointF shift((at.xMm - grid.xMm) * perMmX, -(at.yMm - grid.yMm) * perMmY);
            const QPoint moved = planSpotCentre(placed, int(i)) - planSpotCentre(nominal, int(i));
            EXPECT_NEAR(moved.x(), shift.x(), 1.5) << "spot " << i;
            EXPECT_NEAR(moved.y(), shift.y(), 1.5) << "spot " << i;
            if (std::hypot(shift.x(), shift.y()) > furthest) {
                furthest = std::hypot(shift.x(), shift.y());
                last = int(i);
            }
        }
        // The tile moved furthest: its picture is where the plan puts it, not
        // on the grid.
        ASSERT_GT(furthest, 10);
        const QRect onGrid = planThumbnailRect(nominal, last, 0);
        const QRect there = planThumbnailRect(placed, last, 0);
        ASSERT_NE(there.topLeft(), onGrid.topLeft());
        const int area = there.width() * there.height();
        EXPECT_GT(countPixels(drawn, there.adjusted(2, 2, -2, -2), blue), area * 85 / 100);
        EXPECT_LT(countPixels(drawn, onGrid, blue), countPixels(drawn, there, blue) - area / 20);
        // Turned: the top edge rises to the right for a counter-clockwise turn.
        const QPoint topLeft(there.left() + 5, there.top() - 1);
        const QPoint topRight(there.right() - 5, there.top() - 1);
        EXPECT_EQ(blue(drawn.pixel(topRight)), c.rotationMrad > 0);
        EXPECT_EQ(blue(drawn.pixel(topLeft)), c.rotationMrad < 0);
    }

    // Other plans keep the grid as typed and their subtitle.
    PlanPicture list = listPicture({Qt::white}, {100}, grid(1, 2, 1.5, 0));
    list.subtitle = QStringLiteral("2 spots");
    setPlanFieldCalibration(list, settings.field);
    EXPECT_TRUE(list.field.isZero());
    EXPECT_EQ(list.subtitle, QStringLiteral("2 spots"));
    EXPECT_TRUE(list.fieldNote.isEmpty());
}

// After a run (map.png): the thumbnail of the mask each spot received, the
// spot of a fault red, spots not reached grey.
TEST(PlanPictureAfterARun, EachSpotShowsWhatItReceived)
{
    PlanPicture picture = listPicture({Qt::white, Qt::blue}, {100, 200}, grid(2, 3, 1.5, 1.5));
    // Walk: (1,1) (1,2) (1,3) (2,3) (2,2) (2,1); the move to (2,3) failed.
    picture.state.phase = PlanRunState::Ended;
    for (int e = 0; e < 3; ++e) {
        picture.state.results.push_back(result(e, e, run::ExposureResult::Done, 100.0));
    }
    picture.state.spotsReached = 3;
    picture.state.faultSpot = 3;
    picture.state.faultLabel = QStringLiteral("FAULT");
    const QImage drawn = drawPlanPicture(picture);

    const QRgb expected[] = {qRgb(255, 255, 255), qRgb(0, 0, 255), qRgb(255, 255, 255),
                             planpicture::Fault,  planpicture::NotReached,
                             planpicture::NotReached};
    for (int spot = 0; spot < 6; ++spot) {
        EXPECT_EQ(drawn.pixel(planSpotCentre(picture, spot)), expected[spot]) << "spot " << spot;
    }
}

// A mask cut short is drawn hatched and labelled in red with the time it was
// up; one shown for its whole time is not.
TEST(PlanPictureAfterARun, ACutMaskIsHatchedAndLabelledWithItsTimeUp)
{
    PlanPicture picture = listPicture({Qt::white}, {100}, grid(1, 2, 1.5, 0));
    picture.state.phase = PlanRunState::Ended;
    picture.state.spotsReached = 2;
    picture.state.results = {result(0, 0, run::ExposureResult::Done, 100.02),
                             result(1, 1, run::ExposureResult::Cut, 12.3)};
    const QImage drawn = drawPlanPicture(picture);
    const QRect done = planThumbnailRect(picture, 0, 0);
    const QRect cut = planThumbnailRect(picture, 1, 0);
    ASSERT_EQ(done.size(), cut.size());
    EXPECT_EQ(countPixels(drawn, done, planpicture::Fault), 0);
    EXPECT_GT(countPixels(drawn, cut, planpicture::Fault), cut.width() * cut.height() / 20)
        << "hatched";
    // The label under the thumbnail: red for the cut, black for the other.
    const QRect doneLabel(done.left(), done.bottom() + 2, done.width(), 12);
    const QRect cutLabel(cut.left(), cut.bottom() + 2, cut.width(), 12);
    EXPECT_EQ(countPixels(drawn, doneLabel, planpicture::Fault), 0);
    EXPECT_GT(countPixels(drawn, cutLabel, planpicture::Fault), 10);
    EXPECT_GT(countPixels(drawn, doneLabel, dark), 10);
    EXPECT_EQ(countPixels(drawn, cutLabel, dark), 0);
}

struct TimeLabel
{
    double upMs;
    const char *text;
};

class CutLabel : public ::testing::TestWithParam<TimeLabel>
{
};

TEST_P(CutLabel, SaysTheTimeUpInWholeMilliseconds)
{
    EXPECT_EQ(planCutText(GetParam().upMs), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Times, CutLabel,
                         ::testing::Values(TimeLabel{12.3, "cut at 12 ms"},
                                           TimeLabel{11.6, "cut at 12 ms"},
                                           TimeLabel{0, "cut at 0 ms"},
                                           TimeLabel{1500.4, "cut at 1500 ms"},
                                           TimeLabel{-1, "cut"}));

struct ExposureLabel
{
    int timeMs;
    double doseMjCm2;
    const char *text;
};

class UnderTheThumbnail : public ::testing::TestWithParam<ExposureLabel>
{
};

// A series' map is read by dose, with the figure its labels print, and the
// time that dose got under it; a timed exposure keeps its time.
TEST_P(UnderTheThumbnail, ADosedExposureShowsItsDoseAnotherItsTime)
{
    run::PlanExposure e;
    e.timeMs = GetParam().timeMs;
    e.doseMjCm2 = GetParam().doseMjCm2;
    e.irradianceMwCm2 = GetParam().doseMjCm2 > 0 ? 20 : 0;
    EXPECT_EQ(planExposureText(e), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Exposures, UnderTheThumbnail,
                         ::testing::Values(ExposureLabel{2500, 50, "50 mJ/cm²\n2500 ms"},
                                           ExposureLabel{4320, 86.4, "86.4 mJ/cm²\n4320 ms"},
                                           ExposureLabel{5184, 103.68, "103.7 mJ/cm²\n5184 ms"},
                                           ExposureLabel{0, 50, "50 mJ/cm²\ntime unknown"},
                                           ExposureLabel{100, 0, "100 ms"},
                                           ExposureLabel{12000, 0, "12 s"}));

// During a run: spots done white, the spot under way yellow with the mask up
// now framed, spots left pale; a failed mask red.
TEST(PlanPictureDuringARun, DoneUnderWayAndLeftDiffer)
{
    PlanPicture picture;
    picture.plan = run::previewPlan(grid(2, 3, 1, 1));
    picture.state.phase = PlanRunState::Running;
    picture.state.progress.spot = 2;
    picture.state.progress.spotsDone = 2;
    const QImage drawn = drawPlanPicture(picture);
    const QRgb expected[] = {planpicture::Planned, planpicture::Planned, planpicture::UnderWay,
                             planpicture::Left,    planpicture::Left,    planpicture::Left};
    for (int spot = 0; spot < 6; ++spot) {
        EXPECT_EQ(drawn.pixel(planSpotCentre(picture, spot)), expected[spot]) << "spot " << spot;
    }
}

TEST(PlanPictureDuringARun, TheMaskUpIsFramedAndAFailedOneRed)
{
    PlanPicture picture = listPicture({Qt::white, Qt::green, Qt::blue}, {10, 20, 30},
                                      grid(1, 1, 0, 0), true);
    picture.state.phase = PlanRunState::Running;
    picture.state.progress.spot = 0;
    picture.state.progress.exposure = 2;
    picture.state.progress.exposing = true;
    picture.state.results = {result(0, 0, run::ExposureResult::Done, 10),
                             result(0, 1, run::ExposureResult::Failed, -1)};
    const QImage drawn = drawPlanPicture(picture);
    const QRect shown = planThumbnailRect(picture, 0, 0);
    const QRect failed = planThumbnailRect(picture, 0, 1);
    const QRect up = planThumbnailRect(picture, 0, 2);
    EXPECT_EQ(drawn.pixel(shown.center()), qRgb(255, 255, 255));
    EXPECT_EQ(drawn.pixel(failed.center()), planpicture::Fault);
    EXPECT_EQ(drawn.pixel(up.center()), qRgb(0, 0, 255));
    EXPECT_GT(countPixels(drawn, up.adjusted(-6, -6, 6, 6), planpicture::Highlight), 40);
    EXPECT_EQ(countPixels(drawn, shown.adjusted(-6, -6, 6, 6), planpicture::Highlight), 0);
}

// Several masks at one spot ("List on one spot") each get a tile of their own.
TEST(PlanPicture, EveryMaskOfASpotHasItsThumbnail)
{
    const PlanPicture picture = listPicture({Qt::red, Qt::green, Qt::blue, Qt::yellow},
                                            {10, 20, 30, 40}, grid(1, 1, 0, 0), true);
    const QImage drawn = drawPlanPicture(picture);
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    QVector<QRect> tiles;
    for (int m = 0; m < 4; ++m) {
        const QRect tile = planThumbnailRect(picture, 0, m);
        EXPECT_EQ(drawn.pixel(tile.center()), expected[m]) << "mask " << m;
        for (const QRect &other : tiles) {
            EXPECT_FALSE(tile.intersects(other)) << "mask " << m;
        }
        tiles << tile;
    }
}

// A gray tile's bit planes are drawn gray, each as bright as its share of the
// tile's time: at 256 levels, planes of weight 128, 64 and 63 of white masks.
TEST(PlanPicture, AGrayTilesPlanesAreDrawnAsGrayAsTheirShare)
{
    PlanPicture picture = listPicture({Qt::white, Qt::white, Qt::white, Qt::white},
                                      {26, 13, 13, 51}, grid(1, 1, 0, 0), true);
    const int weights[] = {128, 64, 63, 0};
    for (int f = 0; f < 4; ++f) {
        picture.plan.frames[std::size_t(f)].levelWeight = weights[f];
        picture.plan.frames[std::size_t(f)].levels = weights[f] > 0 ? 256 : 0;
    }
    const QImage drawn = drawPlanPicture(picture);
    for (int m = 0; m < 4; ++m) {
        const int want = weights[m] > 0 ? weights[m] : 255; // 255 × weight / 255
        const QRgb pixel = drawn.pixel(planThumbnailRect(picture, 0, m).center());
        EXPECT_NEAR(qRed(pixel), want, 2) << "frame " << m;
        EXPECT_EQ(qRed(pixel), qGreen(pixel)) << "frame " << m;
        EXPECT_EQ(qRed(pixel), qBlue(pixel)) << "frame " << m;
    }
}

// The masks of the list that no spot shows are named under the plan in orange.
TEST(PlanPicture, MasksNoSpotShowsAreNamedUnderThePlan)
{
    const PlanPicture allShown =
        listPicture({Qt::white, Qt::white}, {10, 10}, grid(1, 2, 1, 1));
    const PlanPicture leftOut =
        listPicture({Qt::white, Qt::white, Qt::white}, {10, 10, 10}, grid(1, 1, 1, 1));
    EXPECT_EQ(unusedMaskNames(leftOut.plan), (QStringList{"mask1.bmp", "mask2.bmp"}));
    EXPECT_TRUE(unusedMaskNames(allShown.plan).isEmpty());
    const QImage withNames = drawPlanPicture(leftOut);
    const QImage without = drawPlanPicture(allShown);
    const auto footer = [](const QImage &image) {
        return QRect(0, image.height() - 60, image.width(), 60);
    };
    EXPECT_GT(countPixels(withNames, footer(withNames), planpicture::Unused), 20);
    EXPECT_EQ(countPixels(without, without.rect(), planpicture::Unused), 0);
}

// Up to 20 x 20 the picture is drawn at full size; beyond, it is scaled down to
// no more than the size of a 20 x 20 grid, its spots still where
// planSpotCentre says.
TEST(PlanPicture, LargeGridsAreScaledToTheSizeOfTwentyByTwenty)
{
    PlanPicture twenty;
    twenty.plan = run::previewPlan(grid(20, 20, 1, 1));
    PlanPicture fifty = listPicture({Qt::blue}, {5}, grid(50, 50, 1, 1));
    fifty.state.phase = PlanRunState::Ended;
    fifty.state.spotsReached = 1;
    fifty.state.results = {result(0, 0, run::ExposureResult::Done, 5)};
    const QImage full = drawPlanPicture(twenty);
    const QImage scaled = drawPlanPicture(fifty);
    EXPECT_LE(scaled.width(), full.width());
    EXPECT_LE(scaled.height(), full.height());
    EXPECT_GT(scaled.width(), full.width() * 9 / 10);
    EXPECT_EQ(scaled.pixel(planSpotCentre(fifty, 0)), qRgb(0, 0, 255));
    EXPECT_EQ(scaled.pixel(planSpotCentre(fifty, 1)), planpicture::NotReached);
    EXPECT_GT(full.width(), 20 * 100) << "readable at 100 %";
}

// A grid too large to be read at 100 % comes in parts at full size: each spot
// in the part that holds its cell, in the colours of the whole picture, with its
// number, which the whole picture at its size leaves out.
struct PartCase
{
    const char *name;
    QRect cells;      // of the part
    QSize cellCount;  // the part holds after cutting to the grid
    bool holdsFirstSpot;
};

void PrintTo(const PartCase &c, std::ostream *os)
{
    *os << c.name;
}

// A spot's number is in the path's blue, however faint; its border is grey.
bool numberInk(QRgb c)
{
    return qBlue(c) > qRed(c) + 30;
}

class PlanPictureParts : public ::testing::TestWithParam<PartCase>
{
};

TEST_P(PlanPictureParts, ShowTheirSpotsAtFullSize)
{
    const PartCase &c = GetParam();
    PlanPicture fifty = listPicture({Qt::blue}, {5}, grid(50, 50, 1, 1));
    fifty.state.phase = PlanRunState::Ended;
    fifty.state.spotsReached = 1;
    fifty.state.results = {result(0, 0, run::ExposureResult::Done, 5)};
    const QImage part = drawPlanPicturePart(fifty, c.cells);
    ASSERT_EQ(part.size(), QSize(c.cellCount.width() * 132, c.cellCount.height() * 128));
    const auto inked = [&part](const QPoint &cell) {
        // The spot's number band, inside its border.
        const QRect band(cell.x() * 132 + 10, cell.y() * 128 + 8, 40, 14);
        return countPixels(part, band, numberInk);
    };
    const QPoint corner = c.cells.topLeft();
    for (int spot : {0, 1, 2}) {
        const QPoint cell = planGridCell(fifty.plan, spot) - corner;
        if (!QRect(QPoint(), c.cellCount).contains(cell)) {
            EXPECT_TRUE(spot != 0 || !c.holdsFirstSpot);
            continue;
        }
        EXPECT_TRUE(spot != 0 || c.holdsFirstSpot);
        const QPoint centre(cell.x() * 132 + 66, cell.y() * 128 + 64);
        EXPECT_EQ(part.pixel(centre), spot == 0 ? qRgb(0, 0, 255) : planpicture::NotReached)
            << "spot " << spot + 1;
        if (spot == 0) {
            EXPECT_GT(inked(cell), 3) << "its number";
        }
    }
    // The whole picture at its size: the first spot without its number.
    const QImage whole = drawPlanPicture(fifty);
    const QRect area = planSpotArea(fifty, 0);
    const double scale = area.width() / 132.0;
    const QRect band(int(area.left() + 10 * scale), int(area.top() + 8 * scale), int(40 * scale),
                     int(14 * scale));
    EXPECT_EQ(countPixels(whole, band, numberInk), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PlanPictureParts,
    ::testing::Values(
        // Positive steps: row 1 at the bottom, so the first spot is in the last band.
        PartCase{"bottomLeft", QRect(0, 40, 20, 20), QSize(20, 10), true},
        PartCase{"topLeft", QRect(0, 0, 20, 20), QSize(20, 20), false},
        PartCase{"rightEdge", QRect(40, 40, 20, 20), QSize(10, 10), false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
