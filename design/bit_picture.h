#pragma once

// A 1-bit picture packed 64 mirrors to a word: row by row from the top, each row
// a whole number of 64-bit words. Within a word the leftmost pixel is the most
// significant bit, so a word written out big-endian is the byte order of a
// 1-bit bitmap row (and of QImage::Format_Mono). Bits beyond the width are
// kept 0. A set bit is white: the mirror exposes.

#include <cstdint>
#include <vector>

namespace design {

class BitPicture
{
public:
    BitPicture() = default;
    // All black. Throws std::bad_alloc when the memory is not there.
    BitPicture(int width, int height);

    int width() const { return w; }
    int height() const { return h; }
    bool isNull() const { return w == 0 || h == 0; }
    int wordsPerRow() const { return words; }

    std::uint64_t *row(int y) { return bits.data() + std::size_t(y) * std::size_t(words); }
    const std::uint64_t *row(int y) const
    {
        return bits.data() + std::size_t(y) * std::size_t(words);
    }

    bool pixel(int x, int y) const { return (row(y)[x >> 6] >> (63 - (x & 63))) & 1u; }
    void setPixel(int x, int y, bool white)
    {
        const std::uint64_t bit = std::uint64_t(1) << (63 - (x & 63));
        std::uint64_t &word = row(y)[x >> 6];
        word = white ? (word | bit) : (word & ~bit);
    }

    void fill(bool white);
    bool isBlack() const;
    // White pixels in all.
    std::int64_t whiteCount() const;
    std::size_t bytes() const { return bits.size() * sizeof(std::uint64_t); }

    bool operator==(const BitPicture &other) const
    {
        return w == other.w && h == other.h && bits == other.bits;
    }
    bool operator!=(const BitPicture &other) const { return !(*this == other); }

    // The last word of each row keeps only the width's bits.
    std::uint64_t lastWordMask() const;

private:
    int w = 0;
    int h = 0;
    int words = 0;
    std::vector<std::uint64_t> bits;
};

// Row y from bytes of 8 pixels each, leftmost pixel in the most significant
// bit (a 1-bit bitmap's or QImage::Format_Mono's row), through what the two
// bit values stand for.
enum class RowColours
{
    OneIsWhite,
    ZeroIsWhite,
    AllBlack,
    AllWhite,
};
void packRow(const unsigned char *bytes, RowColours colours, BitPicture &out, int y);

// Bits [from, from + count) of a packed row (bits past `rowBits` read as 0),
// copied to the start of `out` (count bits, the rest of the last word 0).
void copyBits(const std::uint64_t *row, std::int64_t rowBits, std::int64_t from, int count,
              std::uint64_t *out);

} // namespace design
