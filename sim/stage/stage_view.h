#pragma once

// The virtual stage's side of the live view: its position and the path it took,
// published into the file that TANGO_SIM_VIEW names (layout in
// sim/published/published_state.h). A call only hands its news over under a
// lock of the publisher's own, held for a few stores; a writer thread writes the
// file every few milliseconds. Nothing is published when the variable is unset.

#include <cstdint>

namespace tangosim {

// The stage's publisher, made at the first call that reports to it.
class StageView
{
public:
    static StageView &instance();

    virtual void connected(bool on) = 0;
    // A move from (x0, y0) to (x1, y1) starts and is planned to end at `endUs`.
    virtual void moveStarted(double x0, double y0, double x1, double y1, std::int64_t beginUs,
                             std::int64_t endUs) = 0;
    // The move under way ended at `endUs` with the stage at (x, y).
    virtual void moveEnded(double x, double y, std::int64_t endUs) = 0;
    // The present position was declared to be (x, y).
    virtual void origin(double x, double y, std::int64_t us) = 0;

protected:
    ~StageView() = default;
};

} // namespace tangosim
