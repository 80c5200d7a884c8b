/*
 * Mirrors the lamp's state into the mapped view file, bracketing each write with beginWrite and
 * endWrite; update skips unchanged snapshots, and stopped only clears running.
 */
#include "sim/uv/lamp_view.h"

namespace uvsim {

bool LampView::open(const std::string &path, std::string &error)
{
    return path.empty() || file.open(path, error);
}

void LampView::update(const LampSnapshot &now, uint64_t us)
{
    // The first update always writes, since written starts false, even when the snapshot holds
    // defaults.
    if (!file.isOpen() || (written && now == last)) {
        return;
    }
    published::LampState &s = file.state();
    file.beginWrite();
    s.running = 1;
    s.commandControl = now.commandControl ? 1 : 0;
    s.lampOn = now.lampOn ? 1 : 0;
    s.shutter = now.shutter;
    s.intensity = now.intensity;
    s.commands = now.commands;
    s.changedUs = us;
    file.endWrite();
    last = now;
    written = true;
}

void LampView::stopped(uint64_t us)
{
    if (!file.isOpen()) {
        return;
    }
    published::LampState &s = file.state();
    file.beginWrite();
    s.running = 0;
    s.changedUs = us;
    file.endWrite();
}

} // namespace uvsim
