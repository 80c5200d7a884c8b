#include "dose/dosed_plan.h"

#include "dose/dose_time.h"

#include <cmath>

namespace dose {

QString applyDoses(run::ExposurePlan &plan, const std::vector<double> &doseOfFrameMjCm2, double irradianceMwCm2)
{
    if (doseOfFrameMjCm2.size() != plan.frames.size()) {
        return QStringLiteral("%1 doses for %2 masks.").arg(doseOfFrameMjCm2.size()).arg(plan.frames.size());
    }
    // Every time first, so a refused plan is left as it was.
    std::vector<int> timeOfFrameMs;
    for (std::size_t f = 0; f < doseOfFrameMjCm2.size(); ++f) {
        const DosedTime t = timeForDose(doseOfFrameMjCm2[f], irradianceMwCm2);
        if (!t.ok()) {
            const int listRow = plan.frames[f].listRow;
            return listRow >= 0 ? QStringLiteral("Row %1 of the list: %2").arg(listRow + 1).arg(t.error) : t.error;
        }
        timeOfFrameMs.push_back(t.timeMs);
    }
    for (run::PlanSpot &spot : plan.spots) {
        for (run::PlanExposure &e : spot.exposures) {
            const std::size_t f = std::size_t(e.frame);
            if (f >= timeOfFrameMs.size()) {
                continue; // no frame, no exposure the board could show
            }
            e.timeMs = timeOfFrameMs[f];
            e.timeUs = 0;
            e.doseMjCm2 = doseOfFrameMjCm2[f];
            e.irradianceMwCm2 = irradianceMwCm2;
            const run::PlanFrame &frame = plan.frames[f];
            if (frame.levelWeight > 0 && frame.levels > 2) {
                // A gray tile's frame: its share of the dose, and of the time.
                e.setUpUs(std::llround(double(e.timeMs) * 1000.0 * frame.levelWeight /
                                       (frame.levels - 1)));
                e.doseMjCm2 = doseOfFrameMjCm2[f] * frame.levelWeight / (frame.levels - 1);
            }
        }
    }
    return run::tooShortFrameText(plan);
}

} // namespace dose
