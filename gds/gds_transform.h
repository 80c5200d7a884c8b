#pragma once

// Placing a referenced cell: reflection about the x axis, then magnification,
// then rotation counterclockwise, then translation, composed down the
// hierarchy. Flattened coordinates are half database units (every coordinate
// doubled), so that a path of odd width has a whole-number half width.
//
// While every placement on the way down rotates by a multiple of 90 degrees
// and magnifies by a whole number, the composition is integer and exact. Any
// other angle or magnification makes the composition long double, and each
// flattened point is rounded to the nearest half unit once, at the end.

#include "gds/gds_library.h"

#include <cstdint>

namespace gds {

// Flattened coordinates stay within +-kCoordLimitHalf half units (2^55
// database units): room for the raster's exact arithmetic and for Clipper.
constexpr std::int64_t kCoordLimitHalf = std::int64_t(1) << 56;

struct Transform
{
    bool exact = true;
    // x' = a x + b y + tx, y' = c x + d y + ty; integer while exact.
    std::int64_t a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    long double fa = 1, fb = 0, fc = 0, fd = 1, ftx = 0, fty = 0;
    long double magnification = 1; // the product of the magnifications on the way

    // The placement of instance (column, row) of `ref`, in the referencing
    // cell's half units. False when it falls outside the coordinate limit.
    static bool placement(const Reference &ref, int column, int row, Transform &out);
    // this after inner: the inner transform applied first. False on overflow.
    bool compose(const Transform &inner, Transform &out) const;
    // A point in database units of the cell to half units. False on overflow.
    bool apply(const Point &db, Point &half) const;
    // Whether it mirrors (an odd number of reflections on the way).
    bool reflects() const
    {
        return exact ? __int128(a) * d - __int128(b) * c < 0 : fa * fd - fb * fc < 0;
    }
};

} // namespace gds
