// Shapes narrower than one mirror, counted per layer with the first few
// positions, from the flattened widths (a reference's magnification counts).
#include "gds/gds_narrow.h"
#include "tests/gds/gds_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using gdstest::Design;
using gdstest::GdsWriter;
using gdstest::Placement;

// One parameterised case: `narrow` says whether the layer 1 shape must be reported.
struct NarrowCase
{
    const char *name;
    std::function<void(GdsWriter &)> draw; // on layer 1, in cell TOP; mirrors of 1000 units
    bool narrow;
    // Cells that `draw` references must be written before TOP, which is why they come here.
    std::function<void(GdsWriter &)> cells = nullptr; // written before TOP
};

// Makes gtest print the case's name rather than its bytes.
void PrintTo(const NarrowCase &c, std::ostream *os)
{
    *os << c.name;
}

const NarrowCase kCases[] = {
    {"PathJustBelowAMirror", [](GdsWriter &w) { w.path(1, 999, {{0, 0}, {8000, 0}}); }, true},
    {"PathOfOneMirror", [](GdsWriter &w) { w.path(1, 1000, {{0, 0}, {8000, 0}}); }, false},
    {"PathOfNoWidth", [](GdsWriter &w) { w.path(1, 0, {{0, 0}, {8000, 0}}); }, true},
    {"RoundPathBelowAMirror", [](GdsWriter &w) { w.path(1, 700, {{0, 0}, {3000, 3000}}, 1); }, true},
    {"RectangleJustBelowAMirror", [](GdsWriter &w) { w.rect(1, 0, 0, 5000, 999); }, true},
    {"RectangleOfOneMirror", [](GdsWriter &w) { w.rect(1, 0, 0, 1000, 5000); }, false},
    // Largest disc inside: diameter 736 units, below a mirror.
    {"ThinTriangle", [](GdsWriter &w) { w.boundary(1, 0, {{0, 0}, {5000, 0}, {0, 800}}); }, true},
    // Diameter 2928 units.
    {"WideTriangle", [](GdsWriter &w) { w.boundary(1, 0, {{0, 0}, {5000, 0}, {0, 5000}}); }, false},
    {"PathMagnifiedToAMirror", [](GdsWriter &w) { w.sref("THIN", 0, 0, Placement{false, 2, 0}); }, false,
     [](GdsWriter &w) {
         // A width of 600 doubled by the magnification is 1200, at least one mirror, so it is not
         // counted.
         w.beginCell("THIN");
         w.path(1, 600, {{0, 0}, {8000, 0}});
         w.endCell();
     }},
    {"RectangleShrunkBelowAMirror", [](GdsWriter &w) { w.sref("WIDE", 0, 0, Placement{false, 0.5, 90}); }, true,
     [](GdsWriter &w) {
         // A width of 1500 halved is 750, under a mirror. The 90-degree turn only changes its
         // direction, not its width.
         w.beginCell("WIDE");
         w.rect(1, 0, 0, 1500, 9000);
         w.endCell();
     }},
};

class NarrowShapes : public testing::TestWithParam<NarrowCase>
{
};

TEST_P(NarrowShapes, CountedWhenBelowOneMirror)
{
    const NarrowCase &c = GetParam();
    GdsWriter w(1e-9);
    if (c.cells)
        c.cells(w);
    w.beginCell("TOP");
    c.draw(w);
    // This rectangle is 10000 units on each side, so layer 2 must never show up among the narrow
    // layers.
    w.rect(2, 20000, 20000, 30000, 30000); // wide, on another layer
    w.endCell();
    Design d;
    ASSERT_TRUE(d.load(w.finish(), 1'000'000)) << d.error; // 1 um = 1000 units
    const std::vector<gds::NarrowLayer> narrow = d.design.narrowShapes();
    if (!c.narrow) {
        EXPECT_TRUE(narrow.empty());
        return;
    }
    // Exactly one entry, so only layer 1 is reported and its one shape has one position.
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].key.layer, 1);
    EXPECT_EQ(narrow[0].count, 1);
    EXPECT_EQ(narrow[0].firstPositionsDb.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Gds, NarrowShapes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NarrowCase> &i) { return std::string(i.param.name); });

// A limit of 2 positions per layer still counts every narrow shape. Entries are expected in layer
// order.
TEST(GdsNarrow, CountedPerLayerWithTheFirstPositions)
{
    GdsWriter w(1e-9);
    w.beginCell("LINE");
    w.path(3, 400, {{0, 0}, {0, 6000}});
    w.endCell();
    w.beginCell("TOP");
    // The 500-unit and 300-unit widths and the 100 by 100 square are all under 1000 units; only
    // the 9000-unit square is wide.
    w.rect(1, 0, 0, 500, 4000);       // centre (250, 2000)
    w.rect(1, 10000, 0, 10300, 4000); // centre (10150, 2000)
    w.rect(1, 20000, 0, 20100, 100);
    w.rect(1, 0, 10000, 9000, 19000); // wide
    // The column end is the origin plus four steps, so each column moves 10000 units. The row
    // vector (0, 1) with one row adds nothing. Each of the four instances of the 400-wide path is
    // narrow.
    w.aref("LINE", 4, 1, {50000, 0}, {90000, 0}, {50000, 1});
    w.endCell();
    Design d;
    ASSERT_TRUE(d.load(w.finish(), 1'000'000)) << d.error;
    const std::vector<gds::NarrowLayer> narrow = d.design.narrowShapes(2);
    ASSERT_EQ(narrow.size(), 2u);
    EXPECT_EQ(narrow[0].key.layer, 1);
    EXPECT_EQ(narrow[0].count, 3);
    // Three shapes are counted, but only the first two written keep a position.
    ASSERT_EQ(narrow[0].firstPositionsDb.size(), 2u);
    EXPECT_EQ(narrow[0].firstPositionsDb[0], std::make_pair(250.0, 2000.0));
    EXPECT_EQ(narrow[0].firstPositionsDb[1], std::make_pair(10150.0, 2000.0));
    EXPECT_EQ(narrow[1].key.layer, 3);
    EXPECT_EQ(narrow[1].count, 4); // every instance of the array
    // The line's instances stand at x = 50000 + 10000 k, its middle at y = 3000.
    EXPECT_EQ(narrow[1].firstPositionsDb[1], std::make_pair(60000.0, 3000.0));
}

} // namespace
