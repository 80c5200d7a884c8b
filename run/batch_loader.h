#pragma once

// How a run puts the next batch of its plan's frames on the board
// (run/plan_batches.h): a download takes far longer than anything the run may
// wait for on the GUI thread, so it runs elsewhere and reports back on the
// caller's thread, like a move of the stage.

#include "run/exposure_plan.h"

#include <QString>

#include <functional>
#include <vector>

namespace run {

class BatchLoader
{
public:
    // `problem` is empty when the frames are on the board and its display is
    // started; otherwise it says what went wrong, as a box would.
    using Done = std::function<void(const QString &problem)>;

    virtual ~BatchLoader() = default;
    // A download has not returned yet: the board is not to be touched.
    virtual bool isBusy() const = 0;
    // Replaces the frames on the board with `frames` (each followed by the
    // black frame) and starts the display. Returns at once; `done` runs later
    // on the caller's thread, unless the loader is destroyed first.
    virtual void download(const std::vector<PlanFrame> &frames, Done done) = 0;
};

} // namespace run
