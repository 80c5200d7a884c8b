#pragma once

#include <cstdio>

namespace platform {

// Keeps standard output for one writer alone: from the call on, whatever the
// process writes to standard output (its own texts, a library's printf, the
// background writer's console) goes to standard error instead, and the stream
// returned writes to what standard output was. Null when that could not be
// done; standard output is then left as it was.
std::FILE *keepStandardOutputApart();

} // namespace platform
