// Cutting a design into fields: every design pixel goes to exactly one tile,
// the tiles put back at their offsets give the design bit for bit, and the
// seams follow their rules where two or four tiles overlap.
#include "design/tiling.h"

#include "tests/design/design_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using design::BitPicture;
using design::Seam;
using design::TileGrid;
using fixtures::Pattern;

struct GridCase
{
    const char *name;
    int designWidth;
    int designHeight;
    int fieldWidth;
    int fieldHeight;
    int overlap;
    int columns; // expected, worked out by hand from ⌈(size − overlap) / stride⌉
    int rows;
};

// The field of most cases is 16 × 12 mirrors, small enough for every pixel to
// be looked at; the real fields come last.
const GridCase kGrids[] = {
    {"smaller than one field", 10, 7, 16, 12, 0, 1, 1},
    {"one pixel", 1, 1, 16, 12, 3, 1, 1},
    {"exactly one field", 16, 12, 16, 12, 0, 1, 1},
    {"exactly one field with overlap", 16, 12, 16, 12, 4, 1, 1},
    {"exactly 3 x 2 fields", 48, 24, 16, 12, 0, 3, 2},
    {"3 x 2 fields plus one pixel", 49, 25, 16, 12, 0, 4, 3},
    {"even overlap, exact strides", 16 + 2 * 12, 12 + 8, 16, 12, 4, 3, 2},
    {"even overlap, plus one pixel", 16 + 2 * 12 + 1, 12 + 8 + 1, 16, 12, 4, 4, 3},
    {"odd overlap", 45, 31, 16, 12, 5, 4, 4},
    {"overlap 1", 31, 23, 16, 12, 1, 2, 2},
    {"1 x n", 12, 70, 16, 12, 2, 1, 7},
    {"n x 1", 90, 9, 16, 12, 3, 7, 1},
    {"overlap past half the field", 40, 30, 16, 12, 9, 5, 7},
    {"largest overlap", 20, 14, 16, 12, 11, 2, 3},
    {"design narrower than the overlap", 3, 50, 16, 12, 6, 1, 8},
    {"type 2 and 3 field", 2 * 1024 - 16 + 5, 768, 1024, 768, 16, 3, 1},
    {"type 1 field", 1920 + 100, 1080 + 40, 1920, 1080, 16, 2, 2},
};

std::string label(const GridCase &g, Seam seam, Pattern pattern)
{
    return std::string(g.name) + ", " + design::seamName(seam).toStdString() + ", " +
           fixtures::patternName(pattern);
}

TEST(Tiling, TileCountsFollowTheStrides)
{
    for (const GridCase &g : kGrids) {
        const TileGrid grid = design::tileGrid(g.designWidth, g.designHeight, g.fieldWidth,
                                               g.fieldHeight, g.overlap, Seam::Straight);
        EXPECT_EQ(grid.columns, g.columns) << g.name;
        EXPECT_EQ(grid.rows, g.rows) << g.name;
        // The last tile reaches the design's edge, the one before does not.
        EXPECT_GE(std::int64_t(grid.columns - 1) * grid.strideX() + g.fieldWidth, g.designWidth)
            << g.name;
        if (grid.columns > 1) {
            EXPECT_LT(std::int64_t(grid.columns - 2) * grid.strideX() + g.fieldWidth, g.designWidth)
                << g.name;
        }
    }
}

