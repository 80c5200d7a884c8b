#pragma once

// The outline of a path: its centre line widened by the half width on both
// sides, its ends drawn as its path type says (flat, round, extended by the
// half width, or extended by its own begin and end extensions). All in half
// database units, so an odd width has a whole-number half width.
//
// A straight path along an axis (the usual wire) is a rectangle, made here
// exactly. Any other path is widened by Clipper's offsetting with mitred
// corners (round ones for round paths); its corners off the axes and its
// round ends are rounded to whole half units by Clipper. A mitre reaches at
// most twice the half width from its corner: at a bend sharper than 60° (the
// centre line turning by more than 120°) the corner is cut square there.
//
// Round ends and the corners of round paths are chords of the true arc that
// lie at most `arcTolerance` half units inside it (never more than a quarter
// of the half width): the flattening passes an eighth of a mirror's pitch,
// so a round path costs about as many points as a polygon drawn by hand.

#include "gds/gds_library.h"

#include <cstdint>
#include <vector>

namespace gds {

// Rings of the outline: outer rings turn counterclockwise, holes clockwise
// (a path that closes on itself leaves a hole). Nothing for a path without
// area (zero width, or no length with flat ends).
std::vector<std::vector<Point>> pathOutline(std::vector<Point> centre, std::int64_t halfWidth, PathEnd end,
                                            std::int64_t beginExtension, std::int64_t endExtension,
                                            double arcTolerance = 0.25);

// The points of the two round ends of a path of this half width at this
// tolerance, as pathOutline makes them (for counting before flattening).
std::uint64_t roundEndPoints(std::int64_t halfWidth, double arcTolerance);

} // namespace gds
