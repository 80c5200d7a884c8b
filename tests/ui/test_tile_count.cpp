// Counting the tiles to expose on threads of their own: the count comes back
// once through done(), or through wait(); a cancelled count stops soon and
// brings nothing back; a stopped count reads no more windows.
#include "design/tile_source.h"
#include "tests/support/test_support.h"
#include "ui/tile_count.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A design of 10 × 10 pixels a tile where only tiles on the diagonal have
// something, each window taking a while to read.
class SlowSource final : public design::TileSource
{
public:
    SlowSource(int tilesAcross, int msPerWindow) : tiles(tilesAcross), ms(msPerWindow) {}
    int width() const override { return tiles * 10; }
    int height() const override { return tiles * 10; }
    void readWindow(std::int64_t x0, std::int64_t y0, design::BitPicture &window) const override
    {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        window.fill(false);
        if (x0 == y0) {
            window.setPixel(3, 3, true);
        }
    }
    mutable std::atomic<int> reads{0};

private:
    int tiles;
    int ms;
};

design::TileGrid gridOf(const SlowSource &source)
{
    return design::tileGrid(source.width(), source.height(), 10, 10, 0, design::Seam::Straight);
}

TEST(TileCount, BringsTheCountBackOnceThroughDone)
{
    SlowSource source(6, 1);
    TileCount count;
    QSignalSpy done(&count, &TileCount::done);
    count.start(source, gridOf(source));
    ASSERT_TRUE(testsupport::waitFor([&] { return done.count() > 0; }, 10000));
    EXPECT_EQ(done.takeFirst().value(0).toInt(), 6);
    EXPECT_FALSE(count.running());
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(source.reads.load(), 36);
}

TEST(TileCount, WaitGivesTheCountAndNoDoneFollows)
{
    SlowSource source(5, 1);
    TileCount count;
    QSignalSpy done(&count, &TileCount::done);
    count.start(source, gridOf(source));
    EXPECT_EQ(count.wait(), 5);
    EXPECT_EQ(count.wait(), -1); // nothing going any more
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(done.count(), 0);
}

TEST(TileCount, ACancelledCountStopsSoonAndBringsNothing)
{
    SlowSource source(40, 5); // 1600 windows of 5 ms: seconds on two cores
    TileCount count;
    QSignalSpy done(&count, &TileCount::done);
    count.start(source, gridOf(source));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    count.cancel();
    EXPECT_FALSE(count.running());
    const int readsAtCancel = source.reads.load();
    EXPECT_LT(readsAtCancel, 1600);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source.reads.load(), readsAtCancel) << "windows read after the count was cancelled";
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(done.count(), 0);
    // A new count after it runs whole.
    SlowSource small(3, 0);
    count.start(small, gridOf(small));
    EXPECT_EQ(count.wait(), 3);
}

TEST(EmptyTiles, AStoppedCountReadsNoWindow)
{
    SlowSource source(4, 0);
    std::atomic<bool> stop{true};
    design::emptyTiles(source, gridOf(source), &stop);
    EXPECT_EQ(source.reads.load(), 0);
    stop = false;
    const std::vector<bool> empty = design::emptyTiles(source, gridOf(source), &stop);
    ASSERT_EQ(empty.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(empty[std::size_t(i)], i / 4 != i % 4) << "tile " << i;
    }
}

} // namespace