// Every tile put back at its offset: each design pixel is white in exactly as
// many tiles as it is white in the design (once or never), and no tile shows
// anything beyond the design's edge.
TEST(Tiling, TilesPutBackGiveTheDesignBitForBit)
{
    for (const GridCase &g : kGrids) {
        const bool large = g.fieldWidth > 100;
        for (Seam seam : {Seam::Straight, Seam::Interleaved}) {
            for (Pattern pattern :
                 {Pattern::White, Pattern::Noise, Pattern::FineLines, Pattern::Black}) {
                if (large && pattern != Pattern::Noise) {
                    continue; // the real fields once each seam, for time's sake
                }
                SCOPED_TRACE(label(g, seam, pattern));
                const BitPicture source =
                    fixtures::makeDesign(g.designWidth, g.designHeight, pattern);
                const TileGrid grid = design::tileGrid(g.designWidth, g.designHeight, g.fieldWidth,
                                                       g.fieldHeight, g.overlap, seam);
                std::vector<std::uint8_t> exposed(std::size_t(g.designWidth) * g.designHeight, 0);
                std::vector<BitPicture> row;
                bool outside = false;
                for (int r = 0; r < grid.rows; ++r) {
                    // A row of tiles at once, as the tiles are written; tile by
                    // tile the same.
                    design::cutTileRow(source, grid, r, row);
                    ASSERT_EQ(int(row.size()), grid.columns);
                    for (int c = 0; c < grid.columns; ++c) {
                        const BitPicture &tile = row[std::size_t(c)];
                        ASSERT_TRUE(tile == design::cutTile(source, grid, r, c));
                        ASSERT_EQ(tile.width(), g.fieldWidth);
                        ASSERT_EQ(tile.height(), g.fieldHeight);
                        for (int j = 0; j < tile.height(); ++j) {
                            for (int i = 0; i < tile.width(); ++i) {
                                if (!tile.pixel(i, j)) {
                                    continue;
                                }
                                const int x = c * grid.strideX() + i;
                                const int y = r * grid.strideY() + j;
                                if (x >= g.designWidth || y >= g.designHeight) {
                                    outside = true;
                                    continue;
                                }
                                ++exposed[std::size_t(y) * g.designWidth + x];
                            }
                        }
                    }
                }
                EXPECT_FALSE(outside);
                BitPicture back(g.designWidth, g.designHeight);
                int twice = 0;
                for (int y = 0; y < g.designHeight; ++y) {
                    for (int x = 0; x < g.designWidth; ++x) {
                        const int n = exposed[std::size_t(y) * g.designWidth + x];
                        twice += n > 1;
                        back.setPixel(x, y, n > 0);
                    }
                }
                EXPECT_EQ(twice, 0);
                EXPECT_TRUE(back == source);
                if (pattern == Pattern::White) {
                    EXPECT_EQ(back.whiteCount(), std::int64_t(g.designWidth) * g.designHeight);
                }
            }
        }
    }
}

// The seams as an operator reads them, written out band by band: valid where
// an overlap band lies between two neighbours only (overlap at most half the
// field). The owner of each axis is decided on its own.
int ownerByBands(int v, int parity, int stride, int overlap, int count, Seam seam)
{
    for (int k = 0; k + 1 < count; ++k) {
        const int bandStart = (k + 1) * stride;
        if (v >= bandStart && v < bandStart + overlap) {
            if (seam == Seam::Straight) {
                return v - bandStart < overlap / 2 ? k : k + 1;
            }
            return parity == 0 ? k : k + 1;
        }
    }
    for (int k = 0; k < count; ++k) {
        if (v >= k * stride && (v < (k + 1) * stride || k == count - 1)) {
            return k;
        }
    }
    return -1;
}

