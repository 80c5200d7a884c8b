// The live view of the virtual station: what the virtual board and stage publish
// for it, how the view places masks on the stage's plan, and the view itself
// showing the last mask that the board put up, checked from a grab of it.

#include "dmd/wlp_codes.h"
#include "sim/published/mapped_state.h"
#include "sim/view/frame_picture.h"
#include "sim/view/stage_path.h"
#include "sim/view/station_view.h"
#include "tests/sim/board_library.h"
#include "tests/support/test_support.h"

#include <QImage>
#include <QLibrary>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace simtest;

namespace {

struct Geometry
{
    const char *type;
    int width, height;
    uint32_t storedRowBytes; // a plane's row as the board stores it
    uint32_t margin;         // bytes before the first pixel of a stored row
};

void PrintTo(const Geometry &g, std::ostream *os)
{
    *os << "type " << g.type;
}

// A plane row by row as the board stores it, with every stored byte outside
// the DMD's pixels set, so a picture that takes them in shows it.
std::vector<uint8_t> storedPlane(const Geometry &g, const std::vector<uint8_t> &rows)
{
    const uint32_t rowBytes = uint32_t(g.width) / 8;
    std::vector<uint8_t> plane(std::size_t(g.storedRowBytes) * g.height, 0xFF);
    for (int r = 0; r < g.height; ++r) {
        std::memcpy(plane.data() + std::size_t(r) * g.storedRowBytes + g.margin,
                    rows.data() + std::size_t(r) * rowBytes, rowBytes);
    }
    return plane;
}

std::vector<uint8_t> pattern(std::size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        v[i] = uint8_t((i * 131 + seed) ^ (i >> 7));
    }
    return v;
}

bool readUntil(published::Reader<published::BoardState> &reader, published::BoardState &state,
               const std::function<bool()> &done)
{
    return testsupport::waitFor([&] { return reader.read(state) && done(); }, 3000);
}

// The board's display window over `count` slots from address 0, started.
void startWindow(const OpenBoard &board, uint32_t slotBytes, uint32_t count)
{
    ASSERT_EQ(board.send(wlp::CmdDisplayStartMb, 0), 0u);
    ASSERT_EQ(board.send(wlp::CmdDisplayLength, slotBytes * count), 0u);
    ASSERT_EQ(board.send(wlp::CmdStartDisplay, 0), 0u);
}

class BoardPublishes : public ::testing::TestWithParam<Geometry>
{
protected:
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().error; }
    QTemporaryDir dir;
};

// Slot 0 black (the prelude), slot 1 a mask, slot 2 black: three triggers show
// them in turn. The view gets the black frame shown now and the mask as the last
// one, its pixels exactly as the DMD shows them (the stored row margins left out).
TEST_P(BoardPublishes, TheFrameShownAndTheLastMaskFromItsMemory)
{
    const Geometry g = GetParam();
    const std::string file = dir.filePath(QStringLiteral("board.view")).toStdString();
    OpenBoard board({{"WLP_SIM_TYPE", g.type}, {"WLP_SIM_VIEW", file}});
    ASSERT_EQ(board.status, 0u);

    const std::vector<uint8_t> mask = pattern(std::size_t(g.width / 8) * g.height, 7);
    const uint32_t slotBytes = g.storedRowBytes * uint32_t(g.height);
    std::vector<uint8_t> windowSlots(std::size_t(slotBytes) * 3, 0);
    const std::vector<uint8_t> stored = storedPlane(g, mask);
    std::copy(stored.begin(), stored.end(), windowSlots.begin() + slotBytes);
    ASSERT_EQ(board.load(windowSlots, 0), 0u);
    startWindow(board, slotBytes, 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(board.send(wlp::CmdSingleTrigger, 1), 0u);
    }

    published::Reader<published::BoardState> reader(file);
    auto state = std::make_unique<published::BoardState>();
    ASSERT_TRUE(readUntil(reader, *state, [&] { return state->steps == 3; }));
    EXPECT_EQ(state->open, 1u);
    EXPECT_EQ(state->running, 1u);
    EXPECT_EQ(state->width, uint32_t(g.width));
    EXPECT_EQ(state->height, uint32_t(g.height));
    EXPECT_EQ(state->shown.slot, 2);
    EXPECT_TRUE(std::all_of(state->shownPicture, state->shownPicture + mask.size(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(state->lastMask.slot, 1);
    EXPECT_EQ(state->lastMask.step, 2u);
    EXPECT_EQ(state->maskCount, 1u);
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), state->lastMaskPicture))
        << "the last mask is the mask's pixels, without the stored margins";

    // A stop leaves nothing shown and keeps the last mask.
    ASSERT_EQ(board.send(wlp::CmdStopDisplay, 0), 0u);
    ASSERT_TRUE(readUntil(reader, *state, [&] { return state->running == 0; }));
    EXPECT_EQ(state->shown.slot, -1);
    EXPECT_EQ(state->lastMask.slot, 1);
}

