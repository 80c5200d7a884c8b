#pragma once

// Flattening a cell: every boundary, box and widened path on the chosen layers
// under it, placed through every reference down the hierarchy, as rings in
// half database units (see gds_transform.h).
//
// Before anything is placed, the shapes the cell flattens into are counted
// through the hierarchy; more than FlattenLimits::maxShapes is refused at the
// reference that crosses the bound (the deepest one), so a hostile AREF costs
// neither time nor memory. The points placed are bounded by maxPoints the same
// way, as they are placed. A ring takes 64 bytes, its place in the raster's
// spatial index up to 64 more, a point 16 bytes: at the defaults a flattened
// layout and its index stay under about 1 GB.

#include "gds/gds_error.h"
#include "gds/gds_library.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace gds {

struct FlattenLimits
{
    std::uint64_t maxShapes = 5'000'000;
    std::uint64_t maxPoints = 25'000'000;
    // How far the chords of a round path's ends and corners may lie inside
    // the true arc, in half database units (see gds_path_outline.h).
    double arcToleranceHalf = 0.25;
};

struct BoxHalf
{
    std::int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool intersects(const BoxHalf &o) const
    {
        return minX <= o.maxX && o.minX <= maxX && minY <= o.maxY && o.minY <= maxY;
    }
};

// One ring of a flattened shape. Outer rings turn counterclockwise (a
// boundary drawn the other way, or reflected, is turned round); a hole of a
// path's outline turns clockwise, so that filling by non-zero winding over
// all rings gives exactly the union of the shapes.
struct FlatRing
{
    std::uint64_t firstPoint = 0; // into FlatLayout::points
    std::uint32_t pointCount = 0;
    std::uint32_t layer = 0; // into FlatLayout::layers
    bool hole = false;
    // A path's flattened width in half units, -1 for a boundary or box.
    std::int64_t pathWidthHalf = -1;
    BoxHalf box;
};

struct FlatLayout
{
    std::string topCell;
    std::vector<LayerKey> layers;
    std::vector<FlatRing> rings;
    std::vector<Point> points;
    BoxHalf box; // of all rings; meaningless when there are none
    std::uint64_t shapes = 0; // elements placed (a path counts once)
    // Paths that draw nothing (zero width, or no length with flat ends), for
    // the narrow-shape warnings: the designer drew a line there.
    struct ZeroArea
    {
        std::uint32_t layer = 0;
        std::int64_t pathWidthHalf = 0;
        Point at; // the first point of its centre line, in half units
    };
    std::vector<ZeroArea> zeroArea;
    bool empty() const { return rings.empty(); }
};

// Flattens `topCell` keeping the elements whose layer/datatype is in `chosen`.
bool flatten(const Library &library, const std::string &topCell, const std::set<LayerKey> &chosen,
             const FlattenLimits &limits, FlatLayout &layout, GdsError &error);

} // namespace gds
