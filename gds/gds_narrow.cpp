/*
 * Finds the narrow shapes of a flattened layout, layer by layer. Each ring that is not a hole is
 * tested by its kind: an axis-parallel rectangle against the pitch across and the pitch down, a
 * path outline by its recorded half width against the larger pitch, and any other boundary by
 * shrinking it with Clipper. Every zero-area shape counts as narrow without a test. Counts and the
 * first few box centres are gathered per layer index, and layers with no narrow shape are then
 * dropped.
 */
#include "gds/gds_narrow.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>

namespace gds {

namespace {

using i128 = __int128;

// width (half units) < pitch (2 num / den half units)
bool belowPitch(std::int64_t widthHalf, Pitch pitch)
{
    // Tests widthHalf < 2 num / den by cross-multiplying in 128 bits, so no division rounds. For
    // example, a pitch of 5/2 database units is 5 half units, and a width of 4 half units is
    // narrow because 4 * 2 = 8 < 2 * 5 = 10.
    return i128(widthHalf) * pitch.den < 2 * i128(pitch.num);
}

bool isAxisRectangle(const FlatLayout &layout, const FlatRing &r)
{
    // Only a four-corner ring can be an axis rectangle; anything with more corners, even a
    // rectangle with a repeated point, is tested as a general boundary.
    if (r.pointCount != 4)
        return false;
    const Point *p = &layout.points[r.firstPoint];
    for (int i = 0; i < 4; ++i) {
        const Point &a = p[i], &b = p[(i + 1) % 4];
        // An edge that changes both x and y is diagonal, so the ring is not along the axes.
        if (a.x != b.x && a.y != b.y)
            return false;
    }
    return true;
}

bool erodesToNothing(const FlatLayout &layout, const FlatRing &r, Pitch pitch)
{
    ClipperLib::Path ring;
    for (std::uint64_t i = r.firstPoint; i < r.firstPoint + r.pointCount; ++i)
        ring.push_back(ClipperLib::IntPoint(layout.points[i].x, layout.points[i].y));
    ClipperLib::ClipperOffset offset;
    offset.AddPath(ring, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths rest;
    // An empty result means no disc one pitch across fits anywhere inside the ring.
    offset.Execute(rest, -double(pitch.num) / double(pitch.den)); // half a pitch, in half units
    return rest.empty();
}

} // namespace

std::vector<NarrowLayer> narrowShapes(const FlatLayout &layout, Pitch pitchX, Pitch pitchY, std::size_t firstFew)
{
    // The larger pitch where a shape's direction is not along an axis.
    const Pitch larger = i128(pitchX.num) * pitchY.den >= i128(pitchY.num) * pitchX.den ? pitchX : pitchY;
    std::vector<NarrowLayer> byLayer(layout.layers.size());
    for (std::size_t i = 0; i < byLayer.size(); ++i)
        byLayer[i].key = layout.layers[i];
    // Coordinates arrive in half units and are halved into database units. Count grows for every
    // shape, while positions stop after firstFew.
    auto note = [&](std::uint32_t layer, double xHalf, double yHalf) {
        NarrowLayer &n = byLayer[layer];
        ++n.count;
        if (n.firstPositionsDb.size() < firstFew)
            n.firstPositionsDb.emplace_back(xHalf / 2, yHalf / 2);
    };
    for (const FlatRing &r : layout.rings) {
        if (r.hole)
            continue;
        bool narrow;
        // A rectangle compares each side with its own axis's pitch; a path or a general boundary
        // has no single direction, so it uses the larger pitch.
        if (isAxisRectangle(layout, r))
            narrow = belowPitch(r.box.maxX - r.box.minX, pitchX) || belowPitch(r.box.maxY - r.box.minY, pitchY);
        else if (r.pathWidthHalf >= 0)
            narrow = belowPitch(r.pathWidthHalf, larger);
        else
            narrow = erodesToNothing(layout, r, larger);
        if (narrow)
            note(r.layer, (double(r.box.minX) + double(r.box.maxX)) / 2, (double(r.box.minY) + double(r.box.maxY)) / 2);
    }
    // Shapes without area always count as narrow, at their recorded point.
    for (const FlatLayout::ZeroArea &z : layout.zeroArea)
        note(z.layer, double(z.at.x), double(z.at.y));
    byLayer.erase(std::remove_if(byLayer.begin(), byLayer.end(), [](const NarrowLayer &n) { return n.count == 0; }),
                  byLayer.end());
    return byLayer;
}

} // namespace gds
