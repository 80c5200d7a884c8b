#pragma once

// The virtual UV source's side of the live view: shutter, lamp and intensity,
// published into the file given with --view (layout in
// sim/published/published_state.h). The lamp writes it after it has answered,
// never between a command and its reply.

#include "sim/published/mapped_state.h"

#include <cstdint>
#include <string>

namespace uvsim {

struct LampSnapshot
{
    bool commandControl = false;
    bool lampOn = false;
    uint32_t shutter = published::ShutterClosed;
    int intensity = 0;
    uint64_t commands = 0;

    bool operator==(const LampSnapshot &o) const
    {
        return commandControl == o.commandControl && lampOn == o.lampOn && shutter == o.shutter &&
               intensity == o.intensity && commands == o.commands;
    }
};

class LampView
{
public:
    // An empty path publishes nothing.
    bool open(const std::string &path, std::string &error);
    // Writes the snapshot when it differs from the one written last.
    void update(const LampSnapshot &now, uint64_t us);
    // The lamp's program ends.
    void stopped(uint64_t us);

private:
    published::Writer<published::LampState> file;
    LampSnapshot last;
    bool written = false;
};

} // namespace uvsim
