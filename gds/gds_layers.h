#pragma once

// What a library offers to choose from: its drawing layers with how many
// elements each holds, and its top cells.

#include "gds/gds_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gds {

struct LayerCount
{
    LayerKey key;
    std::int64_t polygons = 0; // boundaries and boxes
    std::int64_t paths = 0;
    std::int64_t elements() const { return polygons + paths; }
};

// Every layer/datatype that draws in the file, in ascending order, with the
// elements written in the file (an element in a cell referenced many times
// counts once).
std::vector<LayerCount> layerCounts(const Library &library);

// The cells no other cell references, in file order.
std::vector<std::string> topCells(const Library &library);

} // namespace gds
