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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace run {

class BoardPort
{
public:
    virtual ~BoardPort() = default;
    // A trigger that had not returned by its deadline: the exposure watchdog
    // closed the shutter and ended the show (from showNext, or as the clear's
    // status). A show refused because such a call has still not returned.
    static constexpr std::uint32_t kStatusCallHung = 0xFFFFFF01u;
    static constexpr std::uint32_t kStatusBoardStuck = 0xFFFFFF02u;
    // The watchdog's limits: a mask's trigger returns within this, its black
    // frame's within the mask's time and this margin.
    static constexpr int kMaskUpLimitMs = 50;
    static constexpr int kClearMarginMs = 10;

    // False: a rehearsal; nothing goes up, the clears come all the same.
    virtual bool isOpen() const = 0;
    // A call of the board library has not returned past its limit: nothing
    // else may be asked of the board until it has (a stop's black frame and
    // display stop are left out; the shutter is closed).
    virtual bool isStuck() const = 0;
    // Steps the board to the next mask for `timeMs`, then the black frame; the
    // clear is reported to ExposureRun::boardCleared. Returns the trigger's
    // status (0 when the mask went up). Never waits longer than the limit of
    // the mask's trigger (the watchdog's).
    virtual std::uint32_t showNext(int timeMs) = 0;
    // The same for a time to the microsecond (a bit plane of a gray tile).
    // A board whose timer counts whole ms takes the nearest, at least 1.
    virtual std::uint32_t showNextUs(std::int64_t timeUs)
    {
        return showNext(int(std::max<std::int64_t>(1, (timeUs + 500) / 1000)));
    }
    // When a mask went up (its trigger returned) and when the call that took it
    // down was made; `down` is empty when nothing took it down.
    struct Timing
    {
        std::chrono::steady_clock::time_point up;
        std::chrono::steady_clock::time_point down;
    };
    // Whether the clear of the latest show has come (an older one, or a
    // duplicate, does not count); the status of its black frame's trigger
    // (kStatusCallHung: the watchdog ended it); the latest cleared show as the
    // program timed it (for a hung black frame, `down` is when the watchdog
    // closed the shutter); how late past its deadline the watchdog acted.
    virtual bool latestShowCleared() const = 0;
    virtual std::uint32_t latestClearStatus() const = 0;
    virtual Timing latestTiming() const = 0;
    virtual int hungOverdueMs() const = 0;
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
    // Tells the moving axes to stop, from the caller's thread, while the
    // stage's thread waits in its move; that move then returns early.
    virtual void stopAxes() = 0;
};

} // namespace run
