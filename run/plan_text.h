#pragma once

// The printout of an exposure plan ("veldra --plan JOB"): every spot in walking
// order with its position, masks and times (or doses), and the totals. Pure:
// it reads the plan only.

#include "run/exposure_plan.h"

#include <QString>

#include <cstdint>

namespace run {

struct PlanTotals
{
    int exposures = 0;
    int dosedWithoutTime = 0; // exposures asked by dose whose time is not known yet
    std::int64_t exposureMs = 0;
    std::int64_t waitMs = 0; // before every move and once after the last spot
    double moveMs = 0;       // every move and the way back to the origin
    double moveMm = 0;       // the same ways, the longer axis of each
    double runMs = 0;        // exposures + waits + moves
};

// The stage moves both axes at once at `stageVelocityMmS`, so a move takes
// its longer axis over the velocity; at 0 or below moves are not counted.
PlanTotals planTotals(const ExposurePlan &plan, double stageVelocityMmS);

// The printout, lines ending in '\n'.
QString planText(const ExposurePlan &plan, double stageVelocityMmS);

// Texts used by the printout: milliseconds as seconds ("1.25 s"), millimetres
// to the stage's step of 0.1 µm ("-1.5", "1.8432").
QString secondsText(double ms);
QString millimetresText(double mm);

// The time an exposure asked by dose will get: "2500 ms", or "time unknown"
// while no irradiance gave it one. The window's plan says it the same way.
QString dosedTimeText(int timeMs);
// An irradiance: "20 mW/cm²", "14.25 mW/cm²".
QString irradianceText(double irradianceMwCm2);

} // namespace run
