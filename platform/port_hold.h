#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The lamp's port belongs to one program at a time: a second program that
// wrote to it too could open the shutter the first one believes closed. A
// serial library's own guards do not suffice on Linux: its lock file is named
// after the path it was given (a link and its target get two), and TIOCEXCL
// does not stop root. So the open port is held with an exclusive lock on the
// device itself, which every path to it and every user meets; the lock goes
// with the port's last descriptor. Windows gives a COM port to one handle
// only (the port is opened without sharing), so there the port is held by
// opening it.

// Takes the port open on `nativeHandle` for this program; false when another
// program holds it already (the caller closes it again).
bool portHoldTake(std::intptr_t nativeHandle);

// Whether another program holds the device now: for saying why a port would
// not open. The device is opened for a moment when that is how to know.
bool portHeldElsewhere(const std::string &device);

} // namespace platform
