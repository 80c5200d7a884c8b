// The plan builders: which spot shows which frame, where each spot lies and how
// the stage gets there, for the three actions of the window.
#include "run/exposure_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using run::ExposurePlan;
using run::GridInputs;

// A plan as text: one "r,c:frames" item per spot in walking order, the frames
// of its exposures joined by '+', '-' for a spot without exposures.
std::string shape(const ExposurePlan &plan)
{
    // Positions and moves are left out, so the string checks only the walking order and which
    // frames each spot shows.
    std::string s;
    for (const run::PlanSpot &spot : plan.spots) {
        // A space goes only between items, never before the first or after the last.
        if (!s.empty()) {
            s += ' ';
        }
        s += std::to_string(spot.row) + ',' + std::to_string(spot.column) + ':';
        if (spot.exposures.empty()) {
            s += '-';
        }
        for (std::size_t i = 0; i < spot.exposures.size(); ++i) {
            // The '+' starts from the second exposure, so a spot with frames 0, 1 and 2 reads
            // "0+1+2".
            s += (i ? "+" : "") + std::to_string(spot.exposures[i].frame);
        }
    }
    return s;
}

struct ListCase
{
    const char *name;
    int masks;
    int rows;
    int columns;
    // When set, every spot shows the whole list in row order rather than one frame per spot.
    bool oneSpot;
    const char *expected;
    // Frames of the list that no spot shows, in the ascending order the cases give them.
    std::vector<int> unused;
};

TEST(ExposurePlan, ListRowsWrapOverTheSerpentine)
{
    // In "list wraps", two masks over 2 rows of 3 columns walk row 1 left to right and row 2 right
    // to left, with frames 0,1,0,1,0,1 in walking order. With three masks and one spot, only frame
    // 0 is shown, and 1 and 2 stay unused.
    const ListCase cases[] = {
        {"one mask, one spot", 1, 1, 1, false, "1,1:0", {}},
        {"more masks than spots", 3, 1, 1, false, "1,1:0", {1, 2}},
        {"list wraps", 2, 2, 3, false, "1,1:0 1,2:1 1,3:0 2,3:1 2,2:0 2,1:1", {}},
        {"zero rows count as one", 3, 0, 2, false, "1,1:0 1,2:1", {2}},
        {"one spot shows every row", 3, 1, 2, true, "1,1:0+1+2 1,2:0+1+2", {}},
        {"single column walks down", 2, 3, 1, false, "1,1:0 2,1:1 3,1:0", {}},
    };
    for (const ListCase &c : cases) {
        QStringList masks;
        QVector<int> times;
        for (int i = 0; i < c.masks; ++i) {
            masks << QStringLiteral("m%1.bmp").arg(i);
            times << 10 * (i + 1);
        }
        // Steps of 1.5 mm in X and 2.0 mm in Y, with a wait of 300 ms. Only rows, columns and the
        // one-spot choice shape the expected text.
        GridInputs grid{c.rows, c.columns, 1.5, 2.0, 300};
        const ExposurePlan plan = run::listPlan(masks, times, grid, c.oneSpot);
        EXPECT_EQ(shape(plan), c.expected) << c.name;
        EXPECT_EQ(plan.unusedFrames(), c.unused) << c.name;
        EXPECT_TRUE(plan.isCyclic()) << c.name;
        for (const run::PlanSpot &spot : plan.spots) {
            for (const run::PlanExposure &e : spot.exposures) {
                // Mask i is given 10*(i+1) ms, so an exposure's time tells which list entry it
                // came from.
                EXPECT_EQ(e.timeMs, 10 * (e.frame + 1)) << c.name;
                // Frames keep the list's order: frame n is list row n.
                EXPECT_EQ(plan.frames[std::size_t(e.frame)].listRow, e.frame) << c.name;
            }
        }
    }
}

TEST(ExposurePlan, PositionsAndMovesFollowTheSteps)
{
    // Two rows of three columns, steps of 1.5 mm and 2.0 mm, and one mask of 500 ms at every spot.
    const ExposurePlan plan = run::singlePlan(QStringLiteral("a.bmp"), 500, {2, 3, 1.5, 2.0, 0});
    struct Expected
    {
        double x, y, dx, dy;
    };
    // Each column goes 1.5 mm toward negative X and each row 2 mm toward negative Y. The step to
    // row 2 is a pure Y move of -2 at column 3, and X then walks back by +1.5 per spot.
    const Expected expected[] = {
        {0, 0, 0, 0},       {-1.5, 0, -1.5, 0},   {-3, 0, -1.5, 0},
        {-3, -2, 0, -2},    {-1.5, -2, 1.5, 0},   {0, -2, 1.5, 0},
    };
    ASSERT_EQ(plan.spots.size(), 6u);
    double x = 0, y = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const run::PlanSpot &s = plan.spots[i];
        EXPECT_DOUBLE_EQ(s.xMm, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(s.yMm, expected[i].y) << i;
        EXPECT_DOUBLE_EQ(s.moveXmm, expected[i].dx) << i;
        EXPECT_DOUBLE_EQ(s.moveYmm, expected[i].dy) << i;
        // The moves add up to the positions: the walk never drifts.
        x += s.moveXmm;
        y += s.moveYmm;
        EXPECT_DOUBLE_EQ(x, s.xMm) << i;
        EXPECT_DOUBLE_EQ(y, s.yMm) << i;
    }
    // Six spots of one exposure each: 6 × 500 ms = 3000 ms.
    EXPECT_EQ(plan.exposureCount(), 6);
    EXPECT_EQ(plan.exposureMs(), 3000);
    EXPECT_TRUE(plan.needsStage());
}

TEST(ExposurePlan, PreviewWalksWithoutExposures)
{
    const ExposurePlan plan = run::previewPlan({1, 2, 1.0, 1.0, -5});
    EXPECT_EQ(shape(plan), "1,1:- 1,2:-");
    EXPECT_TRUE(plan.isPreview());
    EXPECT_EQ(plan.waitMs, 0); // a negative wait is no wait
    EXPECT_EQ(plan.exposureCount(), 0);
    // A single spot has nowhere to move, so no stage is needed.
    EXPECT_FALSE(run::previewPlan({1, 1, 1.0, 1.0, 0}).needsStage());
}

TEST(ExposurePlan, CyclicOrderIsChecked)
{
    // Two masks over three spots show frames 0, 1, 0, the order in which the board steps through
    // them.
    ExposurePlan plan = run::listPlan({"a", "b"}, {1, 1}, {1, 3, 1, 1, 0}, false);
    EXPECT_TRUE(plan.isCyclic());
    plan.spots[1].exposures[0].frame = 0; // the board would show b here
    EXPECT_FALSE(plan.isCyclic());
}

} // namespace
