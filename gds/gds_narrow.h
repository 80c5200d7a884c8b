#pragma once

// Shapes narrower than one mirror: at the raster rule such a line vanishes or
// comes out as stray mirrors. An axis-parallel rectangle (a straight path
// along an axis too) is narrow when its width is below the pitch across or
// its height below the pitch down; any other path when its flattened width is
// below the larger pitch; any other boundary when shrinking it by half the
// larger pitch on every side leaves nothing (no such disc fits in it).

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
std::vector<NarrowLayer> narrowShapes(const FlatLayout &layout, Pitch pitchX, Pitch pitchY,
                                      std::size_t firstFew = 5);

} // namespace gds
