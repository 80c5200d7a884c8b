// Pictures of small layouts worked out by hand: which mirrors a shape turns
// on, at the grid and off it, on edges through mirror centres, for paths of
// every end type and odd and even widths, and through references turned,
// reflected, magnified, arrayed and nested. The database unit is 1 um
// throughout; the pitch is in picometres.
#include "tests/gds/gds_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using gdstest::Design;
using gdstest::GdsWriter;
using gdstest::Placement;

constexpr std::int64_t kUm = 1'000'000; // picometres

struct PictureCase
{
    const char *name;
    std::function<void(GdsWriter &)> top; // the TOP cell's elements
    std::int64_t pitchPm;
    std::vector<std::string> expected;
    std::function<void(GdsWriter &)> cells = nullptr; // cells written before TOP
};

void PrintTo(const PictureCase &c, std::ostream *os)
{
    *os << c.name;
}

// An L of two rectangles: a 3 x 1 foot and a 1 x 1 post on its left end.
void cellL(GdsWriter &w)
{
    w.beginCell("L");
    w.rect(1, 0, 0, 3, 1);
    w.rect(1, 0, 1, 1, 2);
    w.endCell();
}

void cellUnit(GdsWriter &w)
{
    w.beginCell("U");
    w.rect(1, 0, 0, 1, 1);
    w.endCell();
}

// B: L turned by 90 degrees at the origin beside a plain L at (3, 0).
void cellsLB(GdsWriter &w)
{
    cellL(w);
    w.beginCell("B");
    w.sref("L", 0, 0, Placement{false, 1, 90});
    w.sref("L", 3, 0);
    w.endCell();
}

