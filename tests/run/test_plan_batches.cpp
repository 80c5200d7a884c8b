// A plan's frames split into batches that fit on the board: each a run of
// frames in download order shown by a run of spots in walking order, cyclic on
// its own; refused when one spot needs more than the board holds or a frame
// would have to come back.
#include "design/design_plan.h"
#include "run/plan_batches.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using run::BatchSplit;
using run::ExposurePlan;

// n masks over one row of n spots: spot k shows frame k (a design's shape).
ExposurePlan oneEach(int n)
{
    QStringList masks;
    QVector<int> times;
    for (int i = 0; i < n; ++i) {
        masks << QStringLiteral("/m/t%1.bmp").arg(i + 1);
        times << 10;
    }
    run::GridInputs grid;
    grid.columns = n;
    grid.stepXmm = 1;
    return run::listPlan(masks, times, grid, false);
}

// A design's plan over rows × columns tiles; `empty` marks tiles with nothing
// to expose, row by row.
ExposurePlan design(int rows, int columns, const std::vector<bool> &empty)
{
    design::TileGrid grid;
    grid.rows = rows;
    grid.columns = columns;
    design::DesignSettings s;
    s.pitchXum = 1;
    s.pitchYum = 1;
    s.timeMs = 20;
    s.fieldWidth = 1024;
    s.fieldHeight = 768;
    return design::designPlan(grid, empty, QStringLiteral("/runs/r/tiles"), s, 0);
}

ExposurePlan listOf(int masks, int spots, bool oneSpot)
{
    ExposurePlan plan = oneEach(masks);
    run::GridInputs grid;
    grid.columns = spots;
    QStringList files;
    QVector<int> times;
    for (const run::PlanFrame &f : plan.frames) {
        files << f.file;
        times << 10;
    }
    return run::listPlan(files, times, grid, oneSpot);
}

// "f<first>+<count> s<first>+<count>" per batch, " | " between them.
std::string shape(const std::vector<run::PlanBatch> &batches)
{
    std::string text;
    for (const run::PlanBatch &b : batches) {
        if (!text.empty()) {
            text += " | ";
        }
        text += "f" + std::to_string(b.firstFrame) + "+" + std::to_string(b.frameCount) + " s" +
                std::to_string(b.firstSpot) + "+" + std::to_string(b.spotCount);
    }
    return text;
}

struct SplitCase
{
    const char *name;
    std::function<ExposurePlan()> plan;
    int boardSlots;
    BatchSplit::Problem problem;
    std::string batches; // when split
    int spot;            // the spot refused, -1 when split
    int slotsNeeded;
};

