// The printed plan ("veldra --plan"): every spot with its position and what it
// shows, and totals a script or an operator can check against the run.
#include "run/plan_text.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

using run::ExposurePlan;
using run::GridInputs;

struct TotalsCase
{
    const char *name;
    std::function<ExposurePlan()> plan;
    double velocityMmS;
    int exposures;
    int dosedWithoutTime;
    long long exposureMs;
    long long waitMs;
    double moveMm;
    double moveMs;
};

// Each case's figures worked out by hand from its grid: the serpentine's moves,
// one wait per spot, the way back from the last spot to the origin.
TEST(PlanText, TotalsCountExposuresWaitsAndMoves)
{
    const TotalsCase cases[] = {
        // 2 × 3, X 1.5 mm, Y 2 mm: four X moves, one Y move, back 2 mm in Y.
        {"list over a 2 × 3 grid",
         [] {
             return run::listPlan({"a.bmp", "b.bmp"}, {100, 250}, GridInputs{2, 3, 1.5, 2, 500},
                                  false);
         },
         10, 6, 0, 3 * 100 + 3 * 250, 6 * 500, 4 * 1.5 + 2 + 2, 1000},
        // Every row at every spot; back from column 3 of row 1: 2 × 1 mm in X.
        {"list on one spot each",
         [] {
             return run::listPlan({"a.bmp", "b.bmp"}, {100, 250}, GridInputs{1, 3, 1, 1, 0}, true);
         },
         4, 6, 0, 3 * 350, 0, 2 + 2, 1000},
        // One spot: no move, one wait after it.
        {"single on one spot",
         [] {
             return run::singlePlan("c.bmp", 500, GridInputs{1, 1, 1.5, 1.5, 1000});
         },
         10, 1, 0, 500, 1000, 0, 0},
        // A 3 × 1 column walks 2 × 0.5 mm down and back 1 mm; the longer axis of
        // a move counts (both axes move at once).
        {"preview down one column",
         [] {
             return run::previewPlan(GridInputs{3, 1, 7, 0.5, 200});
         },
         2, 0, 0, 0, 600, 0.5 + 0.5 + 1, 1000},
        {"moves not counted without a velocity",
         [] {
             return run::previewPlan(GridInputs{1, 2, 3, 3, 0});
         },
         0, 0, 0, 0, 0, 3 + 3, 0},
        {"doses without times",
         [] {
             ExposurePlan p =
                 run::listPlan({"a.bmp", "b.bmp"}, {0, 40}, GridInputs{1, 2, 1, 1, 0}, false);
             p.spots[0].exposures[0].doseMjCm2 = 12;
             return p;
         },
         1, 2, 1, 40, 0, 1 + 1, 2000},
    };
    for (const TotalsCase &c : cases) {
        SCOPED_TRACE(c.name);
        const run::PlanTotals t = run::planTotals(c.plan(), c.velocityMmS);
        EXPECT_EQ(t.exposures, c.exposures);
        EXPECT_EQ(t.dosedWithoutTime, c.dosedWithoutTime);
        EXPECT_EQ(t.exposureMs, c.exposureMs);
        EXPECT_EQ(t.waitMs, c.waitMs);
        EXPECT_DOUBLE_EQ(t.moveMm, c.moveMm);
        EXPECT_DOUBLE_EQ(t.moveMs, c.moveMs);
        EXPECT_DOUBLE_EQ(t.runMs, double(c.exposureMs + c.waitMs) + c.moveMs);
    }
}

TEST(PlanText, EverySpotIsPrintedWithItsPositionAndMasks)
{
    const ExposurePlan plan =
        run::listPlan({"/m/a.bmp", "/m/b.bmp"}, {100, 250}, GridInputs{2, 2, 1.5, 2, 500}, false);
    const QStringList lines = run::planText(plan, 10).split('\n');
    const QStringList expected{
        "Plan: list, 2 × 2 spots, steps X 1.5 mm, Y 2 mm, wait 0.5 s before each move",
        "Spots in walking order (position of the stage from where it stands at the start):",
        "1. row 1, column 1 at X 0 mm, Y 0 mm:",
        "   /m/a.bmp 100 ms",
        "2. row 1, column 2 at X -1.5 mm, Y 0 mm:",
        "   /m/b.bmp 250 ms",
        "3. row 2, column 2 at X -1.5 mm, Y -2 mm:",
        "   /m/a.bmp 100 ms",
        "4. row 2, column 1 at X 0 mm, Y -2 mm:",
        "   /m/b.bmp 250 ms",
        "Exposures: 4",
        "Exposure time: 0.7 s",
        // 1.5 + 2 + 1.5 mm of moves and 2 mm back, at 10 mm/s.
        "Estimated run time: 3.4 s (exposures 0.7 s, waits 2 s, moves 7 mm at 10 mm/s: 0.7 s)",
        "",
    };
    EXPECT_EQ(lines, expected);
}

