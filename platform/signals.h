#pragma once

#include <cstdint>

namespace platform {

// What each handled signal does before anything else; it must be
// async-signal-safe and quick (closing the UV shutter is all it is for).
using SignalAction = void (*)() noexcept;

// What the program watches to learn that a stop was asked for: a descriptor
// that becomes readable (POSIX), or an event that becomes signalled (a Windows
// HANDLE). -1 when there is none.
using StopHandle = std::intptr_t;

// How the process ends when it does not end by itself after stop signals.
struct StopEnds
{
    // The program has not ended within its bound after the first stop signal
    // (setStopBoundMs): something it waits for did not come within its own limit.
    int overdueStatus = 3;
    // A second stop signal: the program was asked to end at once.
    int secondStatus = 4;
};

// After a second stop signal the program has this long to write what it must
// (the run's record) and end itself; then the process is ended.
constexpr unsigned kSecondStopMs = 1000;

// Installs the process's signal handlers, once, from the main thread.
//
// Stop signals (interrupt, terminate, hang-up; on Windows the console's
// Ctrl+C, Ctrl+Break, close, log-off and shut-down): each one runs `first` and
// makes the returned handle ready, so that the program ends itself on its own
// thread. The first one also arms a bound: the stop bound (setStopBoundMs) from
// then on; if the program has not ended by then, `first` runs again and the
// process ends with `ends.overdueStatus`. A second one gives the program
// kSecondStopMs to end; then `first` runs again and the process ends with
// `ends.secondStatus`.
//
// Crash signals (segmentation fault, bus error, arithmetic error, illegal
// instruction, abort; on Windows any exception nobody handles, and abort):
// `first` runs, then the signal goes on to whatever handler was installed
// before (a sanitizer's included), or to the default action.
//
// Returns the handle to watch, or -1 when none could be made (the stop signals
// then keep their default action).
StopHandle installSignalHandlers(SignalAction first, const StopEnds &ends);

// The longest time the program may take to end after a stop, in ms: the limits
// of what its end waits for (the run's). Set by the program whenever they
// change; once a first stop signal has come, it arms the bound again from now
// (the program tells it when it has begun its end). Quick; any thread.
void setStopBoundMs(unsigned ms);

// How many stop signals have come (the handle made ready for each).
int stopSignalsTaken();

// Takes back what made the handle ready.
void acknowledgeStopSignal(StopHandle handle);

} // namespace platform
