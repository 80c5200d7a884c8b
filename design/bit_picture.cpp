/*
 * Packs 1-bit pictures into rows of 64-bit words and moves bits between packed rows. The
 * constructor sizes each row to whole words and zeroes them. packRow turns one 1-bit bitmap row
 * into words through its palette's meaning. copyBits lifts any run of bits, even one starting left
 * of the row, into a word-aligned buffer. Every writer clears the bits past the width so that
 * isBlack, whiteCount and == see only real pixels.
 */
#include "design/bit_picture.h"

#include <QtEndian>

#include <algorithm>

namespace design {

// Negative sizes become 0. Words per row round up: a width of 100 gives 2 words, with 28 spare
// bits in the second.
BitPicture::BitPicture(int width, int height)
    : w(std::max(width, 0)), h(std::max(height, 0)), words((w + 63) / 64),
      bits(std::size_t(words) * std::size_t(h), 0)
{
}

std::uint64_t BitPicture::lastWordMask() const
{
    const int rest = w & 63;
    // Width 100 gives rest 36, so the top 36 bits are kept. A width that is a whole number of
    // words keeps the whole last word.
    return rest == 0 ? ~std::uint64_t(0) : ~std::uint64_t(0) << (64 - rest);
}

void BitPicture::fill(bool white)
{
    if (!white) {
        std::fill(bits.begin(), bits.end(), 0);
        return;
    }
    const std::uint64_t last = lastWordMask();
    for (int y = 0; y < h; ++y) {
        std::uint64_t *r = row(y);
        std::fill(r, r + words, ~std::uint64_t(0));
        // The last word is set apart so that the bits past the width stay 0.
        r[words - 1] = last;
    }
}

bool BitPicture::isBlack() const
{
    return std::all_of(bits.begin(), bits.end(), [](std::uint64_t word) { return word == 0; });
}

std::int64_t BitPicture::whiteCount() const
{
    std::int64_t n = 0;
    for (std::uint64_t word : bits) {
        // The spare bits past the width are always 0, so only real pixels are counted.
        n += __builtin_popcountll(word);
    }
    return n;
}

void packRow(const unsigned char *bytes, RowColours colours, BitPicture &out, int y)
{
    std::uint64_t *dst = out.row(y);
    const int words = out.wordsPerRow();
    // A row whose two palette colours agree ignores its bytes. AllWhite's spare bits are cleared
    // at the end.
    if (colours == RowColours::AllBlack || colours == RowColours::AllWhite) {
        std::fill(dst, dst + words, colours == RowColours::AllWhite ? ~std::uint64_t(0) : 0);
    } else {
        // The row's bytes hold ceil(width/8) bytes; no byte past them is read.
        const int n = (out.width() + 7) / 8;
        // XOR with all ones inverts a row whose zero bits are white.
        const std::uint64_t flip = colours == RowColours::OneIsWhite ? 0 : ~std::uint64_t(0);
        // For width 100, n is 13 and whole is 1: word 0 is bytes 0 to 7 read big-endian, and word
        // 1 is built from bytes 8 to 12 followed by zeros.
        const int whole = n / 8; // words with all their 8 bytes in the row
        for (int k = 0; k < whole; ++k) {
            dst[k] = qFromBigEndian<quint64>(bytes + 8 * k) ^ flip;
        }
        for (int k = whole; k < words; ++k) {
            std::uint64_t word = 0;
            for (int b = 0; b < 8; ++b) {
                const int i = k * 8 + b;
                word = (word << 8) | (i < n ? bytes[i] : 0u);
            }
            dst[k] = word ^ flip;
        }
    }
    // Inverting or filling may set the spare bits, and this clears them.
    dst[words - 1] &= out.lastWordMask();
}

void copyBits(const std::uint64_t *row, std::int64_t rowBits, std::int64_t from, int count,
              std::uint64_t *out)
{
    const int outWords = (count + 63) / 64;
    const std::int64_t rowWords = (rowBits + 63) / 64;
    // Word k of the row, 0 outside it (bits beyond rowBits are 0 in the row).
    const auto word = [&](std::int64_t k) -> std::uint64_t {
        return k >= 0 && k < rowWords ? row[k] : 0;
    };
    // Negative starts (left of the row) read black too: floor division.
    const std::int64_t first = from >= 0 ? from / 64 : -((-from + 63) / 64);
    const int shift = int(from - first * 64);
    const auto slow = [&](int i) {
        const std::uint64_t hi = word(first + i);
        // Shift 0 takes the word alone, because a shift by 64 is undefined in C++.
        out[i] = shift == 0 ? hi : (hi << shift) | (word(first + i + 1) >> (64 - shift));
    };
    // Where both words read lie inside the row, without the checks.
    const int fastFrom = int(std::clamp<std::int64_t>(-first, 0, outWords));
    // The fast loop reads words first+i and first+i+1, so it stops one word before the row's end.
    const int fastTo = int(std::clamp<std::int64_t>(rowWords - 1 - first, fastFrom, outWords));
    for (int i = 0; i < fastFrom; ++i) {
        slow(i);
    }
    const std::uint64_t *src = row + (first + fastFrom);
    if (shift == 0) {
        std::copy(src, src + (fastTo - fastFrom), out + fastFrom);
    } else {
        for (int i = fastFrom; i < fastTo; ++i, ++src) {
            out[i] = (src[0] << shift) | (src[1] >> (64 - shift));
        }
    }
    for (int i = fastTo; i < outWords; ++i) {
        slow(i);
    }
    if (count & 63) {
        // Bits past count in the last output word are cleared.
        out[outWords - 1] &= ~std::uint64_t(0) << (64 - (count & 63));
    }
}

} // namespace design
