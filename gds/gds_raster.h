#pragma once

// The design's picture of a flattened layout, rasterised window by window.
//
// The picture covers the box of the flattened shapes: its top-left mirror is
// the box's corner of least x and greatest y; layout +x is picture right and
// layout +y picture up. Mirror (column i, row j) has its centre at
//   x = minX + (i + 1/2) * pitch,  y = maxY - (j + 1/2) * pitch
// and is on when that centre lies inside the union of the shapes; a centre on
// an edge is inside on a left or bottom edge and outside on a right or top
// one, so two shapes that touch expose every mirror along the seam once.
//
// Everything from database units to mirrors is integer: coordinates are
// scaled by the pitch's denominator, so a mirror centre is (2i + 1) * num and
// an edge's crossing with a row is compared with it by cross-multiplying in
// 128 bits.
//
// A window is rasterised from the rings that a spatial index finds near it,
// row by row: a mirror is on where the winding number of all rings at its
// centre is not zero. The rings turn counterclockwise (holes of a path's
// outline clockwise), so that is exactly their union, with no new vertices:
// a union by Clipper would round the corners where shapes cross to whole
// units, differently in two windows that see different shapes, and the
// windows would disagree along their seams. Memory grows with the window and
// the shapes near it, never with the design's area.

#include "gds/gds_bit_tile.h"
#include "gds/gds_flatten.h"
#include "gds/gds_pitch.h"
#include "gds/gds_spatial_index.h"

#include <cstdint>
#include <string>

namespace gds {

class DesignRaster
{
public:
    // `layout` must outlive the raster. False with `error` when the layout is
    // empty or too large for exact arithmetic at this pitch. Mirrors may be
    // projected with another pitch down than across.
    bool build(const FlatLayout &layout, Pitch pitch, std::string &error);
    bool build(const FlatLayout &layout, Pitch pitchX, Pitch pitchY, std::string &error);

    std::int64_t widthPx() const { return width_; }
    std::int64_t heightPx() const { return height_; }
    Pitch pitchX() const { return pitchX_; }
    Pitch pitchY() const { return pitchY_; }

    // Picture columns x0 .. x0 + width - 1 and rows y0 .. y0 + height - 1
    // into `tile`; mirrors beyond the picture are off. May be called from
    // several threads at once.
    void render(std::int64_t x0, std::int64_t y0, int width, int height, BitTile &tile) const;

private:
    const FlatLayout *layout_ = nullptr;
    Pitch pitchX_;
    Pitch pitchY_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    SpatialIndex index_;
};

} // namespace gds
