// A layout opened as a design: what it offers after opening, the messages of
// a preparation that cannot be done, and a second file replacing the first.
#include "tests/gds/gds_test_support.h"

#include <gtest/gtest.h>

namespace {

using gdstest::Bytes;
using gdstest::GdsWriter;

// Two cells that nothing references, so both are top cells. CHIP is 5000 by 3000 units on layer 1,
// and MARKS is 100 by 100 on layer 2, at a 1 nm database unit.
Bytes twoTops()
{
    GdsWriter w(1e-9);
    w.beginCell("CHIP");
    w.rect(1, 0, 0, 5000, 3000);
    w.endCell();
    w.beginCell("MARKS");
    w.rect(2, 0, 0, 100, 100);
    w.endCell();
    return w.finish();
}

TEST(GdsDesign, PreparationsThatCannotBeDone)
{
    // Each case varies only the top cell, the layers and the pitch. MARKS fails because its only
    // shape is on layer 2 while layer 1 is chosen.
    const struct
    {
        const char *name;
        const char *top;
        std::set<gds::LayerKey> chosen;
        std::int64_t pitchPm;
        const char *message;
    } cases[] = {
        {"NoSuchCell", "ELSEWHERE", {{1, 0}}, 1'000'000, "design.gds: no cell named 'ELSEWHERE'"},
        {"NothingOnTheLayers", "MARKS", {{1, 0}}, 1'000'000, "design.gds: nothing to expose on the chosen layers"},
        {"PitchOfZero", "CHIP", {{1, 0}}, 0, "design.gds: the pitch must be above zero"},
        {"NegativePitch", "CHIP", {{1, 0}}, -1'000'000, "design.gds: the pitch must be above zero"},
    };
    for (const auto &c : cases) {
        // A fresh design per case, so no failed preparation can leave state for the next case.
        gds::GdsDesign design;
        gds::GdsError e;
        ASSERT_TRUE(design.openBytes(twoTops(), "design.gds", e)) << e.message();
        std::string error;
        EXPECT_FALSE(design.prepare(c.top, c.chosen, c.pitchPm, error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_FALSE(design.prepared()) << c.name;
    }
}

TEST(GdsDesign, OpeningAnotherFileReplacesTheFirst)
{
    gds::GdsDesign design;
    gds::GdsError e;
    ASSERT_TRUE(design.openBytes(twoTops(), "first.gds", e));
    EXPECT_EQ(design.topCells(), (std::vector<std::string>{"CHIP", "MARKS"}));
    ASSERT_EQ(design.layers().size(), 2u);
    std::string error;
    // A 1 um pitch at a 1 nm unit is 1000 units per mirror, so CHIP's 5000 by 3000 becomes 5 by 3
    // mirrors.
    ASSERT_TRUE(design.prepare("CHIP", {{1, 0}}, 1'000'000, error)) << error;
    EXPECT_EQ(design.widthPx(), 5);
    EXPECT_EQ(design.heightPx(), 3);

    // A broken second file leaves nothing of the first behind.
    Bytes broken = twoTops();
    // ENDLIB is a 4-byte record with no data, so this drops exactly that record, and the expected
    // offset is the new end of the file.
    broken.resize(broken.size() - 4); // without ENDLIB
    EXPECT_FALSE(design.openBytes(broken, "second.gds", e));
    EXPECT_EQ(e.message(), "second.gds: record at byte " + std::to_string(broken.size()) +
                               ": the file ends before ENDLIB");
    EXPECT_FALSE(design.prepared());
    EXPECT_TRUE(design.topCells().empty());
    EXPECT_TRUE(design.layers().empty());
    EXPECT_EQ(design.widthPx(), 0);
    gds::BitTile tile;
    // Rendering an emptied design still fills the tile, with no mirror on.
    design.render(0, 0, 8, 4, tile);
    EXPECT_EQ(tile.count(), 0);
}

} // namespace
