#pragma once

// Where the tiling reads a design from: a window of it at a time, so that a
// design that is never held whole (a layout rasterised window by window) is
// cut exactly as a picture is. A tile is its field's window at the tile's
// origin with the seams applied (keepOwned()).

#include "design/bit_picture.h"
#include "design/tiling.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace design {

class TileSource
{
public:
    virtual ~TileSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Design columns x0 … x0 + window.width() − 1 and rows y0 … y0 +
    // window.height() − 1 into `window`, whose size the caller sets; what
    // lies beyond the design is black. May be called from several threads at
    // once (each with its own window).
    virtual void readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const = 0;
};

// A design held whole as a picture (which must outlive the source).
class PictureSource final : public TileSource
{
public:
    explicit PictureSource(const BitPicture &picture) : picture(picture) {}
    int width() const override { return picture.width(); }
    int height() const override { return picture.height(); }
    void readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const override;

private:
    const BitPicture &picture;
};

// Tile (row, column) read from `source`: the field's window at the tile's
// origin, then the seams. The same bits as cutTile() of the whole picture.
void cutTile(const TileSource &source, const TileGrid &grid, int row, int column, BitPicture &tile);

// For each tile, row by row: true when it has nothing to expose. The tiles are
// cut on every core, a tile at a time on each. When `stop` is set the count
// ends early and what it gives means nothing.
std::vector<bool> emptyTiles(const TileSource &source, const TileGrid &grid,
                             const std::atomic<bool> *stop = nullptr);

} // namespace design
