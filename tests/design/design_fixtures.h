#pragma once

// Small designs for the design tests: every pixel decided by a named pattern.

#include "design/bit_picture.h"

#include <cstdint>
#include <random>
#include <string>

namespace fixtures {

enum class Pattern
{
    Black,
    White,
    Noise,     // each pixel white or black at random (seeded: the same every run)
    FineLines, // one-pixel lines both ways every 3 pixels and a diagonal
};

inline const char *patternName(Pattern p)
{
    switch (p) {
    case Pattern::Black:
        return "black";
    case Pattern::White:
        return "white";
    case Pattern::Noise:
        return "noise";
    case Pattern::FineLines:
        return "fine lines";
    }
    return "?";
}

inline design::BitPicture makeDesign(int width, int height, Pattern pattern, unsigned seed = 7)
{
    design::BitPicture picture(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bool white = false;
            switch (pattern) {
            case Pattern::Black:
                break;
            case Pattern::White:
                white = true;
                break;
            case Pattern::Noise:
                white = (random() & 1u) != 0;
                break;
            case Pattern::FineLines:
                white = x % 3 == 0 || y % 3 == 1 || x == y;
                break;
            }
            picture.setPixel(x, y, white);
        }
    }
    return picture;
}

} // namespace fixtures
