// The station's side of the run record (core/run_record.h): the settings as
// the run reads them at its start, each exposure with its spot and timing as
// the run reports it, each later batch as it reaches the board, and the end
// with its outcome. None of them waits for a file.
#include "core/run_record.h"
#include "core/station.h"
#include "dmd/dmd.h"
#include "job/job_file.h"
#include "run/plan_batches.h"

#include <QFile>

#include <algorithm>

RunRecord *core::Station::record()
{
    if (runRecord == nullptr) {
        runRecord = new RunRecord(this);
    }
    return runRecord;
}

QString core::Station::lastRunFolder() const
{
    return runRecord != nullptr ? runRecord->folder() : QString();
}

void core::Station::recordRunStart(RunSettings s, const run::ExposurePlan &plan)
{
    record();
    maskUpForRecord = false;
    if (s.action != RunSettings::Preview) {
        // The frame list holds each mask as the board got it, then the black frame.
        const std::vector<std::string> frames = dmd->frameList();
        for (int i = 0; i < s.masks.size(); ++i) {
            RunSettings::Mask &mask = s.masks[i];
            const std::size_t frame = 2 * std::size_t(i);
            const QString downloaded =
                frame < frames.size() ? QFile::decodeName(frames[frame].c_str()) : mask.file;
            // The record hashes what the board got off this thread; a later
            // batch's copy and hash are recorded when it gets there.
            mask.downloaded = downloaded;
            mask.downloadedSha256.clear();
        }
    }
    s.boardOpen = dmd->isBoardOpen();
    s.boardKind = dmd->boardKind();
    s.boardMemoryBytes = dmd->boardMemoryBytes();
    s.uvIntensity = intensity;
    runRecord->begin(s, plan);
}

void core::Station::recordBatchDownloaded(int batch)
{
    const run::ExposurePlan *plan = runEngine->plan();
    if (runRecord == nullptr || plan == nullptr) {
        return;
    }
    // The frame list holds the batch's masks as the board got them (the
    // mirrored copies when flipped), each followed by the black frame.
    const std::vector<std::string> frames = dmd->frameList();
    QVector<RunSettings::Mask> masks;
    const std::vector<run::PlanFrame> own = run::batchFrames(*plan, batch);
    for (std::size_t k = 0; k < own.size(); ++k) {
        const QString downloaded =
            2 * k < frames.size() ? QFile::decodeName(frames[2 * k].c_str()) : own[k].file;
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

void core::Station::recordMaskShown(int spot, int exposure)
{
    const run::ExposurePlan *plan = runEngine->plan();
    if (runRecord == nullptr || !runRecord->isRunning() || plan == nullptr) {
        return;
    }
    const run::PlanSpot &at = plan->spots[std::size_t(spot)];
    int first = 0;
    for (int s = 0; s < spot; ++s) {
        first += int(plan->spots[std::size_t(s)].exposures.size());
    }
    const run::PlanExposure &e = at.exposures[std::size_t(exposure - first)];
    shownForRecord = RunRecord::Exposure();
    shownForRecord.row = at.row;
    shownForRecord.column = at.column;
    shownForRecord.mask = e.frame;
    shownForRecord.exposure = exposure;
    shownForRecord.timeMs = e.timeMs;
    shownForRecord.timeUs = e.timeUs;
    shownForRecord.doseMjCm2 = e.doseMjCm2;
    shownForRecord.irradianceMwCm2 = e.irradianceMwCm2;
    shownForRecord.upAt = std::chrono::steady_clock::now();
    maskUpForRecord = true;
}

void core::Station::recordExposure(const run::ExposureResult &result)
{
    if (runRecord != nullptr) {
        // The map tells a mask cut short, with the time it was up.
        runRecord->exposureResult(result);
    }
    // A mask whose black frame failed was up all the same, until the shutter
    // closed: its row has the time it was under light.
    const bool upThenFailed = result.state == run::ExposureResult::Failed &&
                              result.upAt != std::chrono::steady_clock::time_point();
    if (runRecord == nullptr || !maskUpForRecord ||
        (result.state == run::ExposureResult::Failed && !upThenFailed)) {
        maskUpForRecord = false;
        return;
    }
    maskUpForRecord = false;
    if (result.upAt != std::chrono::steady_clock::time_point()) {
        shownForRecord.upAt = result.upAt;
    }
    // A mask a stop took down has its row with the time until the stop's
    // black frame (none when nobody timed it), marked cut: its black frame
    // was not the one the exposure asked for.
    shownForRecord.state = result.state;
    if (result.state == run::ExposureResult::Done || upThenFailed ||
        result.state == run::ExposureResult::Cut) {
        shownForRecord.downAt = result.downAt;
    }
    runRecord->exposed(shownForRecord);
}

void core::Station::recordWalked(int spot)
{
    const run::ExposurePlan *plan = runEngine->plan();
    if (runRecord != nullptr && runRecord->isRunning() && plan != nullptr) {
        const run::PlanSpot &at = plan->spots[std::size_t(spot)];
        runRecord->walked(at.row, at.column);
    }
}

void core::Station::recordRunEnd(bool completed, bool bySignal)
{
    if (runRecord == nullptr) {
        return;
    }
    runRecord->finish(completed  ? RunRecord::Completed
                      : bySignal ? RunRecord::StoppedBySignal
                                 : RunRecord::StoppedByOperator);
}

void core::Station::recordFaultStop(const QString &boxText, int row, int column)
{
    if (runRecord == nullptr) {
        return;
    }
    runRecord->faultStop(boxText, row, column);
}
