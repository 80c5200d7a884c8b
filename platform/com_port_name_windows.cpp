#include "platform/com_port_name.h"

#include <cctype>

namespace platform {

// Windows opens COM1 to COM9 by their plain names, but higher numbers only as
// "\\.\COMn"; the device namespace form serves every number alike.
std::string comPortDevice(const std::string &name, const std::string & /*workDir*/)
{
    if (name.size() < 4 || name.compare(0, 3, "COM") != 0) {
        return name;
    }
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            return name;
        }
    }
    return "\\\\.\\" + name;
}

} // namespace platform
