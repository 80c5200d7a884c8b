/*
 * Builds bitmap files in memory byte by byte, and the plane bytes expected from them. makeBitmap
 * lays out the 14-byte file header, the core or larger header, any three colour masks, the colour
 * table and the padded pixel rows, taking each pixel from the caller's function with y counted
 * from the top. expectedPlanes turns a luminance function into packed bit planes, and writeFile
 * puts bytes on disk.
 */
#include "tests/sim/bitmap_files.h"

#include <fstream>

namespace simtest {

// Only the low 16 bits of v are written, lowest byte first, so a width above 65535 in a core
// header wraps.
void putLe16(std::vector<uint8_t> &f, std::size_t at, uint32_t v)
{
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

// Lowest byte first; the caller must have sized f so that at + 3 lies inside it.
void putLe32(std::vector<uint8_t> &f, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> makeBitmap(const BitmapSpec &spec, const PixelFn &pixel)
{
    uint32_t headerBytes = 40;
    switch (spec.header) {
    case BitmapSpec::Header::Core:
        headerBytes = 12;
        break;
    case BitmapSpec::Header::Info:
        headerBytes = 40;
        break;
    case BitmapSpec::Header::V4:
        headerBytes = 108;
        break;
    case BitmapSpec::Header::V5:
        headerBytes = 124;
        break;
    }
    const bool core = spec.header == BitmapSpec::Header::Core;
    const std::size_t entryBytes = core ? 3 : 4;
    // Masks are placed after the header only for a 40-byte info header; V4 and V5 headers hold
    // them inside, at file offsets 54 to 62.
    const std::size_t masks = (spec.bitFields && headerBytes == 40) ? 12 : 0;
    const std::size_t table = spec.palette.size() * entryBytes;
    const std::size_t offset = 14 + headerBytes + masks + table;
    // Each row is rounded up to whole 4-byte words: width 10 at 1 bit gives (10 + 31) / 32 * 4 = 4
    // bytes, and at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes for 30 used.
    const std::size_t stride = (std::size_t(spec.width) * spec.bitsPerPixel + 31) / 32 * 4;
    // Zero-filled, so reserved fields, row padding and packed pixel bits start at 0, which the |=
    // writes below rely on.
    std::vector<uint8_t> f(offset + stride * std::size_t(spec.height), 0);

    f[0] = 'B';
    f[1] = 'M';
    putLe32(f, 2, uint32_t(f.size()));
    putLe32(f, 10, uint32_t(offset));
    putLe32(f, 14, headerBytes);
    if (core) {
        putLe16(f, 18, uint32_t(spec.width));
        putLe16(f, 20, uint32_t(spec.height));
        putLe16(f, 22, 1);
        putLe16(f, 24, uint32_t(spec.bitsPerPixel));
    } else {
        putLe32(f, 18, uint32_t(spec.width));
        // In the larger headers a negative height marks rows stored top first.
        putLe32(f, 22, uint32_t(spec.topDown ? -spec.height : spec.height));
        putLe16(f, 26, 1);
        putLe16(f, 28, uint32_t(spec.bitsPerPixel));
        // Compression 3 is BI_BITFIELDS and 0 is BI_RGB.
        putLe32(f, 30, spec.bitFields ? 3 : 0);
        putLe32(f, 34, uint32_t(stride * spec.height));
        putLe32(f, 38, 2835);
        putLe32(f, 42, 2835);
        putLe32(f, 46, spec.coloursUsed);
        if (spec.bitFields) { // in the header from V2 on, behind it for an info header
            putLe32(f, 54, 0xFF0000);
            putLe32(f, 58, 0x00FF00);
            putLe32(f, 62, 0x0000FF);
        }
    }
    std::size_t at = 14 + headerBytes + masks;
    // Entries given as 0xRRGGBB are stored blue, green, red; a 4-byte entry keeps its zero fourth
    // byte.
    for (uint32_t rgb : spec.palette) {
        f[at] = uint8_t(rgb);
        f[at + 1] = uint8_t(rgb >> 8);
        f[at + 2] = uint8_t(rgb >> 16);
        at += entryBytes;
    }

    for (int32_t y = 0; y < spec.height; ++y) {
        // Bottom-up files store the last row first: with height 3, y = 0 goes to stored row 2.
        const int32_t stored = spec.topDown ? y : spec.height - 1 - y;
        uint8_t *row = f.data() + offset + stride * std::size_t(stored);
        for (int32_t x = 0; x < spec.width; ++x) {
            const uint32_t v = pixel(x, y);
            switch (spec.bitsPerPixel) {
            case 1:
                // Leftmost pixel in the top bit: x = 9 sets bit 6 of byte 1.
                row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
                break;
            case 4:
                // Even x takes the high nibble, odd x the low one.
                row[x / 2] |= uint8_t((v & 0xF) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = uint8_t(v);
                break;
            case 24:
                row[3 * x] = uint8_t(v);
                row[3 * x + 1] = uint8_t(v >> 8);
                row[3 * x + 2] = uint8_t(v >> 16);
                break;
            case 32:
                row[4 * x] = uint8_t(v);
                row[4 * x + 1] = uint8_t(v >> 8);
                row[4 * x + 2] = uint8_t(v >> 16);
                row[4 * x + 3] = 0x5A; // unused byte: must not matter
                break;
            }
        }
    }
    return f;
}

uint8_t luminance(uint32_t rgb)
{
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // Weights in thousandths with 500 added to round: 0xFF0000 gives (299 * 255 + 500) / 1000 =
    // 76, white gives 255.
    return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

std::vector<uint8_t> expectedPlanes(int32_t width, int32_t height, uint8_t bitMask,
                                    const std::function<uint8_t(int32_t, int32_t)> &lum)
{
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    const std::size_t plane = rowBytes * std::size_t(height);
    std::vector<uint8_t> out;
    // Planes are appended from the highest set bit down: mask 0x81 yields the bit-7 plane, then
    // the bit-0 plane, each rowBytes * height bytes.
    for (int bit = 7; bit >= 0; --bit) {
        if (!(bitMask & (1 << bit)))
            continue;
        std::vector<uint8_t> p(plane, 0);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if ((lum(x, y) >> bit) & 1)
                    p[std::size_t(y) * rowBytes + std::size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // trunc replaces an existing file; the stream's state after the write reports a failed open or
    // write as false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace simtest
