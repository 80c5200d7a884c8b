// A design whose tiles do not fit in the board's memory at once: its plan in
// batches (run/plan_batches.h), refused with one box before anything moves
// when even that cannot be; and the record of each batch as it reaches the
// board during the run.
#include "dmd/dmd.h"
#include "job/job_file.h"
#include "run/dmd_batch_loader.h"
#include "run/plan_batches.h"
#include "ui/veldra.h"

#include <QCheckBox>
#include <QFile>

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

void VELDRA::recordBatchDownloaded(int batch)
{
    const run::ExposurePlan *plan = exposureRun->plan();
    if (runRecord == nullptr || plan == nullptr) {
        return;
    }
    // The frame list holds the batch's masks as the board got them (the
    // mirrored copies when flipped), each followed by the black frame.
    const std::vector<std::string> frames = dmd->frameList();
    QVector<RunSettings::Mask> masks;
    const std::vector<run::PlanFrame> own = run::batchFrames(*plan, batch);
    for (std::size_t k = 0; k < own.size(); ++k) {
        const QString downloaded = 2 * k < frames.size()
                                       ? QFile::decodeName(frames[2 * k].c_str())
                                       : own[k].file;
        QString sha;
        QFile file(downloaded);
        if (file.open(QIODevice::ReadOnly)) {
            sha = job::sha256Hex(file.readAll());
        }
        const int first = plan->batches[std::size_t(batch)].firstFrame;
        const RunSettings::Mask &before = runRecord->runSettings().masks.value(first + int(k));
        masks.append({own[k].file, downloaded, before.timeMs, sha});
    }
    runRecord->batchDownloaded(batch, QDateTime::currentDateTime(), masks);
}
