#include "design/tiling.h"

#include <algorithm>
#include <limits>

namespace design {

namespace {

constexpr std::uint64_t kAll = ~std::uint64_t(0);
// Bits where the pixel's x + y parity matches the first pixel's (the leftmost
// pixel is the most significant bit; 64 is even, so every word looks alike).
constexpr std::uint64_t kSameParity = 0xAAAAAAAAAAAAAAAAull;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The cut's depth into an overlap for pixels of even (0) or odd (1) x + y.
int cutFor(const TileGrid &grid, int parity)
{
    if (grid.seam == Seam::Straight) {
        return grid.overlap / 2;
    }
    return parity == 0 ? grid.overlap : 0;
}

int ownerAlong(std::int64_t v, int cut, int stride, int count)
{
    const std::int64_t k = floorDiv(v - cut, stride);
    return int(std::clamp<std::int64_t>(k, 0, count - 1));
}

// What tile k of `count` owns along an axis for a given cut, as [lo, hi).
struct Span
{
    std::int64_t lo;
    std::int64_t hi;
    bool has(std::int64_t v) const { return v >= lo && v < hi; }
};

Span ownedSpan(int k, int cut, int stride, int count)
{
    const std::int64_t none = std::numeric_limits<std::int64_t>::max() / 4;
    return {k == 0 ? -none : std::int64_t(k) * stride + cut,
            k == count - 1 ? none : std::int64_t(k + 1) * stride + cut};
}

// Sets bits [from, to) of a packed row of `bits` bits (clipped to it).
void setRange(std::uint64_t *row, int bits, std::int64_t from, std::int64_t to)
{
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, bits);
    for (std::int64_t i = from; i < to;) {
        const int word = int(i / 64);
        const int start = int(i % 64);
        const int end = int(std::min<std::int64_t>(to - std::int64_t(word) * 64, 64));
        const std::uint64_t high = start == 0 ? kAll : kAll >> start;
        const std::uint64_t low = end == 64 ? kAll : ~(kAll >> end);
        row[word] |= high & low;
        i = std::int64_t(word) * 64 + end;
    }
}

} // namespace

QString seamName(Seam seam)
{
    return seam == Seam::Straight ? QStringLiteral("straight") : QStringLiteral("interleaved");
}

int tilesAlong(int size, int field, int overlap)
{
    const std::int64_t stride = field - overlap;
    const std::int64_t rest = std::int64_t(size) - overlap;
    if (stride <= 0 || rest <= 0) {
        return 1;
    }
    return int(std::max<std::int64_t>(1, (rest + stride - 1) / stride));
}

TileGrid tileGrid(int designWidth, int designHeight, int fieldWidth, int fieldHeight, int overlap,
                  Seam seam)
{
    TileGrid grid;
    grid.designWidth = designWidth;
    grid.designHeight = designHeight;
    grid.fieldWidth = fieldWidth;
    grid.fieldHeight = fieldHeight;
    grid.overlap = overlap;
    grid.seam = seam;
    grid.columns = tilesAlong(designWidth, fieldWidth, overlap);
    grid.rows = tilesAlong(designHeight, fieldHeight, overlap);
    return grid;
}

TileIndex ownerOf(const TileGrid &grid, int x, int y)
{
    const int cut = cutFor(grid, (x + y) & 1);
    return {ownerAlong(y, cut, grid.strideY(), grid.rows),
            ownerAlong(x, cut, grid.strideX(), grid.columns)};
}

namespace {

// What one tile owns, worked out once, and its rows cut from the design's.
class TileCutter
{
public:
    // `design` may be null for a cutter that only masks windows read elsewhere.
    TileCutter(const BitPicture *design, const TileGrid &grid, int row, int column)
        : design(design), fieldW(grid.fieldWidth), words((grid.fieldWidth + 63) / 64),
          designW(grid.designWidth), designH(grid.designHeight),
          x0(std::int64_t(column) * grid.strideX()), y0(std::int64_t(row) * grid.strideY())
    {
        // The columns this tile owns, in its own coordinates, for pixels of even
        // and of odd x + y (the same for a straight seam).
        for (int parity = 0; parity < 2; ++parity) {
            const int cut = cutFor(grid, parity);
            const Span xs = ownedSpan(column, cut, grid.strideX(), grid.columns);
            columnsOwned[parity].assign(std::size_t(words), 0);
            setRange(columnsOwned[parity].data(), fieldW, std::max<std::int64_t>(xs.lo, 0) - x0,
                     std::min<std::int64_t>(xs.hi, designW) - x0);
            rowsOwned[parity] = ownedSpan(row, cut, grid.strideY(), grid.rows);
        }
    }

