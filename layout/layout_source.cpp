#include "layout/layout_source.h"

#include <algorithm>
#include <climits>

namespace layout {

int LayoutSource::width() const
{
    return int(std::min<std::int64_t>(design.widthPx(), INT_MAX));
}

int LayoutSource::height() const
{
    return int(std::min<std::int64_t>(design.heightPx(), INT_MAX));
}

void LayoutSource::readWindow(std::int64_t x0, std::int64_t y0, design::BitPicture &window) const
{
    // The raster's rows are bytes as a 1-bit bitmap's; packed into words as
    // the tiling holds them.
    gds::BitTile tile;
    design.render(x0, y0, window.width(), window.height(), tile);
    for (int y = 0; y < window.height(); ++y) {
        design::packRow(tile.bits.data() + std::size_t(y) * std::size_t(tile.bytesPerRow),
                        design::RowColours::OneIsWhite, window, y);
    }
}

} // namespace layout
