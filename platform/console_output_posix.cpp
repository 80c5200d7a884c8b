/*
 * An empty joinStartingConsole, since a POSIX process inherits its standard streams.
 */
#include "platform/console_output.h"

namespace platform {

void joinStartingConsole() {}

} // namespace platform