TEST(PlanBatches, SplitsWhatDoesNotFitAndRefusesWhatCannotBeSplit)
{
    const bool E = true, o = false;
    const SplitCase cases[] = {
        {"fits in one", [] { return oneEach(3); }, 8, BatchSplit::None, "f0+3 s0+3", -1, 0},
        {"exactly full", [] { return oneEach(3); }, 6, BatchSplit::None, "f0+3 s0+3", -1, 0},
        {"one tile over", [] { return oneEach(4); }, 6, BatchSplit::None, "f0+3 s0+3 | f3+1 s3+1",
         -1, 0},
        {"odd slots leave one unused", [] { return oneEach(5); }, 9, BatchSplit::None,
         "f0+4 s0+4 | f4+1 s4+1", -1, 0},
        {"one tile per batch", [] { return oneEach(3); }, 3, BatchSplit::None,
         "f0+1 s0+1 | f1+1 s1+1 | f2+1 s2+1", -1, 0},
        // Tiles (1, 2) and (2, 2) are empty: four spots, four frames.
        {"empty tiles skipped", [=] { return design(2, 3, {o, E, o, o, E, o}); }, 4,
         BatchSplit::None, "f0+2 s0+2 | f2+2 s2+2", -1, 0},
        // The origin's tile is empty: a spot without frames opens the first batch.
        {"empty origin tile", [=] { return design(2, 2, {E, o, o, o}); }, 4, BatchSplit::None,
         "f0+2 s0+3 | f2+1 s3+1", -1, 0},
        {"too small for one spot", [] { return oneEach(2); }, 1, BatchSplit::SpotTooLarge, "", 0,
         2},
        {"no memory at all", [] { return oneEach(2); }, 0, BatchSplit::SpotTooLarge, "", 0, 2},
        {"a spot of three masks on room for two", [] { return listOf(3, 2, true); }, 4,
         BatchSplit::SpotTooLarge, "", 0, 6},
        // A list shorter than its walk comes back to its first mask.
        {"a frame comes back", [] { return listOf(3, 5, false); }, 4, BatchSplit::OutOfOrder, "",
         3, 0},
    };
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ExposurePlan plan = c.plan();
        ASSERT_TRUE(plan.isCyclic());
        const BatchSplit split = run::splitIntoBatches(plan, c.boardSlots);
        EXPECT_EQ(split.problem, c.problem);
        EXPECT_EQ(split.spot, c.spot);
        EXPECT_EQ(split.slotsNeeded, c.slotsNeeded);
        if (!split.ok()) {
            continue;
        }
        EXPECT_EQ(shape(split.batches), c.batches);
        plan.batches = split.batches;
        EXPECT_TRUE(run::batchesValid(plan));
        int frames = 0;
        for (int b = 0; b < int(split.batches.size()); ++b) {
            const std::vector<run::PlanFrame> own = run::batchFrames(plan, b);
            EXPECT_LE(2 * int(own.size()), c.boardSlots) << "batch " << b;
            for (const run::PlanFrame &f : own) {
                EXPECT_EQ(f.file, plan.frames[std::size_t(frames++)].file) << "batch " << b;
            }
            const run::PlanBatch &batch = split.batches[std::size_t(b)];
            for (int s = batch.firstSpot; s < batch.firstSpot + batch.spotCount; ++s) {
                EXPECT_EQ(run::batchOfSpot(plan, s), b) << "spot " << s;
            }
        }
        EXPECT_EQ(frames, int(plan.frames.size())) << "every frame in one batch";
        EXPECT_EQ(run::batchCount(plan), int(split.batches.size()));
    }
}

// Batches a run is handed are checked before it starts: each must be what the
// board can show once its frames are downloaded.
TEST(PlanBatches, OnlyBatchesTheBoardCanShowAreValid)
{
    struct Case
    {
        const char *name;
        std::vector<run::PlanBatch> batches;
        bool valid;
    };
    const Case cases[] = {
        {"none", {}, true},
        {"one of everything", {{0, 4, 0, 4}}, true},
        {"one that leaves frames out", {{0, 3, 0, 4}}, false},
        {"two in order", {{0, 3, 0, 3}, {3, 1, 3, 1}}, true},
        {"a gap in the frames", {{0, 2, 0, 2}, {3, 1, 2, 2}}, false},
        {"frames shown by the wrong batch", {{0, 2, 0, 3}, {2, 2, 3, 1}}, false},
        {"spots left over", {{0, 2, 0, 2}, {2, 1, 2, 1}}, false},
        {"a batch without frames", {{0, 4, 0, 4}, {4, 0, 4, 0}}, false},
        {"beyond the frames", {{0, 2, 0, 2}, {2, 3, 2, 2}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExposurePlan plan = oneEach(4);
        plan.batches = c.batches;
        EXPECT_EQ(run::batchesValid(plan), c.valid);
    }
}

TEST(PlanBatches, APlanWithoutBatchesIsOneOfAllItsFrames)
{
    const ExposurePlan plan = oneEach(3);
    EXPECT_EQ(run::batchCount(plan), 1);
    EXPECT_EQ(run::batchOfSpot(plan, 2), 0);
    ASSERT_EQ(run::batchFrames(plan, 0).size(), 3u);
    EXPECT_EQ(run::batchFrames(plan, 0)[2].file, QStringLiteral("/m/t3.bmp"));
}

} // namespace
