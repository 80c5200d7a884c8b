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
// leaves the plan unchanged then; empty when every exposure has its dose.
QString applyDoses(run::ExposurePlan &plan, const std::vector<double> &doseOfFrameMjCm2, double irradianceMwCm2);

} // namespace dose
