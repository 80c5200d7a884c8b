#pragma once

// Gray designs exposed as bit planes. A mirror of gray g (0 black … 255 white)
// gets level q = round(g × (L − 1) / 255) of L levels, and the dose
// q / (L − 1) of the tile's full time (or dose). The board shows 1-bit frames
// only, so a tile becomes the frames of its levels' bits: the frame of bit b
// holds the mirrors whose level has that bit, and is up for the binary-weighted
// share 2^b / (L − 1) of the full time. Every mirror is then under light for
// the sum of its bits' shares, its level's share. Planes of a tile that hold
// the same mirrors are shown once, for the sum of their shares: a tile of
// black and white alone is one frame up for the full time, as a 1-bit design.

#include "design/bit_picture.h"
#include "design/response_curve.h"
#include "design/tile_source.h"

#include <cstdint>
#include <vector>

namespace design {

constexpr int kMinGrayLevels = 2;
constexpr int kMaxGrayLevels = 256;

// The level of gray `gray` (0 … 255) among `levels`.
int grayLevel(int gray, int levels);
// The bit planes `levels` need: the bits of L − 1 (1 for 2 levels, 8 for 256).
int planeCount(int levels);
// The time of a frame of binary weight `weight` (the sum of its planes' 2^b)
// out of a full time of `fullUs`, to the microsecond.
std::int64_t shareUs(std::int64_t fullUs, int weight, int levels);

// A design's levels, one byte a mirror, rows from the top.
struct LevelPicture
{
    int width = 0;
    int height = 0;
    int levels = 2;
    std::vector<std::uint8_t> level;

    bool isNull() const { return width == 0 || height == 0; }
    const std::uint8_t *row(int y) const
    {
        return level.data() + std::size_t(y) * std::size_t(width);
    }
};

// The levels of an 8-bit gray picture (`gray` has width × height bytes);
// with a response curve, each gray's level is the curve's (design/response_curve.h).
LevelPicture levelPicture(const std::vector<std::uint8_t> &gray, int width, int height, int levels,
                          const ResponseCurve &curve = {});

// Bit `bit` of `count` levels packed into words, leftmost mirror in the top
// bit (BitPicture's order); the rest of the last word is 0.
void packPlaneRow(const std::uint8_t *levels, int count, int bit, std::uint64_t *out);

// Every plane of the whole picture, planes[b] the mirrors with bit b: one
// pass over the levels.
void splitPlanes(const LevelPicture &levels, std::vector<BitPicture> &planes);

// Bit `bit` of a level picture (which must outlive the source), read window by
// window like any design, so that a plane's tiles are cut exactly as a 1-bit
// design's are.
class PlaneSource final : public TileSource
{
public:
    PlaneSource(const LevelPicture &levels, int bit) : levels(levels), bit(bit) {}
    int width() const override { return levels.width; }
    int height() const override { return levels.height; }
    void readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const override;

private:
    const LevelPicture &levels;
    int bit;
};

} // namespace design