INSTANTIATE_TEST_SUITE_P(Dmds, BoardPublishes,
                         ::testing::Values(Geometry{"2", 1024, 768, 128, 0},
                                           Geometry{"1", 1920, 1080, 256, 8}),
                         [](const auto &info) { return std::string("type") + info.param.type; });

TEST(BoardPublishesNothing, WithoutItsVariableAndMarksAClosedBoard)
{
    ASSERT_TRUE(library().loaded()) << library().error;
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("board.view")).toStdString();
    {
        OpenBoard board;
        ASSERT_EQ(board.status, 0u);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));

    published::Reader<published::BoardState> reader(file);
    auto state = std::make_unique<published::BoardState>();
    {
        OpenBoard board({{"WLP_SIM_VIEW", file}});
        ASSERT_EQ(board.status, 0u);
        ASSERT_TRUE(reader.read(*state));
        EXPECT_EQ(state->open, 1u);
    }
    ASSERT_TRUE(reader.read(*state));
    EXPECT_EQ(state->open, 0u) << "a closed board says so";
}

// --- The stage ---------------------------------------------------------------

published::StageSegment move(uint64_t beginUs, uint64_t endUs, double x0, double y0, double x1,
                             double y1)
{
    return {published::SegmentMove, 0, beginUs, endUs, x0, y0, x1, y1};
}

published::StageSegment origin(uint64_t us, double x, double y)
{
    return {published::SegmentOrigin, 0, us, us, 0, 0, x, y};
}

std::unique_ptr<published::StageState> stageWith(const QVector<published::StageSegment> &segments)
{
    auto s = std::make_unique<published::StageState>();
    std::memset(static_cast<void *>(s.get()), 0, sizeof *s);
    for (const published::StageSegment &segment : segments) {
        s->segments[s->segmentCount++ % published::SegmentSlots] = segment;
        s->x = segment.x1;
        s->y = segment.y1;
    }
    s->connected = 1;
    return s;
}

std::unique_ptr<published::BoardState> boardWithMasksAt(const QVector<uint64_t> &us)
{
    auto b = std::make_unique<published::BoardState>();
    std::memset(static_cast<void *>(b.get()), 0, sizeof *b);
    b->open = 1;
    for (uint64_t t : us) {
        b->maskUs[b->maskCount++ % published::MaskTimeSlots] = t;
    }
    return b;
}

