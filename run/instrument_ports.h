#pragma once

// The three instruments as a run needs them, and nothing more: the board shows
// the next mask for a time and takes it down early on a stop; the lamp opens and
// closes its shutter; the stage moves on a thread of its own and can be told to
// stop from the caller's thread. The run (run/exposure_run.h) is written against
// these alone; adapters bind them to the station's classes (dmd_board.h,
// lc8_lamp.h, tango_stage.h) and tests to fakes.
//
// Every call here is made on the GUI thread and returns without waiting for an
// instrument, except BoardPort::showNext (it waits for the board's trigger, a
// matter of microseconds) and StagePort::setOrigin/readVelocities (made before a
// run, while the stage is idle).

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace run {

class BoardPort
{
public:
    virtual ~BoardPort() = default;
    // False: a rehearsal; nothing goes up, the clears come all the same.
    virtual bool isOpen() const = 0;
    // Steps the board to the next mask for `timeMs`, then the black frame; the
    // clear is reported to ExposureRun::boardCleared. Returns the trigger's
    // status (0 when the mask went up).
    virtual std::uint32_t showNext(int timeMs) = 0;
    // When a mask went up (its trigger returned) and when the call that took it
    // down was made; `down` is empty when nothing took it down.
    struct Timing
    {
        std::chrono::steady_clock::time_point up;
        std::chrono::steady_clock::time_point down;
    };
    // Whether the clear of the latest show has come (an older one, or a
    // duplicate, does not count); the status of its black frame's trigger; the
    // latest cleared show as the program timed it.
    virtual bool latestShowCleared() const = 0;
    virtual std::uint32_t latestClearStatus() const = 0;
    virtual Timing latestTiming() const = 0;
    // No clear is to come any more; when the latest show's mask is still up, the
    // black frame goes up at once. Returns that mask's timing (`down` is when
    // the black frame was called), or an empty Timing when no mask was up.
    virtual Timing cutShow() = 0;
    virtual void stopDisplay() = 0;
};

class LampPort
{
public:
    virtual ~LampPort() = default;
    virtual bool isOpen() const = 0;
    virtual QString portName() const = 0;
    // The answers come back through ExposureRun::shutterOpened,
    // shutterCloseAcknowledged and lampLost.
    virtual void shutterOpen() = 0;
    virtual void shutterClose() = 0;
};

class StagePort
{
public:
    using Done = std::function<void(int result)>;

    virtual ~StagePort() = default;
    // False when the stage library is missing or incomplete: a run of one spot
    // goes on without it.
    virtual bool isUsable() const = 0;
    virtual QString portName() const = 0;
    // A call is still under way on the stage's thread (a move that has not
    // returned, stuck perhaps): nothing else can be asked of the stage.
    virtual bool isBusy() const = 0;
    // Velocity of the four axes in mm/s as the controller reports it; all 0
    // when it cannot be read.
    virtual std::array<double, 4> readVelocities() = 0;
    // A relative move (waits for the stage, on the stage's thread), or the
    // move back to the origin. `done` runs later on the caller's thread with
    // the library's result, unless the port is destroyed first.
    virtual void moveRel(double dxMm, double dyMm, Done done) = 0;
    virtual void moveToOrigin(Done done) = 0;
    // The way back of a run that has not moved since its origin was set: the
    // call travels nothing, so it is made at once on the caller's thread, like
    // the origin itself. Returns the library's result.
    virtual int moveToOriginUnmoved() = 0;
    // Tells the moving axes to stop, from the caller's thread, while the
    // stage's thread waits in its move; that move then returns early.
    virtual void stopAxes() = 0;
};

} // namespace run
