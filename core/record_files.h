#pragma once

// How the run record names and replaces its files on this system: one file
// per platform.

#include <QString>

#include <cstddef>
#include <string>

namespace runrecord {

// `path` as the background writer's file sinks take it.
std::string writerFileName(const QString &path);

// Writes `size` bytes to "<name>.new" and puts that file in the place of
// `name` in one step, so a reader (or a crash) finds the old file or the new
// one, never half of one. No sync to the disk. On failure returns false with
// the system's reason in `why`.
bool replaceFile(const std::string &name, const char *data, std::size_t size, std::string &why);

} // namespace runrecord