// Masks are placed where the stage stood when they went up: before the first
// move at the origin, after a move at its end, during one part of the way; a
// mask from before the latest origin (an earlier run) is not on this plan.
TEST(StagePlan, PlacesEachMaskWhereTheStageStoodAndStartsAtTheLatestOrigin)
{
    const auto stage =
        stageWith({origin(100, 5, 5), move(200, 300, 5, 5, 7, 5), origin(1000, 0, 0),
                   move(2000, 3000, 0, 0, -1.5, 0), move(4000, 5000, -1.5, 0, -1.5, -1.5)});
    const auto board = boardWithMasksAt({500, 1500, 3500, 4500, 6000});
    const StagePath path = stagePath(*stage, board.get(), 10000);

    EXPECT_EQ(path.path, (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -1.5}}));
    EXPECT_EQ(path.position, QPointF(-1.5, -1.5));
    EXPECT_EQ(path.maskSpots, (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -0.75}, {-1.5, -1.5}}));
}

// The plan takes in the whole path and every mask spot, whichever way it runs.
TEST(StagePlan, ShowsThePathAndEveryMaskSpot)
{
    StagePath path;
    path.path = {{0, 0}, {-1.5, 0}, {-4.5, 0}, {-4.5, -1.5}};
    path.maskSpots = {{0, 0}, {-4.5, -1.5}, {3, 7}};
    path.position = {-1.5, 0}; // inside: every side is set by another point
    const QRectF bounds = planBounds(path);
    for (const QPointF &p : path.path + path.maskSpots) {
        EXPECT_TRUE(bounds.contains(p)) << p.x() << ", " << p.y();
    }
    EXPECT_EQ(bounds.width(), bounds.height()) << "millimetres are square on the plan";
    path.path = {{1, 1}};
    path.maskSpots.clear();
    path.position = {1, 1};
    EXPECT_GE(planBounds(path).width(), 2.0);
}

TEST(StagePlan, AMoveUnderWayEndsThePathWhereTheStageIsNow)
{
    auto stage = stageWith({origin(0, 0, 0)});
    stage->moving = 1;
    stage->current = move(1000, 2000, 0, 0, 4, -2);
    const StagePath path = stagePath(*stage, nullptr, 1250);
    EXPECT_EQ(path.path, (QVector<QPointF>{{0, 0}, {1, -0.5}}));
    EXPECT_EQ(path.position, QPointF(1, -0.5));
}

// The virtual stage library itself, loaded as the program loads it.
TEST(StagePublishes, ItsOriginMovesAndPosition)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stage.view"));
    qputenv("TANGO_SIM_VIEW", QFile::encodeName(file));
    qputenv("TANGO_SIM_VELOCITY_MM_S", "100");
    QLibrary stageLibrary(qEnvironmentVariable("VELDRA_LIB_DIR") + QStringLiteral("/libTango_DLL"));
    ASSERT_TRUE(stageLibrary.load()) << stageLibrary.errorString().toStdString();
    using Connect = int (*)(int, int, const char *, int, int);
    using SetPos = int (*)(int, double, double, double, double);
    using MoveRel = int (*)(int, double, double, double, double, int);
    auto connect = reinterpret_cast<Connect>(stageLibrary.resolve("LSX_ConnectSimple"));
    auto setPos = reinterpret_cast<SetPos>(stageLibrary.resolve("LSX_SetPos"));
    auto moveRel = reinterpret_cast<MoveRel>(stageLibrary.resolve("LSX_MoveRel"));
    ASSERT_TRUE(connect && setPos && moveRel);

    ASSERT_EQ(connect(1, 1, "COM1", 57600, 0), 0);
    ASSERT_EQ(setPos(1, 0, 0, 0, 0), 0);
    ASSERT_EQ(moveRel(1, -1.5, 0, 0, 0, 1), 0);
    ASSERT_EQ(moveRel(1, 0, -1.5, 0, 0, 1), 0);

    published::Reader<published::StageState> reader(file.toStdString());
    auto state = std::make_unique<published::StageState>();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return reader.read(*state) && state->segmentCount == 3; }, 3000));
    EXPECT_EQ(state->connected, 1u);
    EXPECT_EQ(state->moving, 0u);
    EXPECT_EQ(state->segments[0].kind, uint32_t(published::SegmentOrigin));
    const published::StageSegment &second = state->segments[2];
    EXPECT_EQ(second.kind, uint32_t(published::SegmentMove));
    EXPECT_EQ(QPointF(second.x0, second.y0), QPointF(-1.5, 0));
    EXPECT_EQ(QPointF(second.x1, second.y1), QPointF(-1.5, -1.5));
    // 1.5 mm at 100 mm/s: 15 ms on the way.
    EXPECT_GE(second.endUs - second.beginUs, 15000u);
    EXPECT_EQ(stagePath(*state, nullptr, 0).path,
              (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -1.5}}));
    qunsetenv("TANGO_SIM_VIEW");
}

