#pragma once

#include <string>

namespace platform {

// The operator picks the UV source's port by its Windows name, COM1 to COM8. On
// this platform such a name is looked up in the folder "ports" of the working
// directory: when "<workDir>/ports/COMn" exists (normally a link to a serial
// device or to a pseudo-terminal), that path is the device; a link whose target
// is gone still counts, so the open fails instead of reaching some other port.
// Otherwise COMn is the platform's n-th serial port, /dev/ttyS(n-1). Any other
// name (a device path, or a name such as "ttyUSB0") is returned unchanged.
// `workDir` should be absolute; the returned link path is made absolute anyway,
// because the serial library puts "/dev/" in front of a relative name.
//
// On Windows a name "COM" followed by digits becomes "\\.\COMn", the form in
// which the system opens every COM port; `workDir` plays no part there.
std::string comPortDevice(const std::string &name, const std::string &workDir);

} // namespace platform
