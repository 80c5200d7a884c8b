/*
 * Turns a job into a run's exposure plan. The list, single and preview plans are built here
 * through the run engine's builders. Each exposure is turned into a time by timeOf, and the asked
 * doses are put beside those times afterwards by addDoses. Design, dose series and stitch test
 * jobs are handed to their own planners. The Stage grid is converted once by gridInputs for every
 * action.
 */
#include "job/job_plan.h"

#include <QStringList>
#include <QVector>

#include <cmath>

namespace job {

run::GridInputs gridInputs(const Grid &grid)
{
    run::GridInputs g;
    g.rows = grid.rows;
    g.columns = grid.columns;
    g.stepXmm = grid.xStepMm;
    g.stepYmm = grid.yStepMm;
    // Seconds become whole milliseconds, rounded half away from zero: 1.5 s gives 1500 and 0.0004
    // s gives 0.
    g.waitMs = int(std::lround(grid.waitS * 1000.0));
    return g;
}

int timeMsForDose(double doseMjCm2, double irradianceMwCm2)
{
    // mJ/cm² over mW/cm² gives seconds, and times 1000 gives milliseconds: 50 mJ/cm² at 20 mW/cm²
    // gives 2500 ms.
    const double ms = std::round(doseMjCm2 / irradianceMwCm2 * 1000.0);
    // The negated test also catches NaN, which a zero dose at zero irradiance gives, as well as
    // anything under 1 ms; all of these become 1.
    if (!(ms >= 1)) {
        return 1;
    }
    // The cap keeps the int cast from overflowing; an infinite time from a zero irradiance becomes
    // 1000000000.
    return ms > 1e9 ? 1000000000 : int(ms);
}

namespace {

int timeOf(const Exposure &e, std::optional<double> irradianceMwCm2)
{
    if (!e.byDose) {
        return e.timeMs;
    }
    // Without an irradiance a dosed exposure's time is 0, which is the time the printed plan shows
    // before the lamp is asked.
    return irradianceMwCm2 ? timeMsForDose(e.doseMjCm2, *irradianceMwCm2) : 0;
}

// The builders take times only; the doses are put beside them afterwards,
// frame by frame.
void addDoses(run::ExposurePlan &plan, const QVector<Exposure> &perFrame)
{
    for (run::PlanSpot &spot : plan.spots) {
        for (run::PlanExposure &e : spot.exposures) {
            // perFrame is indexed by each exposure's frame number, so it must hold one entry per
            // frame the builder made, in the order its masks were given.
            const Exposure &asked = perFrame[e.frame];
            e.doseMjCm2 = asked.byDose ? asked.doseMjCm2 : 0;
        }
    }
}

} // namespace

JobPlan planOfJob(const Job &job, std::optional<double> irradianceMwCm2,
                  const design::FieldCalibration &field, const design::ChosenCurve &curve)
{
    JobPlan result;
    const run::GridInputs grid = gridInputs(job.grid);
    switch (job.action) {
    case Action::List: {
        QStringList masks;
        QVector<int> times;
        QVector<Exposure> asked;
        for (const ListRow &row : job.list) {
            masks << row.mask;
            times << timeOf(row.exposure, irradianceMwCm2);
            asked << row.exposure;
        }
        if (masks.isEmpty()) {
            result.why = QStringLiteral("the list has no masks");
            return result;
        }
        result.plan = run::listPlan(masks, times, grid, job.listOnOneSpot);
        addDoses(result.plan, asked);
        break;
    }
    case Action::Single:
        if (job.single.mask.isEmpty()) {
            result.why = QStringLiteral("no single mask is chosen");
            return result;
        }
        result.plan =
            run::singlePlan(job.single.mask, timeOf(job.single.exposure, irradianceMwCm2), grid);
        addDoses(result.plan, {job.single.exposure});
        break;
    case Action::Preview:
        result.plan = run::previewPlan(grid);
        break;
    case Action::Design:
        // These planners return their own results, ok included; the ok set after the switch is
        // reached only by the three plans built here.
        return designJobPlan(job, irradianceMwCm2, field, curve);
    case Action::DoseSeries:
        return doseSeriesJobPlan(job, irradianceMwCm2);
    case Action::StitchTest:
        return stitchTestJobPlan(job, irradianceMwCm2, field);
    }
    result.ok = true;
    return result;
}

} // namespace job
