#pragma once

// How far an exposure's measured time (the mask up, as the program timed it)
// may lie from the time asked before the run's end says so: a share of the
// time asked or a fixed margin, whichever is larger. The exposure path is not
// changed by it; only the record and the end of the run hold the measured
// times against it.

#include <algorithm>
#include <cmath>

namespace run {

struct TimingTolerance
{
    double percent = 1.0; // of the time asked
    double ms = 0.5;      // at least this much either way

    double allowedMs(double askedMs) const { return std::max(askedMs * percent / 100.0, ms); }
    bool within(double askedMs, double measuredMs) const
    {
        return std::abs(measuredMs - askedMs) <= allowedMs(askedMs);
    }
    bool operator==(const TimingTolerance &o) const { return percent == o.percent && ms == o.ms; }
    bool operator!=(const TimingTolerance &o) const { return !(*this == o); }
};

} // namespace run

namespace run {

// The exposures of one run held against the tolerance: how many ran outside
// it, and the one furthest from its time asked.
struct TimingTally
{
    struct Worst
    {
        int number = 0; // the exposure's row in exposures.csv, from 1
        int row = 0;    // its spot, from 1
        int column = 0;
        double askedMs = 0;
        double measuredMs = 0;
    };

    TimingTolerance tolerance;
    int timed = 0;   // exposures held against it (not a cut one: that is a stop)
    int outside = 0; // of them, outside it
    bool hasWorst = false;
    Worst worst;

    // Holds one measured exposure against the tolerance; true when within.
    bool add(const Worst &exposure)
    {
        ++timed;
        if (tolerance.within(exposure.askedMs, exposure.measuredMs)) {
            return true;
        }
        ++outside;
        if (!hasWorst || std::abs(exposure.measuredMs - exposure.askedMs) >
                             std::abs(worst.measuredMs - worst.askedMs)) {
            worst = exposure;
            hasWorst = true;
        }
        return false;
    }
};

} // namespace run