// --- The view ------------------------------------------------------------------

// A 1-bit mask of the DMD's size in 2 x 2 blocks of mirrors, so that the view's
// half-size picture holds every block whatever pixel of a block it samples.
QImage blockMask()
{
    QImage image(1024, 768, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const unsigned block = unsigned(x / 2) * 2654435761u ^ unsigned(y / 2) * 40503u;
            image.setPixel(x, y, (block >> 13) & 1u);
        }
    }
    return image;
}

// The whole path: a mask made into a bitmap file, converted and loaded by
// the board as the adapter does, put up by a trigger and taken down by the next;
// the view's "last mask" picture then holds that mask's pixels.
TEST(StationView, LastMaskPictureHoldsThePixelsOfTheMaskTheBoardShowed)
{
    ASSERT_TRUE(library().loaded()) << library().error;
    QTemporaryDir dir;
    const QString boardFile = dir.filePath(QStringLiteral("board.view"));
    OpenBoard board({{"WLP_SIM_VIEW", boardFile.toStdString()}});
    ASSERT_EQ(board.status, 0u);

    const QImage mask = blockMask();
    const QString maskPath = dir.filePath(QStringLiteral("mask.bmp"));
    ASSERT_TRUE(mask.save(maskPath));
    const uint32_t slotBytes = 98304;
    std::vector<uint8_t> windowSlots(slotBytes * 3, 0);
    ASSERT_NE(library().wlp.convertImage(QFile::encodeName(maskPath).constData(), 1024, 768, 0x80,
                                         windowSlots.data() + slotBytes),
              nullptr);
    ASSERT_EQ(board.load(windowSlots, 0), 0u);
    startWindow(board, slotBytes, 3);

    StationView view({boardFile, QString(), QString()});
    view.show();
    auto *lastMask = view.findChild<QWidget *>(QStringLiteral("lastMaskPicture"));
    ASSERT_NE(lastMask, nullptr);
    const QImage before = lastMask->grab().toImage();

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(board.send(wlp::CmdSingleTrigger, 1), 0u);
    }
    const QImage expected =
        mask.scaled(lastMask->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(before.convertToFormat(QImage::Format_RGB32), expected);
    // The view refreshes on its own timer.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return lastMask->grab().toImage().convertToFormat(QImage::Format_RGB32) == expected;
        },
        3000));
    auto *dmd = view.findChild<QWidget *>(QStringLiteral("dmdPicture"));
    const QImage now = dmd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(now.pixel(now.width() / 2, now.height() / 2), qRgb(0, 0, 0))
        << "the black frame is what is shown now";
}

// The picture at full size is the mask, mirror for mirror, in the board's bit
// order (leftmost pixel in the top bit).
TEST(StationView, PictureFromRowsIsTheMaskPixelForPixel)
{
    const QImage mask = blockMask();
    std::vector<uint8_t> rows(128 * 768);
    for (int y = 0; y < 768; ++y) {
        std::memcpy(rows.data() + y * 128, mask.constScanLine(y), 128);
    }
    const QImage picture = pictureFromRows(rows.data(), 1024, 768, 128);
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32),
              mask.convertToFormat(QImage::Format_RGB32));
}

} // namespace