TEST(Tiling, SeamsFollowTheBandRules)
{
    int checked = 0;
    for (const GridCase &g : kGrids) {
        if (2 * g.overlap > std::min(g.fieldWidth, g.fieldHeight) || g.fieldWidth > 100) {
            continue;
        }
        for (Seam seam : {Seam::Straight, Seam::Interleaved}) {
            SCOPED_TRACE(label(g, seam, Pattern::White));
            const TileGrid grid = design::tileGrid(g.designWidth, g.designHeight, g.fieldWidth,
                                                   g.fieldHeight, g.overlap, seam);
            for (int y = 0; y < g.designHeight; ++y) {
                for (int x = 0; x < g.designWidth; ++x) {
                    const int parity = (x + y) % 2;
                    const design::TileIndex expected{
                        ownerByBands(y, parity, grid.strideY(), g.overlap, grid.rows, seam),
                        ownerByBands(x, parity, grid.strideX(), g.overlap, grid.columns, seam)};
                    const design::TileIndex got = design::ownerOf(grid, x, y);
                    ASSERT_TRUE(got == expected)
                        << "pixel " << x << "," << y << ": tile " << got.row << "," << got.column
                        << " instead of " << expected.row << "," << expected.column;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// The same rules seen from the tiles: a tile of an all-white design is white
// exactly where it owns the design pixel under it.
TEST(Tiling, EachTileShowsWhatTheBandRulesGiveIt)
{
    for (const GridCase &g : kGrids) {
        if (2 * g.overlap > std::min(g.fieldWidth, g.fieldHeight) || g.fieldWidth > 100) {
            continue;
        }
        const BitPicture white =
            fixtures::makeDesign(g.designWidth, g.designHeight, Pattern::White);
        for (Seam seam : {Seam::Straight, Seam::Interleaved}) {
            SCOPED_TRACE(label(g, seam, Pattern::White));
            const TileGrid grid = design::tileGrid(g.designWidth, g.designHeight, g.fieldWidth,
                                                   g.fieldHeight, g.overlap, seam);
            for (int r = 0; r < grid.rows; ++r) {
                for (int c = 0; c < grid.columns; ++c) {
                    const BitPicture tile = design::cutTile(white, grid, r, c);
                    for (int j = 0; j < g.fieldHeight; ++j) {
                        for (int i = 0; i < g.fieldWidth; ++i) {
                            const int x = c * grid.strideX() + i;
                            const int y = r * grid.strideY() + j;
                            const int parity = (x + y) % 2;
                            const bool owns = x < g.designWidth && y < g.designHeight &&
                                              ownerByBands(y, parity, grid.strideY(), g.overlap,
                                                           grid.rows, seam) == r &&
                                              ownerByBands(x, parity, grid.strideX(), g.overlap,
                                                           grid.columns, seam) == c;
                            ASSERT_EQ(tile.pixel(i, j), owns)
                                << "tile " << r << "," << c << " pixel " << i << "," << j;
                        }
                    }
                }
            }
        }
    }
}

// Where four tiles overlap: a straight seam splits the corner square in four,
// an interleaved one gives its even pixels to the upper-left tile and its odd
// ones to the lower-right.
TEST(Tiling, FourTilesShareACornerWithoutGapOrDouble)
{
    const int overlap = 4;
    const TileGrid straight = design::tileGrid(28, 20, 16, 12, overlap, Seam::Straight);
    const TileGrid interleaved = design::tileGrid(28, 20, 16, 12, overlap, Seam::Interleaved);
    ASSERT_EQ(straight.columns, 2);
    ASSERT_EQ(straight.rows, 2);
    // The corner square: columns 12..15, rows 8..11.
    for (int y = 8; y < 12; ++y) {
        for (int x = 12; x < 16; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
            const design::TileIndex s = design::ownerOf(straight, x, y);
            EXPECT_EQ(s.column, x < 14 ? 0 : 1);
            EXPECT_EQ(s.row, y < 10 ? 0 : 1);
            const design::TileIndex i = design::ownerOf(interleaved, x, y);
            const int lowerRight = (x + y) % 2;
            EXPECT_EQ(i.column, lowerRight);
            EXPECT_EQ(i.row, lowerRight);
        }
    }
}

TEST(Tiling, EmptyTilesAreThoseWithNothingOwned)
{
    // White only in the tile (1, 2)'s own part of a 3 x 2 grid of 16 x 12 fields
    // (overlap 2: strides 14 and 10); one pixel in a band decides by the seam.
    struct Case
    {
        const char *name;
        Seam seam;
        int x;
        int y;
        std::vector<bool> empty;
    };
    const Case cases[] = {
        {"inside one tile", Seam::Straight, 35, 15, {true, true, true, true, true, false}},
        // Column 14 is the first of the band between columns 0 and 1 (2 wide):
        // straight gives it to the left tile; interleaved by x + y.
        {"band, straight", Seam::Straight, 14, 3, {false, true, true, true, true, true}},
        {"band, interleaved even", Seam::Interleaved, 14, 4, {false, true, true, true, true, true}},
        {"band, interleaved odd", Seam::Interleaved, 14, 3, {true, false, true, true, true, true}},
        {"second column of the band", Seam::Straight, 15, 3, {true, false, true, true, true, true}},
    };
    for (const Case &c : cases) {
        BitPicture source(44, 22);
        source.setPixel(c.x, c.y, true);
        const TileGrid grid = design::tileGrid(44, 22, 16, 12, 2, c.seam);
        ASSERT_EQ(grid.columns, 3);
        ASSERT_EQ(grid.rows, 2);
        EXPECT_EQ(design::emptyTiles(source, grid), c.empty) << c.name;
    }
}

TEST(BitPicture, CopyBitsReadsAnySpanWithBlackOutside)
{
    const BitPicture row = fixtures::makeDesign(150, 1, Pattern::Noise, 3);
    for (int from : {-70, -64, -5, 0, 1, 63, 64, 100, 149, 150, 200}) {
        for (int count : {1, 17, 64, 65, 128, 200}) {
            std::vector<std::uint64_t> out(std::size_t((count + 63) / 64), ~std::uint64_t(0));
            design::copyBits(row.row(0), row.width(), from, count, out.data());
            for (int i = 0; i < int(out.size()) * 64; ++i) {
                const int x = from + i;
                const bool expected = i < count && x >= 0 && x < row.width() && row.pixel(x, 0);
                const bool got = (out[std::size_t(i / 64)] >> (63 - i % 64)) & 1u;
                ASSERT_EQ(got, expected) << "from " << from << " count " << count << " bit " << i;
            }
        }
    }
}

} // namespace
