#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A second way to a serial port for the one write that must not wait: closing
// the UV shutter from a signal handler or from the exposure timer's thread,
// while the port's owner may be busy on the GUI thread or in a bad state.
//
// The line is a duplicate of the port's descriptor, kept apart from the serial
// library's buffers. One line at a time in the process.

// Takes a duplicate of the open port's native handle; it becomes the line (a
// line taken earlier stops being it). Returns an id for emergencyLineRelease,
// or -1 when no duplicate could be made.
int emergencyLineTake(std::intptr_t nativeHandle);

// Gives back the duplicate with the given id; when it is the line, there is no
// line any more. Call it before the port itself closes, so that a descriptor
// number the system hands out again is never written to. Waits for a write in
// progress to finish.
void emergencyLineRelease(int id);

// Async-signal-safe: writes `bytes` behind whatever the port still holds.
// Nothing queued is discarded: a command cut in two on the wire would glue its
// first half to the close ("IN" + "S0\r" is no command), so callers begin
// their bytes with a carriage return that ends whatever went before. Returns
// true when every byte was handed to the system; false when there is no line or
// the write failed.
bool emergencyLineWrite(const char *bytes, std::size_t size) noexcept;

} // namespace platform