TEST(PlanText, DosesArePrintedWithTheirTimesWhenKnown)
{
    ExposurePlan plan =
        run::listPlan({"a.bmp", "b.bmp", "c.bmp"}, {0, 2500, 30}, GridInputs{1, 1, 1, 1, 0}, true);
    plan.spots[0].exposures[0].doseMjCm2 = 40;
    plan.spots[0].exposures[1].doseMjCm2 = 50;
    const QString text = run::planText(plan, 10);
    EXPECT_TRUE(text.contains("Every mask of the list at every spot\n"));
    EXPECT_TRUE(text.contains("\n   a.bmp 40 mJ/cm² (time unknown)\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\n   b.bmp 50 mJ/cm² (2500 ms)\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n   c.bmp 30 ms\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(
        "Exposure time: 2.53 s, and 1 exposure by dose whose time the lamp's irradiance gives\n"))
        << text.toStdString();
    // No total that leaves the unknown time out.
    EXPECT_TRUE(text.contains("Estimated run time: not known until the lamp is asked (the times "
                              "of the exposures by dose come from its irradiance at the start of "
                              "the run); besides them: exposures 2.53 s, waits 0 s, moves 0 mm at "
                              "10 mm/s: 0 s\n"))
        << text.toStdString();
}

// Masks of a list longer than the grid's spots are named: "--run" refuses
// such a run, and the plan says so rather than print it as if all were shown.
TEST(PlanText, MasksThatNoSpotShowsAreNamed)
{
    const ExposurePlan plan = run::listPlan({"/m/a.bmp", "/m/b.bmp", "/m/c.bmp"}, {100, 250, 30},
                                            GridInputs{1, 1, 1.5, 2, 500}, false);
    const QString text = run::planText(plan, 10);
    EXPECT_TRUE(text.endsWith("2 of the 3 masks will be shown at no spot (the grid has 1 spot); "
                              "--run does not start such a run:\n   /m/b.bmp\n   /m/c.bmp\n"))
        << text.toStdString();
    EXPECT_FALSE(run::planText(run::listPlan({"/m/a.bmp"}, {100}, GridInputs{1, 2, 1.5, 2, 500},
                                             false),
                               10)
                     .contains("no spot"));
}

TEST(PlanText, APreviewSaysItExposesNothing)
{
    const QString text = run::planText(run::previewPlan(GridInputs{1, 2, 1, 1, 0}), 0);
    EXPECT_TRUE(text.contains("1. row 1, column 1 at X 0 mm, Y 0 mm: no exposure\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Exposures: 0\n"));
    EXPECT_TRUE(text.contains("moves of 2 mm not counted")) << text.toStdString();
}

TEST(PlanText, NumbersAreShortAndExact)
{
    const std::pair<double, const char *> seconds[] = {{1250, "1.25 s"}, {0, "0 s"},
                                                       {1, "0.001 s"},   {60000, "60 s"},
                                                       {0.4, "0 s"},     {1234567, "1234.567 s"}};
    for (const auto &[ms, text] : seconds) {
        EXPECT_EQ(run::secondsText(ms), text) << ms;
    }
    // To the stage's step of 0.1 µm: a design's tile at 0.96 µm a mirror is
    // 1.8432 mm on, not 1.843.
    const std::pair<double, const char *> millimetres[] = {
        {-1.5, "-1.5"},      {0.1 * 3, "0.3"},   {-0.00001, "0"},           {2, "2"},
        {1.00006, "1.0001"}, {-12.25, "-12.25"}, {1920 * 0.96e-3, "1.8432"}};
    for (const auto &[mm, text] : millimetres) {
        EXPECT_EQ(run::millimetresText(mm), text) << mm;
    }
}

} // namespace
