#pragma once

// How a run puts its plan's frames on the board (run/plan_batches.h): a
// download takes far longer than anything the run may wait for on the GUI
// thread, so it runs elsewhere and reports back on the caller's thread, like a
// move of the stage. The run holds every download to a limit that grows with
// its bytes; one past it is abandoned, never waited for.

#include "run/exposure_plan.h"

#include <QString>

#include <cstdint>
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
    // A download has not returned yet (an abandoned one included): the board
    // is not to be touched.
    virtual bool isBusy() const = 0;
    // Replaces the frames on the board with `frames` (each followed by the
    // black frame) and starts the display. Returns at once; `done` runs later
    // on the caller's thread, unless the loader is destroyed or the download
    // abandoned first.
    virtual void download(const std::vector<PlanFrame> &frames, Done done) = 0;
    // The same for the frames the caller has handed to the board already
    // (its frame list is set; only the download and the display's start are left).
    virtual void downloadHanded(int masks, Done done) = 0;
    // The run no longer waits for the download under way: its `done` does not
    // run, and the display it starts is stopped again as soon as it returns.
    virtual void abandon() = 0;
    // Bytes one mask and its black frame take on the board, for the limit.
    virtual std::int64_t bytesPerMask() const = 0;
};

} // namespace run
