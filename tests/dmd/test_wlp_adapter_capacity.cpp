// How many frames one download can put on the board: the number the run splits
// a design's tiles by. Each case is checked against the download itself where
// that is cheap: the capacity goes on the board whole, one frame more does not.

#include "tests/dmd/adapter_test_support.h"

using adaptertest::AdapterTest;
using adaptertest::fileNames;
using adaptertest::printedBy;
using fakeboard::board;

namespace {

constexpr uint64_t kSlot2 = 98304;  // one frame of a type 2 board, gray 1

struct CapacityCase
{
    const char *name;
    uint32_t dmdType;
    uint64_t ramBytes;
    uint32_t gray;
    int frames;
};

class FrameCapacity : public AdapterTest, public ::testing::WithParamInterface<CapacityCase>
{
};

TEST_P(FrameCapacity, IsWhatADownloadPutsOnTheBoard)
{
    const CapacityCase &c = GetParam();
    board().dmdType = c.dmdType;
    if (c.dmdType == 1) {
        fakeboard::setModuleType1(0x03, 0x01, 0x03);
    }
    WlpAdapter &a = makeOpen();
    WlpAdapterTestPeer::setRamSize(a, c.ramBytes);
    EXPECT_EQ(a.frameCapacity(c.gray), c.frames);
    if (c.frames < 1 || c.frames > 30 || c.gray != 1) {
        return; // a download that large costs more than it tells
    }
    for (const int n : {c.frames, c.frames + 1}) {
        bool ok = false;
        printedBy([&] {
            a.selectFiles(fileNames(n));
            ok = a.download(5000, 0, 1, 0, 0);
        });
        EXPECT_EQ(ok, n == c.frames) << n << " frames";
        if (ok) {
            EXPECT_EQ(a.imageCount(), n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCapacity,
    ::testing::Values(
        // 1 MB: the prelude and 9 whole frames, part of a 10th.
        CapacityCase{"OneMegabyte", 2, 1ull << 20, 1, 9},
        // Prelude and 10 frames would end exactly at the end: 9.
        CapacityCase{"ElevenSlotsExactly", 2, 11 * kSlot2, 1, 9},
        CapacityCase{"ElevenSlotsAndAByte", 2, 11 * kSlot2 + 1, 1, 10},
        CapacityCase{"TwoSlotsAndAByteHoldOne", 2, 2 * kSlot2 + 1, 1, 1},
        CapacityCase{"TwoSlotsHoldNone", 2, 2 * kSlot2, 1, 0},
        CapacityCase{"LessThanTheBlackPrelude", 2, kSlot2 - 1, 1, 0},
        CapacityCase{"NoMemory", 2, 0, 1, 0},
        CapacityCase{"TwoBitPlanesTakeTwiceTheRoom", 2, 1ull << 20, 2, 4},
        // 1 GB holds 3883 slots of 276480 bytes and a part: the prelude and 3882.
        CapacityCase{"TypeOneCountsStoredRows", 1, 1ull << 30, 1, 3882},
        // Only 32-bit addresses are reached on a larger module.
        // 43690 slots and a part end below 2^32 - 1 bytes: the prelude and 43689.
        CapacityCase{"EightGigabytesAreUsedToFourGigabytes", 2, 8ull << 30, 1, 43689}),
    [](const ::testing::TestParamInfo<CapacityCase> &info) { return info.param.name; });

TEST_F(AdapterTest, AClosedBoardHoldsNothing)
{
    WlpAdapter &a = make();
    EXPECT_EQ(a.frameCapacity(1), 0);
}

} // namespace
