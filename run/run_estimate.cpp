/*
 * Estimates the time of stage moves and of what is left of a plan. moveVelocityMmS picks the
 * slowest known velocity among the moving axes. moveTravelMs divides the straight-line distance by
 * that velocity. moveLimitMs turns the travel time into a jam limit. remainingMs walks the spots
 * left, adding moves, exposures, waits and the way back.
 */
#include "run/run_estimate.h"

#include <algorithm>
#include <cmath>

namespace run {

double moveVelocityMmS(double dxMm, double dyMm, const AxisVelocities &velocities)
{
    double slowest = 0;
    const double moves[2] = {dxMm, dyMm};
    for (int axis = 0; axis < 2; ++axis) {
        const double v = velocities[std::size_t(axis)];
        // A velocity of 0 is unknown and skipped, and an axis that does not move never slows the
        // move. Example: dx 2, dy 0, X at 5 and Y at 1 gives 5.
        if (moves[axis] != 0 && v > 0 && (slowest == 0 || v < slowest)) {
            slowest = v;
        }
    }
    return slowest;
}

double moveTravelMs(double dxMm, double dyMm, const AxisVelocities &velocities)
{
    const double v = moveVelocityMmS(dxMm, dyMm, velocities);
    // Example: 3 mm and 4 mm at 5 mm/s is 5 mm, so 1000 ms.
    return v > 0 ? std::hypot(dxMm, dyMm) / v * 1000.0 : 0.0;
}

int moveLimitMs(double dxMm, double dyMm, const AxisVelocities &velocities, int graceMs,
                int unknownMs)
{
    if (dxMm == 0 && dyMm == 0) {
        return graceMs; // nothing to travel: the call alone
    }
    if (moveVelocityMmS(dxMm, dyMm, velocities) <= 0) {
        return unknownMs;
    }
    // A day at most keeps the sum in an int; a stage has limits long before.
    const double ms = std::min(moveTravelMs(dxMm, dyMm, velocities), 86400000.0);
    // Rounded up, then grace added: 1000.2 ms becomes 1001 + graceMs.
    return int(std::ceil(ms)) + graceMs;
}

std::int64_t remainingMs(const ExposurePlan &plan, const PlanPosition &at,
                         const AxisVelocities &velocities)
{
    const int n = int(plan.spots.size());
    if (n == 0) {
        return 0;
    }
    double ms = 0;
    // A negative spot starts from 0. The current spot's move has already happened, so only later
    // spots add theirs.
    for (int s = std::max(at.spot, 0); s < n; ++s) {
        const PlanSpot &spot = plan.spots[std::size_t(s)];
        const bool current = s == at.spot;
        if (!current) {
            ms += moveTravelMs(spot.moveXmm, spot.moveYmm, velocities);
        }
        // A finished wait leaves nothing of the current spot; only its exposures not yet done
        // count otherwise.
        if (current && at.waitDone) {
            continue;
        }
        const int first = current ? at.exposuresDoneAtSpot : 0;
        for (int e = first; e < int(spot.exposures.size()); ++e) {
            ms += spot.exposures[std::size_t(e)].timeMs;
        }
        ms += plan.waitMs;
    }
    const PlanSpot &last = plan.spots.back();
    ms += moveTravelMs(last.xMm, last.yMm, velocities);
    return std::int64_t(std::llround(ms));
}

} // namespace run
