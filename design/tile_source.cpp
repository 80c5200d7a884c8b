/*
 * Reads field-sized windows of a design held whole as a picture, and finds the empty tiles on
 * several threads. PictureSource::readWindow copies the design rows that fall in the window and
 * leaves the rest black. cutTile sizes the tile to the field, reads the window at the tile's
 * origin (column·strideX, row·strideY), then clears the pixels the tile does not own with
 * keepOwned. emptyTiles hands tile indices to the calling thread and its helpers from one shared
 * atomic counter; each thread uses its own tile buffer.
 */
#include "design/tile_source.h"

#include "platform/thread_guard.h"

#include <algorithm>
#include <thread>

namespace design {

void PictureSource::readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const
{
    for (int j = 0; j < window.height(); ++j) {
        const std::int64_t y = y0 + j;
        std::uint64_t *out = window.row(j);
        // The row is wholly above, below, right or left of the design, so it is all black.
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
        // With x0 = −3, i starts at 3, so window pixel 3 is design column 0.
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

std::vector<bool> emptyTiles(const TileSource &source, const TileGrid &grid,
                             const std::atomic<bool> *stop)
{
    const int count = grid.tileCount();
    // One byte a tile: each is written by one thread alone.
    std::vector<unsigned char> empty(std::size_t(count), 1);
    std::atomic<int> next{0};
    const auto work = [&] {
        BitPicture tile;
        // Each next++ hands out a distinct index, so every tile is cut once; stop is checked
        // before each tile.
        for (int i = next++; i < count && (stop == nullptr || !stop->load()); i = next++) {
            cutTile(source, grid, i / grid.columns, i % grid.columns, tile);
            empty[std::size_t(i)] = tile.isBlack() ? 1 : 0;
        }
    };
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    // This makes min(cores, count) − 1 helpers: 8 cores and 3 tiles give 2 helpers plus this
    // thread.
    for (int k = 1; k < std::min(cores, count); ++k) {
        helpers.emplace_back([&work] {
            platform::guardThisThread();
            work();
        });
    }
    work();
    for (std::thread &helper : helpers) {
        helper.join();
    }
    // Every helper has been joined by now, so the bytes are read only after all writes.
    return std::vector<bool>(empty.begin(), empty.end());
}

} // namespace design
