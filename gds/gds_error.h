#pragma once

// One error of reading or flattening a layout: the file, the byte offset of the
// record at fault (or -1 when no single record is) and what was wrong.

#include <cstdint>
#include <string>

namespace gds {

struct GdsError
{
    std::string fileName;
    std::int64_t offset = -1;
    std::string what;

    // "<file>: record at byte <offset>: <what>", or "<file>: <what>".
    std::string message() const
    {
        std::string m = fileName + ": ";
        if (offset >= 0)
            m += "record at byte " + std::to_string(offset) + ": ";
        return m + what;
    }
};

} // namespace gds