const PictureCase kCases[] = {
    {"RectangleOnTheGrid", [](GdsWriter &w) { w.rect(1, 0, 0, 3, 2); }, kUm, {"###", "###"}},
    // Row 0 is the box's top (greatest y), column 0 its left (least x).
    {"TopLeftIsLeastXGreatestY",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 2);
         w.rect(1, 2, 2, 4, 3);
     },
     kUm, {"..##", "#...", "#..."}},
    // Pitch 2 um: centres at odd micrometres from the box's corner (0, 0).
    // The 1 x 1 anchor's centre (1, 1) lies on its right and top edges: off.
    // The rectangle's left edge runs through the centres at x = 3: on.
    {"LeftEdgeThroughCentresIsInside",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 1);
         w.rect(1, 3, 0, 8, 4);
     },
     2 * kUm, {".###", ".###"}},
    // Right edge x = 5 through the third column's centres: off; the bottom
    // edge y = 0 through the lower row's centres: on.
    {"RightEdgeOffBottomEdgeOn", [](GdsWriter &w) { w.rect(1, 0, 0, 5, 3); }, 2 * kUm, {"##.", "##."}},
    // Centres at y = 5, 3, 1: the top edge y = 3 of the lower rectangle is
    // off, the bottom edge y = 5 of the upper one on.
    {"TopEdgeOffBottomEdgeOn",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 2, 3);
         w.rect(1, 0, 5, 2, 6);
     },
     2 * kUm, {"#", ".", "#"}},
    // Off the grid: a 2.5 um pitch over a 0..10 box, centres at 1.25, 3.75,
    // 6.25, 8.75; the second rectangle 4..7 holds only 6.25.
    {"OffTheGrid",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 10);
         w.rect(1, 4, 0, 7, 10);
         w.rect(1, 9, 0, 10, 1);
     },
     2500000, {"..#.", "..#.", "..#.", "..#."}},
    // Two rectangles touching along x = 3, which runs through centres: the
    // mirrors there are on once, none is lost.
    {"TouchingAlongCentres",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 3, 2);
         w.rect(2, 3, 0, 6, 2);
     },
     2 * kUm, {"###"}},
    // Overlapping, one drawn clockwise: the overlap is inside, not a hole.
    {"OverlappingOppositeTurns",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 4, 2);
         w.boundary(1, 0, {{2, 0}, {2, 2}, {6, 2}, {6, 0}});
     },
     kUm, {"######", "######"}},
    // A ring of four rectangles leaves its middle off.
    {"FrameLeavesItsMiddle",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 4, 1);
         w.rect(1, 0, 3, 4, 4);
         w.rect(1, 0, 1, 1, 3);
         w.rect(1, 3, 1, 4, 3);
     },
     kUm, {"####", "#..#", "#..#", "####"}},
    // A slanted edge x + y = 4 through the centres (0.5, 3.5), (1.5, 2.5) ...:
    // a right edge (the inside to its left), so those centres are off.
    {"SlantedRightEdgeThroughCentres", [](GdsWriter &w) { w.boundary(1, 0, {{0, 0}, {4, 0}, {0, 4}}); }, kUm,
     {"....", "#...", "##..", "###."}},
    // x = y through the centres (0.5, 0.5) ...: a left edge, those are on.
    {"SlantedLeftEdgeThroughCentres", [](GdsWriter &w) { w.boundary(1, 0, {{0, 0}, {4, 0}, {4, 4}}); }, kUm,
     {"...#", "..##", ".###", "####"}},
    // A bow tie whose lobes cancel (net area 0) is filled by the non-zero
    // rule as an editor draws it: both lobes, between the lines y = 2x/3 and
    // y = 4 - 2x/3, which pass through no centre.
    {"SymmetricBowTie", [](GdsWriter &w) { w.boundary(1, 0, {{0, 0}, {6, 4}, {6, 0}, {0, 4}}); }, kUm,
     {"#....#", "##..##", "##..##", "#....#"}},
    // Its right lobe turns clockwise: over a rectangle it still adds to it,
    // never cuts it.
    {"BowTieLobeOverARectangle",
     [](GdsWriter &w) {
         w.boundary(1, 0, {{0, 0}, {6, 4}, {6, 0}, {0, 4}});
         w.rect(1, 4, 0, 6, 4);
     },
     kUm, {"#...##", "##..##", "##..##", "#...##"}},
    // The same bow tie in 40 points (each edge cut into ten), past the
    // edge-by-edge check: resolved by the simplification.
    {"BowTieOfManyPoints",
     [](GdsWriter &w) {
         const gdstest::Pt corners[] = {{0, 0}, {60, 40}, {60, 0}, {0, 40}};
         std::vector<gdstest::Pt> ring;
         for (int k = 0; k < 4; ++k)
             for (int s = 0; s < 10; ++s) {
                 const gdstest::Pt &a = corners[k], &b = corners[(k + 1) % 4];
                 ring.emplace_back(a.first + (b.first - a.first) * s / 10, a.second + (b.second - a.second) * s / 10);
             }
         w.boundary(1, 0, ring);
         w.rect(1, 40, 0, 60, 40);
     },
     10 * kUm, {"#...##", "##..##", "##..##", "#...##"}},
    {"Box", [](GdsWriter &w) { w.box(3, 7, 0, 0, 2, 1); }, kUm, {"##"}},
    // Paths from (2, 5) to (6, 5), width 2: y 4..6; the ends depend on the type.
    {"PathFlatEvenWidth", [](GdsWriter &w) { w.path(1, 2, {{2, 5}, {6, 5}}, 0); }, kUm, {"####", "####"}},
    {"PathSquareEvenWidth", [](GdsWriter &w) { w.path(1, 2, {{2, 5}, {6, 5}}, 2); }, kUm,
     {"######", "######"}},
    // x 1..9, y 4..6 beside an anchor at the origin.
    {"PathCustomExtensions",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 1);
         w.path(1, 2, {{2, 5}, {6, 5}}, 4, 1, 3);
     },
     kUm, {".########", ".########", ".........", ".........", ".........", "#........"}},
    // Width 3: y 3.5..6.5, so the box is 6.5 high (7 rows, centres at y = 6
    // .. 0) and the path holds the centres 6, 5 and 4. A width rounded to 2
    // or 4 would give another height or other rows.
    {"PathFlatOddWidth",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 1);
         w.path(1, 3, {{2, 5}, {6, 5}}, 0);
     },
     kUm, {"..####", "..####", "..####", "......", "......", "......", "#....."}},
    // Square ends extend by 1.5: x 0.5..7.5, 8 columns; x = 7.5 is the last
    // column's centre on the right edge: off.
    {"PathSquareOddWidth",
     [](GdsWriter &w) {
         w.rect(1, 0, 0, 1, 1);
         w.path(1, 3, {{2, 5}, {6, 5}}, 2);
     },
     kUm, {"#######.", "#######.", "#######.", "........", "........", "........", "#......."}},
    // An L-shaped path turning at a right angle keeps a square outer corner.
    {"PathWithACorner", [](GdsWriter &w) { w.path(1, 2, {{0, 1}, {4, 1}, {4, 4}}, 0); }, kUm,
     {"...##", "...##", "#####", "#####"}},
    {"ReferencePlain", [](GdsWriter &w) { w.sref("L", 0, 0); }, kUm, {"#..", "###"}, cellL},
    {"ReferenceTurned90", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{false, 1, 90}); }, kUm,
     {".#", ".#", "##"}, cellL},
    {"ReferenceTurned180", [](GdsWriter &w) { w.sref("L", 7, -3, Placement{false, 1, 180}); }, kUm,
     {"###", "..#"}, cellL},
    {"ReferenceTurned270", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{false, 1, 270}); }, kUm,
     {"##", "#.", "#."}, cellL},
    {"ReferenceReflected", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{true, 1, 0}); }, kUm,
     {"###", "#.."}, cellL},
    // Reflected about x first, then turned: (x, y) -> (y, x).
    {"ReferenceReflectedTurned90", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{true, 1, 90}); }, kUm,
     {"#.", "#.", "##"}, cellL},
    {"ReferenceMagnified2", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{false, 2, 0}); }, kUm,
     {"##....", "##....", "######", "######"}, cellL},
    // Magnified 1.5: the foot 4.5 x 1.5, the post 1.5 x 1.5 above it; centres
    // at 4.5 (x) and 1.5 (y) fall on right and top edges.
    {"ReferenceMagnified1point5", [](GdsWriter &w) { w.sref("L", 0, 0, Placement{false, 1.5, 0}); }, kUm,
     {"#....", "#....", "####."}, cellL},
    // 3 x 2 instances, steps of 2 across and 3 up.
    {"ArrayReference", [](GdsWriter &w) { w.aref("U", 3, 2, {0, 0}, {6, 0}, {0, 6}); }, kUm,
     {"#.#.#", ".....", ".....", "#.#.#"}, cellUnit},
    // The lattice is given in the parent's coordinates; only the instances turn.
    {"ArrayReferenceTurned",
     [](GdsWriter &w) { w.aref("U", 3, 2, {1, 0}, {7, 0}, {1, 6}, Placement{false, 1, 90}); }, kUm,
     {"#.#.#", ".....", ".....", "#.#.#"}, cellUnit},
    // Magnified 2 in M, M magnified 1.5 in TOP: L three times, exactly.
    {"NestedMagnifications", [](GdsWriter &w) { w.sref("M", 0, 0, Placement{false, 1.5, 0}); }, kUm,
     {"###......", "###......", "###......", "#########", "#########", "#########"},
     [](GdsWriter &w) {
         cellL(w);
         w.beginCell("M");
         w.sref("L", 0, 0, Placement{false, 2, 0});
         w.endCell();
     }},
    // B (an L turned 90 beside a plain L) turned 180 in TOP.
    {"NestedReferences", [](GdsWriter &w) { w.sref("B", 0, 0, Placement{false, 1, 180}); }, kUm,
     {"###...##", "..#...#.", "......#."}, cellsLB},
};

class Pictures : public testing::TestWithParam<PictureCase>
{
};

TEST_P(Pictures, MatchTheHandWorkedPicture)
{
    const PictureCase &c = GetParam();
    GdsWriter w;
    if (c.cells)
        c.cells(w);
    w.beginCell("TOP");
    c.top(w);
    w.endCell();
    Design d;
    ASSERT_TRUE(d.load(w.finish(), c.pitchPm)) << d.error;
    EXPECT_EQ(d.picture(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gds, Pictures, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PictureCase> &i) { return std::string(i.param.name); });

} // namespace
