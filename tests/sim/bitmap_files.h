#pragma once

// Windows bitmap files made byte by byte for the conversion tests, in every
// layout the virtual board takes, plus the planes the board should make of them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

struct BitmapSpec
{
    enum class Header
    {
        Core,
        Info,
        V4,
        V5
    };

    int32_t width = 0;
    int32_t height = 0;
    int bitsPerPixel = 1; // 1, 4, 8, 24 or 32
    bool topDown = false;
    Header header = Header::Info;
    bool bitFields = false;        // 32 bits: BI_BITFIELDS with masks R 0xFF0000, G 0xFF00, B 0xFF
    std::vector<uint32_t> palette; // 0xRRGGBB entries, up to 8 bits per pixel
    uint32_t coloursUsed = 0;      // written as biClrUsed; 0 = full table
};

// The pixel at (x, y), y counted from the top: a colour-table index up to 8 bits
// per pixel, else 0xRRGGBB.
using PixelFn = std::function<uint32_t(int32_t x, int32_t y)>;

std::vector<uint8_t> makeBitmap(const BitmapSpec &spec, const PixelFn &pixel);

// Offsets of header fields in a file made with an info header.
enum BitmapField : std::size_t
{
    FieldPixelOffset = 10,
    FieldHeaderSize = 14,
    FieldWidth = 18,
    FieldHeight = 22,
    FieldPlanes = 26,
    FieldBitsPerPixel = 28,
    FieldCompression = 30,
};
void putLe16(std::vector<uint8_t> &file, std::size_t at, uint32_t value);
void putLe32(std::vector<uint8_t> &file, std::size_t at, uint32_t value);

// 8-bit luminance of a colour as the board computes it: BT.601 weights, rounded.
uint8_t luminance(uint32_t rgb);

// The planes the board makes: per set bit of the mask from the top, bit b of each
// pixel's luminance, rows from the top, 8 pixels a byte, leftmost in the top bit.
std::vector<uint8_t> expectedPlanes(int32_t width, int32_t height, uint8_t bitMask,
                                    const std::function<uint8_t(int32_t, int32_t)> &lum);

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes);

} // namespace simtest
