#include "design/gray_levels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace design {

int grayLevel(int gray, int levels)
{
    // Whole numbers only: round(g × (L − 1) / 255), halves up.
    return (2 * std::clamp(gray, 0, 255) * (levels - 1) + 255) / 510;
}

int planeCount(int levels)
{
    int bits = 0;
    for (int top = levels - 1; top > 0; top >>= 1) {
        ++bits;
    }
    return std::max(bits, 1);
}

std::int64_t shareUs(std::int64_t fullUs, int weight, int levels)
{
    return std::llround(double(fullUs) * weight / double(levels - 1));
}

LevelPicture levelPicture(const std::vector<std::uint8_t> &gray, int width, int height, int levels,
                          const ResponseCurve &curve)
{
    LevelPicture out;
    out.width = width;
    out.height = height;
    out.levels = levels;
    std::uint8_t table[256];
    for (int g = 0; g < 256; ++g) {
        table[g] = std::uint8_t(curve.isNull() ? grayLevel(g, levels) : curve.level(g, levels));
    }
    out.level.resize(gray.size());
    std::transform(gray.begin(), gray.end(), out.level.begin(),
                   [&](std::uint8_t g) { return table[g]; });
    return out;
}

void packPlaneRow(const std::uint8_t *levels, int count, int bit, std::uint64_t *out)
{
    const int whole = count / 64;
    for (int w = 0; w < whole; ++w) {
        const std::uint8_t *p = levels + std::size_t(w) * 64;
        std::uint64_t word = 0;
        for (int i = 0; i < 64; ++i) {
            word = (word << 1) | ((p[i] >> bit) & 1u);
        }
        out[w] = word;
    }
    const int rest = count - whole * 64;
    if (rest > 0) {
        const std::uint8_t *p = levels + std::size_t(whole) * 64;
        std::uint64_t word = 0;
        for (int i = 0; i < rest; ++i) {
            word = (word << 1) | ((p[i] >> bit) & 1u);
        }
        out[whole] = word << (64 - rest);
    }
}

void splitPlanes(const LevelPicture &levels, std::vector<BitPicture> &planes)
{
    const int bits = planeCount(levels.levels);
    planes.resize(std::size_t(bits));
    for (BitPicture &plane : planes) {
        if (plane.width() != levels.width || plane.height() != levels.height) {
            plane = BitPicture(levels.width, levels.height);
        }
    }
    std::vector<std::uint64_t *> rows(static_cast<std::size_t>(bits));
    for (int y = 0; y < levels.height; ++y) {
        const std::uint8_t *in = levels.row(y);
        for (int b = 0; b < bits; ++b) {
            rows[std::size_t(b)] = planes[std::size_t(b)].row(y);
        }
        int x0 = 0;
#if defined(__SSE2__)
        // 64 mirrors at a time: 16 levels a register, turned end to end so
        // that the first mirror lands in the top bit; bit b of each level is
        // shifted into the byte's top bit and the 16 top bits gathered at once.
        if (bits == 8) {
            for (; x0 + 64 <= levels.width; x0 += 64) {
                __m128i v[4];
                for (int k = 0; k < 4; ++k) {
                    __m128i r =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x0 + 16 * k));
                    r = _mm_shuffle_epi32(r, _MM_SHUFFLE(0, 1, 2, 3));
                    r = _mm_shufflelo_epi16(r, _MM_SHUFFLE(2, 3, 0, 1));
                    r = _mm_shufflehi_epi16(r, _MM_SHUFFLE(2, 3, 0, 1));
                    v[k] = _mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8));
                }
                for (int b = 0; b < 8; ++b) {
                    const __m128i shift = _mm_cvtsi32_si128(7 - b);
                    std::uint64_t word = 0;
                    for (int k = 0; k < 4; ++k) {
                        word = (word << 16) | std::uint64_t(std::uint16_t(
                                                  _mm_movemask_epi8(_mm_sll_epi16(v[k], shift))));
                    }
                    rows[std::size_t(b)][x0 >> 6] = word;
                }
            }
        }
#endif
        // The rest (and every row where the registers are not there) 8
        // levels at a time, as the rows of an 8 × 8 bit matrix turned over.
        for (; x0 < levels.width; x0 += 64) {
            const int n = std::min(64, levels.width - x0);
            std::uint64_t words[8] = {};
            for (int g = 0; g * 8 < n; ++g) {
                // The first level in the top byte; turned over, byte b of the
                // result holds bit b of the 8 levels, the first in its top bit.
                std::uint64_t m = 0;
                for (int i = 0; i < 8; ++i) {
                    const int x = x0 + g * 8 + i;
                    m = (m << 8) | (x < levels.width ? in[x] : 0u);
                }
                std::uint64_t t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAull;
                m = m ^ t ^ (t << 7);
                t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCull;
                m = m ^ t ^ (t << 14);
                t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ull;
                m = m ^ t ^ (t << 28);
                for (int b = 0; b < bits; ++b) {
                    words[b] |= ((m >> (8 * b)) & 0xFFu) << (56 - 8 * g);
                }
            }
            for (int b = 0; b < bits; ++b) {
                rows[std::size_t(b)][x0 >> 6] = words[b];
            }
        }
    }
}

void PlaneSource::readWindow(std::int64_t x0, std::int64_t y0, BitPicture &window) const
{
    // The part of the window inside the design; the rest is black.
    const std::int64_t from = std::max<std::int64_t>(x0, 0);
    const std::int64_t to = std::min<std::int64_t>(x0 + window.width(), levels.width);
    std::vector<std::uint64_t> packed(std::size_t(window.wordsPerRow()) + 1);
    for (int j = 0; j < window.height(); ++j) {
        const std::int64_t y = y0 + j;
        std::uint64_t *out = window.row(j);
        std::fill(out, out + window.wordsPerRow(), 0);
        if (y < 0 || y >= levels.height || from >= to) {
            continue;
        }
        const int n = int(to - from);
        packPlaneRow(levels.row(int(y)) + from, n, bit, packed.data());
        if (from == x0) {
            std::copy(packed.begin(), packed.begin() + window.wordsPerRow(), out);
            continue;
        }
        // Left of the design: black, then the design from its column 0.
        const int shift = int(from - x0);
        for (int i = 0; i < n; ++i) {
            if ((packed[std::size_t(i >> 6)] >> (63 - (i & 63))) & 1u) {
                window.setPixel(shift + i, j, true);
            }
        }
    }
}

} // namespace design
