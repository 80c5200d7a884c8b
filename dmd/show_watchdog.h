#pragma once

// The exposure watchdog: a thread of its own that holds every show of the
// facade to a deadline. It needs neither the board nor the GUI thread: when a
// deadline passes before the show's trigger has returned (a mask that did not
// go up in time, a black frame that did not take the mask down), it runs the
// facade's action at once (the shutter's close on the emergency line, a
// lock-free write) and then tells its owner, from its own thread.
//
// One deadline is armed at a time. Whoever settles it first wins: the timer's
// thread, by disarming it when its trigger returned in time, or the watchdog,
// by firing. Each side learns which it was from one atomic exchange, so a
// trigger that returns a moment after the firing is never also taken as in time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace dmdwatch {

using Clock = std::chrono::steady_clock;

class ShowWatchdog
{
public:
    using Action = void (*)() noexcept;
    // Told once the action has run: `firedAt` is when it ran.
    using Fired = void (*)(void *user, Clock::time_point firedAt) noexcept;

    ShowWatchdog(Fired fired, void *user);
    // Joins its thread, which never waits for anything but its word.
    ~ShowWatchdog();
    ShowWatchdog(const ShowWatchdog &) = delete;
    ShowWatchdog &operator=(const ShowWatchdog &) = delete;

    void setAction(Action a) { action = a; }
    // Arms (or moves) the deadline. False when the watchdog has fired since
    // the last arm: the deadline that was armed has passed already.
    bool arm(Clock::time_point deadline);
    // Settles the armed deadline in time: true when it was still armed (or
    // nothing was), false when the watchdog fired first.
    bool disarm();
    // Whether it fired since the last arm.
    bool hasFired() const { return state.load() == kFired; }

private:
    static constexpr std::int64_t kIdle = 0;
    static constexpr std::int64_t kFired = -1;

    void run();
    void changed();

    // The deadline in ns on the steady clock, kIdle, or kFired.
    std::atomic<std::int64_t> state{kIdle};
    std::atomic<std::uint32_t> changes{0};
    std::atomic<bool> stopping{false};
    std::atomic<Action> action{nullptr};
    Fired fired;
    void *user;
    std::thread worker; // last: starts once everything above exists
};

} // namespace dmdwatch
