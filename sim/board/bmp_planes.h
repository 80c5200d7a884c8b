#pragma once

// Windows bitmap files into the board's bit planes (the virtual board's image
// conversion entry point). The layout is described in sim/board/virtual_board.h.

#include <cstddef>
#include <cstdint>

namespace wlpsim {

// Bytes one bit plane of width x height takes: whole bytes per row, rows one
// after another. 0 for a size that is not positive.
uint64_t planeBytes(int32_t width, int32_t height);

// Number of bit planes a bit mask asks for (its set bits).
int planeCount(uint8_t bitMask);

// Converts the bitmap file image `file` of `size` bytes into bit planes at `out`.
// False, with `out` untouched, when the data is not a bitmap this converter
// takes or is not exactly width x height.
bool convertBitmap(const uint8_t *file, std::size_t size, int32_t width, int32_t height,
                   uint8_t bitMask, uint8_t *out);

// Reads the file at `path` and converts it as above. False when the file cannot
// be read or does not convert.
bool convertBitmapFile(const char *path, int32_t width, int32_t height, uint8_t bitMask,
                       uint8_t *out);

} // namespace wlpsim
