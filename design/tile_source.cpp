#include "design/tile_source.h"

#include <algorithm>

namespace design {

void PictureSource::readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const
{
    for (int j = 0; j < window.height(); ++j) {
        const std::int64_t y = y0 + j;
        std::uint64_t *out = window.row(j);
        if (y < 0 || y >= picture.height() || x0 >= picture.width() || x0 + window.width() <= 0) {
            std::fill(out, out + window.wordsPerRow(), 0);
            continue;
        }
        if (x0 >= 0) {
            copyBits(picture.row(int(y)), picture.width(), x0, window.width(), out);
            continue;
        }
        // Left of the design: black, then the design from its column 0.
        std::fill(out, out + window.wordsPerRow(), 0);
        for (int i = int(-x0); i < window.width() && x0 + i < picture.width(); ++i) {
            window.setPixel(i, j, picture.pixel(int(x0 + i), int(y)));
        }
    }
}

void cutTile(const TileSource &source, const TileGrid &grid, int row, int column, BitPicture &tile)
{
    if (tile.width() != grid.fieldWidth || tile.height() != grid.fieldHeight) {
        tile = BitPicture(grid.fieldWidth, grid.fieldHeight);
    }
    source.readWindow(std::int64_t(column) * grid.strideX(), std::int64_t(row) * grid.strideY(),
                      tile);
    keepOwned(grid, row, column, tile);
}

std::vector<bool> emptyTiles(const TileSource &source, const TileGrid &grid)
{
    std::vector<bool> empty;
    empty.reserve(std::size_t(grid.tileCount()));
    BitPicture tile;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            cutTile(source, grid, r, c, tile);
            empty.push_back(tile.isBlack());
        }
    }
    return empty;
}

} // namespace design
