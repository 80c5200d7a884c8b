#pragma once

namespace platform {

// What each handled signal does before anything else; it must be
// async-signal-safe and quick (closing the UV shutter is all it is for).
using SignalAction = void (*)() noexcept;

// Installs the process's signal handlers, once, from the main thread.
//
// Stop signals (interrupt, terminate, hang-up): the first one runs `first`,
// then makes the returned descriptor readable, so that the program can end
// itself cleanly on its own thread; if it has not ended `graceSeconds` later,
// or when a second stop signal comes, `first` runs again and the process ends
// at once.
//
// Crash signals (segmentation fault, bus error, arithmetic error, illegal
// instruction, abort): `first` runs, then the signal goes on to whatever
// handler was installed before (a sanitizer's included), or to the default
// action.
//
// Returns the descriptor to watch for reading, or -1 when none could be made
// (the stop signals then keep their default action).
int installSignalHandlers(SignalAction first, unsigned graceSeconds);

// Takes the byte that made the descriptor readable.
void acknowledgeStopSignal(int fd);

} // namespace platform
