#pragma once

// What a run expects of time: how long a move should take at the velocity the
// stage reports, when a move counts as jammed, and how much of a plan is left.

#include "run/exposure_plan.h"

#include <array>
#include <cstdint>

namespace run {

using AxisVelocities = std::array<double, 4>; // mm/s, X Y Z R; 0 unknown

// A move that has not returned within its travel time plus this is jammed.
constexpr int kMoveGraceMs = 5000;
// The limit when no velocity of a moving axis is known.
constexpr int kMoveLimitUnknownMs = 30000;

// The slowest positive velocity of the axes that move (dx on X, dy on Y), or 0
// when none is known.
double moveVelocityMmS(double dxMm, double dyMm, const AxisVelocities &velocities);
// The travel time of a straight move; 0 when the velocity is not known.
double moveTravelMs(double dxMm, double dyMm, const AxisVelocities &velocities);
// How long a move may take before it counts as jammed: its travel time plus
// `graceMs`, or `unknownMs` when no velocity of a moving axis is known.
int moveLimitMs(double dxMm, double dyMm, const AxisVelocities &velocities,
                int graceMs = kMoveGraceMs, int unknownMs = kMoveLimitUnknownMs);

// Where a run stands for the estimate: at spot `spot` (index), with
// `exposuresDoneAtSpot` of its exposures over; `waitDone` when its wait is over
// as well (the move to the next spot is what comes).
struct PlanPosition
{
    int spot = 0;
    int exposuresDoneAtSpot = 0;
    bool waitDone = false;
};

// The time left of a plan from `at`: the exposures not yet shown, the waits,
// the moves and the way back to the origin at the stage's velocity.
std::int64_t remainingMs(const ExposurePlan &plan, const PlanPosition &at,
                         const AxisVelocities &velocities);

} // namespace run