    // Row j of the tile into `out` (the field's width in words).
    void cutRow(int j, std::uint64_t *out) const
    {
        const std::int64_t y = y0 + j;
        if (y < designH && (rowsOwned[0].has(y) || rowsOwned[1].has(y))) {
            copyBits(design->row(int(y)), design->width(), x0, fieldW, out);
        }
        maskRow(j, out);
    }

    // Clears in row j of the tile's window (`out`, read at the tile's origin)
    // what the tile does not own.
    void maskRow(int j, std::uint64_t *out) const
    {
        const std::int64_t y = y0 + j;
        const bool even = rowsOwned[0].has(y);
        const bool odd = rowsOwned[1].has(y);
        if (y >= designH || (!even && !odd)) {
            std::fill(out, out + words, 0);
            return;
        }
        // Pixel i of this row has x + y = x0 + i + y: the even ones sit on the
        // first pixel's parity when x0 + y is even.
        const std::uint64_t evenBits = ((x0 + y) & 1) == 0 ? kSameParity : ~kSameParity;
        const std::uint64_t *ownEven = columnsOwned[0].data();
        const std::uint64_t *ownOdd = columnsOwned[1].data();
        for (int k = 0; k < words; ++k) {
            out[k] &= (even ? ownEven[k] & evenBits : 0) | (odd ? ownOdd[k] & ~evenBits : 0);
        }
    }

private:
    const BitPicture *design;
    int fieldW;
    int words;
    std::int64_t designW;
    std::int64_t designH;
    std::int64_t x0;
    std::int64_t y0;
    std::vector<std::uint64_t> columnsOwned[2];
    Span rowsOwned[2];
};

void makeField(const TileGrid &grid, BitPicture &tile)
{
    if (tile.width() != grid.fieldWidth || tile.height() != grid.fieldHeight) {
        tile = BitPicture(grid.fieldWidth, grid.fieldHeight);
    }
}

} // namespace

void cutTile(const BitPicture &design, const TileGrid &grid, int row, int column, BitPicture &tile)
{
    makeField(grid, tile);
    const TileCutter cutter(&design, grid, row, column);
    for (int j = 0; j < grid.fieldHeight; ++j) {
        cutter.cutRow(j, tile.row(j));
    }
}

void cutTileRow(const BitPicture &design, const TileGrid &grid, int row,
                std::vector<BitPicture> &tiles)
{
    tiles.resize(std::size_t(grid.columns));
    std::vector<TileCutter> cutters;
    cutters.reserve(std::size_t(grid.columns));
    for (int c = 0; c < grid.columns; ++c) {
        makeField(grid, tiles[std::size_t(c)]);
        cutters.emplace_back(&design, grid, row, c);
    }
    // Design row by design row, so the design is read in the order it lies in memory.
    for (int j = 0; j < grid.fieldHeight; ++j) {
        for (int c = 0; c < grid.columns; ++c) {
            cutters[std::size_t(c)].cutRow(j, tiles[std::size_t(c)].row(j));
        }
    }
}

void keepOwned(const TileGrid &grid, int row, int column, BitPicture &tile)
{
    const TileCutter cutter(nullptr, grid, row, column);
    for (int j = 0; j < tile.height(); ++j) {
        cutter.maskRow(j, tile.row(j));
    }
}

BitPicture cutTile(const BitPicture &design, const TileGrid &grid, int row, int column)
{
    BitPicture tile;
    cutTile(design, grid, row, column, tile);
    return tile;
}

std::vector<bool> emptyTiles(const BitPicture &design, const TileGrid &grid)
{
    std::vector<bool> empty;
    empty.reserve(std::size_t(grid.tileCount()));
    std::vector<BitPicture> tiles;
    for (int r = 0; r < grid.rows; ++r) {
        cutTileRow(design, grid, r, tiles);
        for (const BitPicture &tile : tiles) {
            empty.push_back(tile.isBlack());
        }
    }
    return empty;
}

} // namespace design
