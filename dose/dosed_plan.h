#pragma once

// Doses in place of times in a plan built from times (the list, the single
// mask): each exposure takes the dose of the frame it shows, and its time is
// worked out from that dose at the run's irradiance.

#include "run/exposure_plan.h"

#include <QString>

#include <vector>

namespace dose {

// doseOfFrameMjCm2 has one dose per frame of the plan. Returns why the plan
// cannot be dosed (naming the frame's list row, from 1, when it has one), and
// leaves the plan unchanged then; empty when every exposure has its dose. A
// frame of a gray tile (its levelWeight above 0) takes its weight's share of
// the dose and of the time, to the microsecond; when that share is shorter
// than the board can show, the plan is dosed and the text says so
// (run::tooShortFrameText).
QString applyDoses(run::ExposurePlan &plan, const std::vector<double> &doseOfFrameMjCm2, double irradianceMwCm2);

} // namespace dose
