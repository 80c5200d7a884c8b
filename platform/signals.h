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

// Installs the process's signal handlers, once, from the main thread.
//
// Stop signals (interrupt, terminate, hang-up; on Windows the console's
// Ctrl+C, Ctrl+Break, close, log-off and shut-down): the first one runs
// `first`, then makes the returned handle ready, so that the program can end
// itself cleanly on its own thread; if it has not ended `graceSeconds` later,
// or when a second stop signal comes, `first` runs again and the process ends
// at once.
//
// Crash signals (segmentation fault, bus error, arithmetic error, illegal
// instruction, abort; on Windows any exception nobody handles, and abort):
// `first` runs, then the signal goes on to whatever handler was installed
// before (a sanitizer's included), or to the default action.
//
// Returns the handle to watch, or -1 when none could be made (the stop signals
// then keep their default action).
StopHandle installSignalHandlers(SignalAction first, unsigned graceSeconds);

// Takes back what made the handle ready.
void acknowledgeStopSignal(StopHandle handle);

} // namespace platform
