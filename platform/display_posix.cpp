/*
 * Decides display availability from the environment alone, without connecting to any server.
 */
#include "platform/display.h"

#include <cstdlib>

namespace platform {

namespace {

bool named(const char *variable)
{
    const char *value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value != nullptr && value[0] != '\0';
}

} // namespace

bool displayAvailable()
{
    return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

} // namespace platform
