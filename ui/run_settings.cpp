// The run record's settings as the window's fields give them at a run's
// start (core/station.h adds what the board got and the lamp's intensity),
// and a dose series' settings as its record names them.
#include "core/station.h"
#include "job/job_file.h"
#include "ui/dose_series_tab.h"
#include "ui/veldra.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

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

RunSettings VELDRA::runSettings(int mode, const run::ExposurePlan &plan) const
{
    RunSettings s;
    s.action = mode == ModeList         ? RunSettings::List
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
        for (std::size_t i = 0; i < plan.frames.size(); ++i) {
            const QString &file = plan.frames[i].file;
            int timeMs = s.shutterMs;
            if (mode == ModeList && !runDose.dosed) {
                timeMs = listTimeMs(int(i));
            } else if (mode == ModeDesign || mode == ModeDoseSeries || runDose.dosed) {
                timeMs = firstTimeOfFrame(plan, int(i));
            }
            // The copy the board got and its hash are the station's.
            s.masks.append({file, QString(), timeMs, QString()});
        }
    }
    s.uvPort = uvPortBox->currentText();
    s.stagePort = stagePortBox->currentText();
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
    return s;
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
