#pragma once

// The cells' hierarchy of a library just read: every reference resolved to its
// cell by name, and the cells ordered children first, without recursion (a
// hostile file may nest deeply). A reference to a missing cell, a reference
// loop (named along the loop) and nesting deeper than kMaxHierarchyDepth are
// errors at the offending record.

#include "gds/gds_error.h"
#include "gds/gds_library.h"

namespace gds {

constexpr int kMaxHierarchyDepth = 1000;

// Fills Reference::cell and Library::childrenFirst. False with `error`.
bool resolveHierarchy(Library &library, GdsError &error);

} // namespace gds
