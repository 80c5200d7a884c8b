#pragma once

// A prepared layout as the tiling's source: each window rasterised when it is
// asked for, so that no picture of the whole layout is ever made.

#include "design/tile_source.h"
#include "gds/gds_design.h"

namespace layout {

class LayoutSource final : public design::TileSource
{
public:
    // `design` must be prepared and outlive the source.
    explicit LayoutSource(const gds::GdsDesign &design) : design(design) {}
    // The picture's size in mirrors (a size beyond an int reads as the largest int).
    int width() const override;
    int height() const override;
    void readWindow(std::int64_t x0, std::int64_t y0, design::BitPicture &window) const override;

private:
    const gds::GdsDesign &design;
};

} // namespace layout
