#pragma once

// A plan whose frames do not fit in the board's memory runs in batches: each a
// run of frames in download order, shown by a run of spots in walking order,
// and cyclic on its own as the board shows it (its spots step through its
// frames from its first). Between two batches the run closes the shutter and
// downloads the next one (run/exposure_run.h); so no spot may need more frames
// than the board holds, and no frame may come back once a later batch began.

#include "run/exposure_plan.h"

#include <vector>

namespace run {

struct BatchSplit
{
    enum Problem
    {
        None,
        SpotTooLarge, // one spot shows more frames than the board holds
        OutOfOrder,   // a spot shows a frame again, or not the next one
    };
    std::vector<PlanBatch> batches;
    Problem problem = None;
    int spot = -1;        // the spot that cannot be placed, an index into the plan's spots
    int slotsNeeded = 0;  // board slots that spot's frames take (SpotTooLarge)

    bool ok() const { return problem == None; }
};

// Splits `plan` (cyclic, as ExposureRun::start wants it) for a board that
// takes `boardSlots` frames in one download, each of the plan's frames taking
// `slotsPerFrame` of them (a mask and its black frame). A plan that fits is one
// batch of everything. Spots without exposures go with the batch before them.
// Frames after the last one shown belong to no batch: nothing downloads them.
BatchSplit splitIntoBatches(const ExposurePlan &plan, int boardSlots, int slotsPerFrame = 2);

// The batches the run downloads one after another: 1 for a plan without them.
int batchCount(const ExposurePlan &plan);
// The batch (from 0) whose frames the spot shows.
int batchOfSpot(const ExposurePlan &plan, int spot);
// The frames of a batch, in download order; every frame of a plan without batches.
std::vector<PlanFrame> batchFrames(const ExposurePlan &plan, int batch);
// True for a plan without batches or of one; otherwise when its batches cover
// its spots and its shown frames in order, each non-empty and cyclic.
bool batchesValid(const ExposurePlan &plan);

} // namespace run
