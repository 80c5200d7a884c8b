#pragma once

// The exposure plan a job stands for, made by the run engine's own builders
// from the job's settings, as the window makes it from its fields.

#include "design/field_calibration.h"
#include "design/response_curve.h"
#include "job/job.h"
#include "run/exposure_plan.h"

#include <QStringList>

#include <optional>

namespace job {

// The Stage box's grid; the wait rounded to the nearest millisecond.
run::GridInputs gridInputs(const Grid &grid);

// The time a dose takes at an irradiance, to the nearest whole millisecond and
// at least 1 (mJ/cm² over mW/cm² gives seconds).
int timeMsForDose(double doseMjCm2, double irradianceMwCm2);

struct JobPlan
{
    bool ok = false;
    run::ExposurePlan plan;
    QString why; // when not ok
    // What the plan's spots do not say, a line each, for the printout: a
    // design's size and tiles, a dose series' doses (job_plan_tabs.cpp).
    QStringList notes;
};

// The plan of the job's action. Exposures asked by dose carry their dose; with
// the lamp's irradiance (mW/cm²) they get their time too, without it their
// time stays 0 (a plan to print before any instrument is asked). A design's
// tiles are placed with the station's field calibration `field`, and a gray
// design's levels taken from the response curve `curve` (none when null).
JobPlan planOfJob(const Job &job, std::optional<double> irradianceMwCm2 = std::nullopt,
                  const design::FieldCalibration &field = {},
                  const design::ChosenCurve &curve = {});

// The plans of the "Design" and "Dose series" tabs' jobs, as "Action" of the
// tab makes them, nothing written: a design's tiles with something to expose,
// one spot each (a design read with the job's field, not a board's); a dose
// series' doses, one per spot of the grid (job_plan_tabs.cpp).
JobPlan designJobPlan(const Job &job, std::optional<double> irradianceMwCm2,
                      const design::FieldCalibration &field = {},
                      const design::ChosenCurve &curve = {});
// The stitch test's plan (design/stitch_test.h) at the job's design pitches,
// time or dose and field: its four tiles, one spot each.
JobPlan stitchTestJobPlan(const Job &job, std::optional<double> irradianceMwCm2,
                          const design::FieldCalibration &field = {});
JobPlan doseSeriesJobPlan(const Job &job, std::optional<double> irradianceMwCm2);

} // namespace job
