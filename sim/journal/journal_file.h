#pragma once

// The files of the virtual board's and stage's journals, one implementation per
// platform: appended to, never truncated, lines ending in a bare line feed on
// every platform.

#include <cstdio>
#include <string>

namespace simjournal {

// Opens `path` for appending with stdio (not inherited by child processes);
// null when it cannot.
std::FILE *openForAppending(const std::string &path);

// Appends `text` to the file at `path`, made when missing, in one write, so that
// a line is never split by another writer's; nothing happens when it cannot.
void appendToFile(const char *path, const std::string &text);

} // namespace simjournal
