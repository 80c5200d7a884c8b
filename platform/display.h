#pragma once

namespace platform {

// Whether the session the program was started in has a display a window can
// go on. On Linux that is an X server (DISPLAY) or a Wayland compositor
// (WAYLAND_DISPLAY) named in the environment; a Windows session always has
// its desktop.
bool displayAvailable();

} // namespace platform
