#pragma once

namespace platform {

// Makes the calling thread one whose crash still closes the UV shutter. Every
// thread of ours calls it first thing (the GUI thread at start-up, the exposure
// timer's thread, the background writer's, the stage's); calling it again on
// the same thread does nothing more.
//
// POSIX: the thread gets an alternate signal stack of its own, made here and
// kept until the thread ends, so the crash handlers (which ask for it) still run
// after a stack overflow; the crash signals (segmentation fault, bus error,
// arithmetic error, illegal instruction, abort) are unblocked, and so are the
// stop signals, whose handler takes no lock and may run on any thread. Broken
// pipes are ignored process-wide, from the first call on: a reader that went
// away is an error code, never the end of the program.
//
// Windows: the thread keeps enough of its stack for the unhandled-exception
// filter to run after a stack overflow, and a vectored handler closes the
// shutter at a stack overflow before the system looks for anyone else.
void guardThisThread();

} // namespace platform
