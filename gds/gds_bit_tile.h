#pragma once

// A rectangle of mirrors as packed bits: rows from the top, each row's bytes
// from the left, the leftmost mirror in a byte's most significant bit (the
// layout of a 1-bit BMP row and of QImage::Format_Mono). 1 = mirror on.

#include <cstdint>
#include <vector>

namespace gds {

struct BitTile
{
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    std::vector<std::uint8_t> bits;

    void reset(int w, int h)
    {
        width = w;
        height = h;
        bytesPerRow = (w + 7) / 8;
        bits.assign(std::size_t(bytesPerRow) * std::size_t(h), 0);
    }
    bool pixel(int x, int y) const
    {
        return (bits[std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x / 8)] >> (7 - x % 8)) & 1;
    }
    void set(int x, int y)
    {
        bits[std::size_t(y) * std::size_t(bytesPerRow) + std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    }
    std::int64_t count() const
    {
        std::int64_t n = 0;
        for (std::uint8_t b : bits)
            n += __builtin_popcount(b);
        return n;
    }
};

} // namespace gds
