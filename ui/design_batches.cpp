// A design whose tiles do not fit in the board's memory at once: its plan in
// batches (run/plan_batches.h), refused with one box before anything moves
// when even that cannot be. The record of each batch as it reaches the board
// during the run is the station's (core/station_record.cpp).
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/plan_batches.h"
#include "ui/veldra.h"

#include <QCheckBox>

bool VELDRA::batchDesignPlan(run::ExposurePlan &plan)
{
    plan.batches.clear();
    batchLoader->setFlips(nsFlipBox->isChecked(), weFlipBox->isChecked());
    if (!dmd->isBoardOpen()) {
        return true; // a rehearsal: nothing goes on a board
    }
    const int boardSlots = dmd->frameCapacity();
    const run::BatchSplit split = run::splitIntoBatches(plan, boardSlots);
    if (split.ok()) {
        plan.batches = split.batches;
        return true;
    }
    const run::PlanSpot &at = plan.spots[std::size_t(split.spot)];
    if (split.problem == run::BatchSplit::SpotTooLarge) {
        warn(QStringLiteral("The design's tiles cannot be put on the DMD board, not even in "
                            "batches: the tile at row %1, column %2 takes %3 frames with its "
                            "black frame, and the board holds %4. The exposure does not start.")
                 .arg(at.row)
                 .arg(at.column)
                 .arg(split.slotsNeeded)
                 .arg(boardSlots));
    } else {
        warn(QStringLiteral("The design's tiles cannot be put on the DMD board in batches: the "
                            "tile at row %1, column %2 does not follow the tiles before it in "
                            "download order. The exposure does not start.")
                 .arg(at.row)
                 .arg(at.column));
    }
    return false;
}
