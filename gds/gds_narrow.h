#pragma once

// Shapes narrower than one mirror: at the raster rule such a line vanishes or
// comes out as stray mirrors. A path is narrow when its flattened width is
// below the pitch; an axis-parallel rectangle when its shorter side is; any
// other boundary when shrinking it by half a pitch on every side leaves
// nothing (no disc of one pitch fits in it anywhere).

#include "gds/gds_flatten.h"
#include "gds/gds_pitch.h"

#include <cstdint>
#include <vector>

namespace gds {

struct NarrowLayer
{
    LayerKey key;
    std::int64_t count = 0;
    // Centres of the first few narrow shapes' boxes, in database units.
    std::vector<std::pair<double, double>> firstPositionsDb;
};

// Layers with narrow shapes, in the layout's layer order.
std::vector<NarrowLayer> narrowShapes(const FlatLayout &layout, Pitch pitch, std::size_t firstFew = 5);

} // namespace gds
