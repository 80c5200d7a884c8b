#include "platform/com_port_name.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string comPortDevice(const std::string &name, const std::string &workDir)
{
    // Exactly "COM" and one digit 1 to 8, as the port boxes offer them.
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '8') {
        return name;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path link = fs::path(workDir) / "ports" / name;
    if (fs::exists(fs::symlink_status(link, error))) {
        fs::path absolute = fs::absolute(link, error);
        return error ? link.string() : absolute.lexically_normal().string();
    }
    return "/dev/ttyS" + std::to_string(name[3] - '1');
}

} // namespace platform
