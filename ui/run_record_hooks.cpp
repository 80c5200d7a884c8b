// The main window's side of the run record (ui/run_record.h): the settings as
// the run reads them at its start, each exposure with its spot and timing as
// the run reports it, and the end with its outcome. None of them waits for a
// file.
#include "dmd/dmd.h"
#include "job/job_file.h"
#include "ui/run_record.h"
#include "ui/dose_series_tab.h"
#include "ui/veldra.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>

namespace {

// The time of a frame's first exposure in the plan: a design's tiles are each
// shown once; a dose series may show one frame at spots of different times,
// and the record's mask keeps the first.
int firstTimeOfFrame(const run::ExposurePlan &plan, int frame)
{
    for (const run::PlanSpot &spot : plan.spots) {
        for (const run::PlanExposure &e : spot.exposures) {
            if (e.frame == frame) {
                return e.timeMs;
            }
        }
    }
    return 0;
}

} // namespace

void VELDRA::recordRunStart(int mode, const run::ExposurePlan &plan)
{
    if (runRecord == nullptr) {
        runRecord = new RunRecord(this);
    }
    maskUpForRecord = false;
    RunSettings s;
    s.action = mode == ModeList           ? RunSettings::List
               : mode == ModeSingle     ? RunSettings::Single
               : mode == ModeDesign     ? RunSettings::Design
               : mode == ModeDoseSeries ? RunSettings::DoseSeries
                                        : RunSettings::Preview;
    s.rows = plan.grid.rows;
    s.columns = plan.grid.columns;
    s.stepXmm = plan.grid.stepXmm;
    s.stepYmm = plan.grid.stepYmm;
    s.waitMs = plan.waitMs;
    s.nsFlip = nsFlipBox->isChecked();
    s.weFlip = weFlipBox->isChecked();
    s.oneSpot = oneSpotBox->isChecked();
    s.shutterMs = shutterMs();
    if (mode == ModeSingle && runDose.dosed) {
        s.shutterMs = firstTimeOfFrame(plan, 0); // the field holds a dose
    }
    if (mode != ModePreview) {
        // The frame list holds each mask as the board got it, then the black frame.
        const std::vector<std::string> frames = dmd->frameList();
        for (std::size_t i = 0; i < plan.frames.size(); ++i) {
            const QString &file = plan.frames[i].file;
            const std::size_t frame = 2 * i;
            int timeMs = s.shutterMs;
            if (mode == ModeList && !runDose.dosed) {
                timeMs = listTimeMs(int(i));
            } else if (mode == ModeDesign || mode == ModeDoseSeries || runDose.dosed) {
                timeMs = firstTimeOfFrame(plan, int(i));
            }
            const QString downloaded =
                frame < frames.size() ? QFile::decodeName(frames[frame].c_str()) : file;
            // The record hashes what the board got off this thread; a later
            // batch's copy and hash are recorded when it gets there.
            s.masks.append({file, downloaded, timeMs, QString()});
        }
    }
    s.uvPort = uvPortBox->currentText();
    s.stagePort = stagePortBox->currentText();
    s.boardOpen = dmd->isBoardOpen();
    s.boardKind = dmd->boardKind();
    s.boardMemoryBytes = dmd->boardMemoryBytes();
    s.uvIntensity = lastLampIntensity();
    if (mode == ModeDesign) {
        s.design = designRecordJson;
    }
    s.jobFile = openJobPath;
    s.jobSha256 = openJobSha256;
    s.jobModified = !openJobPath.isEmpty() && jobFromFields() != openedJob;
    s.dose = runDose;
    s.timingTolerance = timingTolerance();
    if (mode == ModeDoseSeries) {
        s.doseSeries = doseSeriesRecordJson();
    }
    runRecord->begin(s, plan);
}

QJsonObject VELDRA::doseSeriesRecordJson() const
{
    // As the job names them: the source mask the cells' masks were made from,
    // the first dose, the step and its kind, the order and the label.
    const job::DoseSeries s = doseSeriesTab->jobSeries(job::DoseSeries());
    return QJsonObject{{QStringLiteral("mask"), s.mask},
                       {QStringLiteral("first_dose_mj_cm2"), s.firstDoseMjCm2},
                       {QStringLiteral("step"), s.step},
                       {QStringLiteral("step_kind"), job::stepKindText(s.stepKind)},
                       {QStringLiteral("along"), job::alongText(s.along)},
                       {QStringLiteral("label"), s.label},
                       {QStringLiteral("corner"), job::cornerText(s.corner)},
                       {QStringLiteral("label_height_mirrors"), s.labelHeightMirrors}};
}

void VELDRA::recordMaskShown(int spot, int exposure)
{
    const run::ExposurePlan *plan = exposureRun->plan();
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

void VELDRA::recordExposure(const run::ExposureResult &result)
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

void VELDRA::recordWalked(int spot)
{
    const run::ExposurePlan *plan = exposureRun->plan();
    if (runRecord != nullptr && runRecord->isRunning() && plan != nullptr) {
        const run::PlanSpot &at = plan->spots[std::size_t(spot)];
        runRecord->walked(at.row, at.column);
    }
}

void VELDRA::recordRunEnd(bool completed)
{
    if (runRecord == nullptr) {
        return;
    }
    runRecord->finish(completed       ? RunRecord::Completed
                      : stopSignalled ? RunRecord::StoppedBySignal
                                      : RunRecord::StoppedByOperator);
}

void VELDRA::recordFaultStop(const QString &boxText, int row, int column)
{
    if (runRecord == nullptr) {
        return;
    }
    runRecord->faultStop(boxText, row, column);
}
