#include "sim/board/bmp_planes.h"

#include "sim/board/read_only_file.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace wlpsim {

namespace {

constexpr std::size_t FileHeaderBytes = 14;
// Bitmap files larger than this are refused without being read.
constexpr uint64_t MaxFileBytes = uint64_t(1) << 30;
// Files up to this size are read into a buffer kept for the next call. It is
// one buffer with a lock, not one per thread: a thread_local in a library that
// is loaded at run time gets a block of dynamic TLS, and LeakSanitizer's reading
// of such blocks under glibc now and then takes a wrong size and crashes the
// leak check at exit.
constexpr uint64_t KeptBufferBytes = uint64_t(16) << 20;
std::mutex keptMutex;
std::vector<uint8_t> kept;

uint32_t le16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 8-bit luminance of a colour (ITU-R BT.601 weights, rounded); a grey (v, v, v)
// keeps its value v.
uint8_t luminance(uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One colour channel of a 32-bit bit-field pixel.
struct Channel
{
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    bool set(uint32_t m)
    {
        if (m == 0)
            return false;
        mask = m;
        shift = __builtin_ctz(m);
        const uint32_t run = m >> shift;
        if ((run & (run + 1)) != 0) // not one run of ones
            return false;
        bits = __builtin_popcount(m);
        return true;
    }

    uint32_t value8(uint32_t pixel) const
    {
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return v >> (bits - 8);
        return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
    }
};

// What the headers of a bitmap file say, checked against the file's size.
struct Layout
{
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    bool bitFields = false;
    Channel red, green, blue;
    uint8_t paletteLuminance[256] = {}; // indices without a table entry read as black
    uint64_t pixelOffset = 0;
    uint64_t stride = 0; // bytes per stored row, padded to 4
};

bool parse(const uint8_t *f, std::size_t size, Layout &l)
{
    if (size < FileHeaderBytes + 4 || f[0] != 'B' || f[1] != 'M')
        return false;
    const uint64_t pixelOffset = le32(f + 10);
    const uint32_t headerBytes = le32(f + 14);
    const uint8_t *h = f + FileHeaderBytes;

    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::size_t entryBytes = 4;
    if (headerBytes == 12) { // OS/2 1.x core header: unsigned 16-bit size, 3-byte table entries
        if (size < FileHeaderBytes + headerBytes)
            return false;
        width = le16(h + 4);
        height = le16(h + 6);
        planes = le16(h + 8);
        l.bitsPerPixel = int(le16(h + 10));
        entryBytes = 3;
    } else if (headerBytes == 40 || headerBytes == 52 || headerBytes == 56 || headerBytes == 108 ||
               headerBytes == 124) {
        if (size < FileHeaderBytes + headerBytes)
            return false;
        width = int32_t(le32(h + 4));
        height = int32_t(le32(h + 8));
        planes = le16(h + 12);
        l.bitsPerPixel = int(le16(h + 14));
        compression = le32(h + 16);
        coloursUsed = le32(h + 32);
    } else {
        return false; // OS/2 2.x headers and unknown ones
    }

    if (planes != 1)
        return false;
    l.topDown = height < 0;
    if (height < 0)
        height = -height; // from a 32-bit value: no overflow in 64 bits
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    l.width = int32_t(width);
    l.height = int32_t(height);

    switch (l.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32:
        break;
    default:
        return false;
    }

    if (compression == 3 && l.bitsPerPixel == 32) { // BI_BITFIELDS: masks behind the 40 bytes
        if (size < FileHeaderBytes + 40 + 12)
            return false;
        if (!l.red.set(le32(h + 40)) || !l.green.set(le32(h + 44)) || !l.blue.set(le32(h + 48)))
            return false;
        l.bitFields = true;
    } else if (compression != 0) {
        return false; // run-length, JPEG, PNG and the like
    }

    if (l.bitsPerPixel <= 8) {
        const uint32_t entries = 1u << l.bitsPerPixel;
        uint32_t count = entries;
        if (headerBytes != 12 && coloursUsed != 0 && coloursUsed < entries)
            count = coloursUsed;
        const uint64_t tableOffset = FileHeaderBytes + headerBytes;
        if (tableOffset + uint64_t(count) * entryBytes > size)
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t *e = f + tableOffset + std::size_t(i) * entryBytes;
            l.paletteLuminance[i] = luminance(e[2], e[1], e[0]);
        }
    }

    if (pixelOffset < FileHeaderBytes + headerBytes)
        return false;
    l.pixelOffset = pixelOffset;
    l.stride = (uint64_t(l.width) * uint64_t(l.bitsPerPixel) + 31) / 32 * 4;
    return l.pixelOffset + l.stride * uint64_t(l.height) <= size;
}

// Luminance of every pixel of one stored row.
void rowLuminance(const Layout &l, const uint8_t *src, uint8_t *lum)
{
    const int32_t w = l.width;
    switch (l.bitsPerPixel) {
    case 1:
        for (int32_t x = 0; x < w; ++x)
            lum[x] = l.paletteLuminance[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int32_t x = 0; x < w; ++x)
            lum[x] = l.paletteLuminance[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    case 8:
        for (int32_t x = 0; x < w; ++x)
            lum[x] = l.paletteLuminance[src[x]];
        break;
    case 24:
        for (int32_t x = 0; x < w; ++x, src += 3)
            lum[x] = luminance(src[2], src[1], src[0]);
        break;
    case 32:
        if (l.bitFields) {
            for (int32_t x = 0; x < w; ++x, src += 4) {
                const uint32_t p = le32(src);
                lum[x] = luminance(l.red.value8(p), l.green.value8(p), l.blue.value8(p));
            }
        } else {
            for (int32_t x = 0; x < w; ++x, src += 4)
                lum[x] = luminance(src[2], src[1], src[0]);
        }
        break;
    }
}

// Bit `bit` of each luminance, 8 pixels a byte, leftmost in the top bit.
void packRow(const uint8_t *lum, int32_t width, int bit, uint8_t *dst)
{
    const int32_t whole = width / 8;
    for (int32_t i = 0; i < whole; ++i) {
        const uint8_t *p = lum + 8 * i;
        uint32_t byte = 0;
        for (int k = 0; k < 8; ++k)
            byte = (byte << 1) | ((p[k] >> bit) & 1u);
        dst[i] = uint8_t(byte);
    }
    if (width % 8 != 0) {
        uint32_t byte = 0;
        for (int32_t x = whole * 8; x < width; ++x)
            byte |= ((lum[x] >> bit) & 1u) << (7 - (x & 7));
        dst[whole] = uint8_t(byte);
    }
}

void convert(const uint8_t *f, const Layout &l, uint8_t bitMask, uint8_t *out)
{
    const uint64_t rowBytes = (uint64_t(l.width) + 7) / 8;
    const uint64_t plane = rowBytes * uint64_t(l.height);
    // Pad bits right of the last pixel stay clear.
    const uint8_t tailMask = (l.width % 8) ? uint8_t(0xFF << (8 - l.width % 8)) : 0xFF;

    int bits[8];
    int planes = 0;
    for (int b = 7; b >= 0; --b)
        if (bitMask & (1u << b))
            bits[planes++] = b;

    std::vector<uint8_t> lum;
    if (l.bitsPerPixel != 1)
        lum.resize(std::size_t(l.width));

    for (int32_t y = 0; y < l.height; ++y) {
        const int32_t stored = l.topDown ? y : l.height - 1 - y;
        const uint8_t *src = f + l.pixelOffset + l.stride * uint64_t(stored);
        if (l.bitsPerPixel == 1) {
            // Stored rows already hold one bit per pixel in the plane's order; each
            // plane is that row, its inverse, or constant, by the two table entries.
            for (int q = 0; q < planes; ++q) {
                uint8_t *dst = out + uint64_t(q) * plane + uint64_t(y) * rowBytes;
                const bool zero = (l.paletteLuminance[0] >> bits[q]) & 1;
                const bool one = (l.paletteLuminance[1] >> bits[q]) & 1;
                if (!zero && one) {
                    std::memcpy(dst, src, rowBytes);
                } else if (zero && !one) {
                    for (uint64_t i = 0; i < rowBytes; ++i)
                        dst[i] = uint8_t(~src[i]);
                } else {
                    std::memset(dst, one ? 0xFF : 0x00, rowBytes);
                }
                dst[rowBytes - 1] &= tailMask;
            }
        } else {
            rowLuminance(l, src, lum.data());
            for (int q = 0; q < planes; ++q)
                packRow(lum.data(), l.width, bits[q],
                        out + uint64_t(q) * plane + uint64_t(y) * rowBytes);
        }
    }
}

} // namespace

uint64_t planeBytes(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return (uint64_t(width) + 7) / 8 * uint64_t(height);
}

int planeCount(uint8_t bitMask)
{
    return __builtin_popcount(bitMask);
}

bool convertBitmap(const uint8_t *file, std::size_t size, int32_t width, int32_t height,
                   uint8_t bitMask, uint8_t *out)
{
    if (file == nullptr || out == nullptr || bitMask == 0 || width <= 0 || height <= 0)
        return false;
    Layout layout;
    if (!parse(file, size, layout))
        return false;
    if (layout.width != width || layout.height != height)
        return false;
    convert(file, layout, bitMask, out);
    return true;
}

bool convertBitmapFile(const char *path, int32_t width, int32_t height, uint8_t bitMask,
                       uint8_t *out)
{
    if (path == nullptr || out == nullptr)
        return false;
    ReadOnlyFile file;
    if (!file.open(path) || file.size() == 0 || file.size() > MaxFileBytes)
        return false;

    // A conversion on another thread meanwhile has a buffer of its own.
    std::unique_lock<std::mutex> keeping(keptMutex, std::try_to_lock);
    std::vector<uint8_t> own;
    std::vector<uint8_t> &data = keeping.owns_lock() && file.size() <= KeptBufferBytes ? kept : own;
    data.resize(std::size_t(file.size()));

    std::size_t got = 0;
    while (got < data.size()) {
        const std::size_t n = file.read(data.data() + got, data.size() - got);
        if (n == 0)
            break; // an error or a file that shrank: what was read is checked as it is
        got += n;
    }
    return convertBitmap(data.data(), got, width, height, bitMask, out);
}

} // namespace wlpsim
