#pragma once

// Where a run stands, as the run reports it to the window (status bar, the
// plan on the central area) and as the record and the map read it afterwards.

#include <chrono>
#include <cstdint>

namespace run {

struct RunProgress
{
    // The spot the run is at, or moving to (an index into the plan's spots);
    // -1 before the first spot.
    int spot = -1;
    // The exposure under way or done last, counted over the whole plan from 0
    // in walking order; -1 before the first.
    int exposure = -1;
    bool exposing = false; // a mask is up now
    bool moving = false;   // the stage is on its way to `spot`
    int spotsDone = 0;     // spots whose exposures (and wait) are all over
    int exposuresDone = 0;
    std::int64_t elapsedMs = 0;
    // What is left of the plan, estimated from its exposure times, its waits
    // and its moves at the stage's velocity.
    std::int64_t remainingMs = 0;
    // The batch of the plan's frames on the board, or coming to it (from 0;
    // run/plan_batches.h), and whether its download is under way.
    int batch = 0;
    bool downloading = false;
    // The run's end has begun (its last spot done, a stop or a fault): the
    // shutter's close and the stage's way back, no further spot.
    bool ending = false;
    // The stage's way back to where the run began: not sent (yet, or at all:
    // no stage, or one that jammed), under way, back, or failed (its move
    // returned an error or did not return within its limit).
    enum class WayBack
    {
        None,
        Going,
        Reached,
        Failed,
    };
    WayBack wayBack = WayBack::None;
};

// What became of one exposure of the plan.
struct ExposureResult
{
    enum State
    {
        Pending, // not reached
        Done,    // up for its whole time
        Cut,     // taken down early by a stop or a fault
        Failed,  // its mask did not go up
    };
    int spot = 0;     // index into the plan's spots
    int exposure = 0; // index over the whole plan
    State state = Pending;
    double upMs = -1; // how long the mask was up as the program timed it; -1 unknown
    // The same on the steady clock, for the record: when the mask's trigger
    // returned and when the black frame was called (empty when unknown).
    std::chrono::steady_clock::time_point upAt;
    std::chrono::steady_clock::time_point downAt;
};

} // namespace run
