#pragma once

// The sizes the design tab works with.

namespace design {

// The largest design the program takes, per side. Packed at one bit a mirror a
// design of this size takes 512 MB, and a 1-bit file is decoded once at the
// same size before it is packed: about 1 GB at the most.
constexpr int kMaxDesignSideMirrors = 65536;

// The fields of the boards (mirrors): type 1 (".95"), types 2 and 3.
struct FieldSize
{
    int width;
    int height;
};
constexpr FieldSize kFieldSizes[] = {{1920, 1080}, {1024, 768}};

} // namespace design
