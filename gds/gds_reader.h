#pragma once

// Reading a GDSII stream file into a Library. The reader is ours: it checks
// every record's length against the file and against what the record must
// hold, knows which records may stand where, and turns the first fault into
// one GdsError (file, record offset, what was wrong) instead of going on.
// After ENDLIB it resolves the cells' hierarchy (gds_hierarchy.h). Time and
// memory grow with the file's size only.

#include "gds/gds_error.h"
#include "gds/gds_hierarchy.h"
#include "gds/gds_library.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace gds {

// A file is read whole into memory; larger ones are refused.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;

// `fileName` only names the file in messages.
bool readGdsBytes(const std::uint8_t *data, std::size_t size, const std::string &fileName,
                  Library &library, GdsError &error);
bool readGdsFile(const std::string &path, Library &library, GdsError &error);

} // namespace gds
