// The tiling of a layout read window by window: the same tiles, the same empty
// tiles and the same files as the layout rendered whole and cut as a picture,
// for both seams and odd and even overlaps; the picture's own windows; and the
// refusals of a layout that cannot be run.
#include "design/design_refusals.h"
#include "design/design_run.h"
#include "design/tile_files.h"
#include "design/tile_source.h"
#include "layout/layout_source.h"
#include "tests/gds/gds_test_support.h"
#include "tests/layout/layout_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using design::BitPicture;
using design::Seam;

// Pairs a loaded layout with its picture rendered in one piece, which serves as the reference that
// reads from `LayoutSource` are compared against.
struct Prepared
{
    gdstest::Design layout;
    BitPicture whole;
};

// The fixture at 1 µm a mirror (140 × 90 mirrors), and its picture rendered whole.
const Prepared &scattered()
{
    // The lambda runs once, and the object is kept for the whole run, so every test shares one
    // load and one render. `EXPECT_TRUE` is used rather than `ASSERT_TRUE` because gtest's fatal
    // assertions only work in functions returning void.
    static Prepared *p = [] {
        auto *prepared = new Prepared;
        EXPECT_TRUE(prepared->layout.load(layouttest::scatteredLayout(), 1'000'000))
            << prepared->layout.error;
        prepared->whole = layouttest::packed(prepared->layout.whole());
        return prepared;
    }();
    return *p;
}

TEST(LayoutSource, TilesCutWindowByWindowAreTheTilesOfTheWholePicture)
{
    const Prepared &p = scattered();
    ASSERT_EQ(p.whole.width(), 140);
    ASSERT_EQ(p.whole.height(), 90);
    // The source must report the same width and height as the whole picture, because one
    // `TileGrid` computed from the picture's size is used to cut both.
    const layout::LayoutSource source(p.layout.design);
    ASSERT_EQ(source.width(), p.whole.width());
    ASSERT_EQ(source.height(), p.whole.height());

    struct Case
    {
        int fieldW;
        int fieldH;
        int overlap;
        Seam seam;
    };
    // Both seams are tried at overlaps 0, 1, 4 and 7, the odd and even values. The 200 × 100 field
    // exceeds the 140 × 90 design, so the grid has a single tile.
    const Case cases[] = {
        {37, 23, 0, Seam::Straight},
        {37, 23, 0, Seam::Interleaved},
        {37, 23, 1, Seam::Straight},
        {37, 23, 1, Seam::Interleaved},
        {37, 23, 4, Seam::Straight},
        {37, 23, 4, Seam::Interleaved},
        {37, 23, 7, Seam::Straight},
        {37, 23, 7, Seam::Interleaved},
        {64, 40, 16, Seam::Interleaved},
        {64, 40, 15, Seam::Straight},
        // Overlap above half the field: three tiles see some pixels.
        {20, 18, 12, Seam::Straight},
        {20, 18, 11, Seam::Interleaved},
        // One field holds the whole design.
        {200, 100, 5, Seam::Straight},
    };
    int emptySeen = 0;
    int fullSeen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.fieldW << " x " << c.fieldH << " overlap " << c.overlap
                     << (c.seam == Seam::Straight ? " straight" : " interleaved"));
        const design::TileGrid grid = design::tileGrid(p.whole.width(), p.whole.height(), c.fieldW,
                                                       c.fieldH, c.overlap, c.seam);
        // Reused across every tile, because the source's `cutTile` fills an existing picture while
        // the whole picture's `cutTile` returns a new one.
        BitPicture fromSource;
        for (int r = 0; r < grid.rows; ++r) {
            for (int col = 0; col < grid.columns; ++col) {
                design::cutTile(source, grid, r, col, fromSource);
                const BitPicture fromWhole = design::cutTile(p.whole, grid, r, col);
                EXPECT_TRUE(fromSource == fromWhole) << "tile r" << r << " c" << col;
            }
        }
        const std::vector<bool> empty = design::emptyTiles(source, grid);
        EXPECT_EQ(empty, design::emptyTiles(p.whole, grid));
        // Counts are gathered over all cases so that the checks below confirm both empty and
        // non-empty tiles were actually compared.
        emptySeen += int(std::count(empty.begin(), empty.end(), true));
        fullSeen += int(std::count(empty.begin(), empty.end(), false));
    }
    // The fixture has tiles of both kinds, so the empty tiles' count is tested.
    EXPECT_GT(emptySeen, 0);
    EXPECT_GT(fullSeen, 0);
}

QByteArray bytesOf(const QString &path)
{
    // Gives the file's bytes, or an empty array if the file cannot be opened.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LayoutSource, WritesTheSameTileFilesAsThePicture)
{
    const Prepared &p = scattered();
    const layout::LayoutSource source(p.layout.design);
    QTemporaryDir fromSource;
    QTemporaryDir fromWhole;
    ASSERT_TRUE(fromSource.isValid() && fromWhole.isValid());
    const design::TileGrid grid =
        design::tileGrid(p.whole.width(), p.whole.height(), 37, 23, 5, Seam::Interleaved);
    const design::TileFiles a = design::writeTiles(source, grid, fromSource.path());
    const design::TileFiles b = design::writeTiles(p.whole, grid, fromWhole.path());
    ASSERT_TRUE(a.ok()) << a.error.toStdString();
    ASSERT_TRUE(b.ok()) << b.error.toStdString();
    EXPECT_EQ(a.empty, b.empty);
    EXPECT_EQ(a.toExpose, b.toExpose);
    const QStringList names = QDir(b.folder).entryList(QDir::Files, QDir::Name);
    // Only tiles to expose get a file, so the count of names must equal `toExpose`. The sorted
    // name lists of both folders must also match before their contents are compared.
    ASSERT_EQ(names.size(), b.toExpose);
    EXPECT_EQ(QDir(a.folder).entryList(QDir::Files, QDir::Name), names);
    for (const QString &name : names) {
        EXPECT_EQ(bytesOf(QDir(a.folder).filePath(name)), bytesOf(QDir(b.folder).filePath(name)))
            << name.toStdString();
    }
}

TEST(PictureSource, ReadsAnyWindowBlackBeyondThePicture)
{
    BitPicture picture(130, 70);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // A mixed pattern in which about two pixels in five are set. For example, (0, 0) gives
            // 0 and is set, while (1, 0) gives 7 % 5 = 2 and is clear.
            picture.setPixel(x, y, (x * 7 + y * 3) % 5 < 2);
        }
    }
    const design::PictureSource source(picture);
    struct Case
    {
        std::int64_t x0;
        std::int64_t y0;
        int w;
        int h;
    };
    // The windows are inside, straddling the top-left edge, past the right or bottom edge, wider
    // than the picture, or wholly outside, as at (130, 0), (0, 70) and (-80, 0), which ends at x =
    // -10.
    const Case cases[] = {
        {0, 0, 130, 70}, {5, 3, 64, 20},   {-9, -4, 40, 30}, {100, 60, 70, 30}, {-3, 10, 200, 5},
        {64, 0, 66, 70}, {130, 0, 10, 10}, {0, 70, 10, 10},  {-80, 0, 70, 10},  {63, 69, 129, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "window at " << c.x0 << ", " << c.y0);
        BitPicture window(c.w, c.h);
        // Filling with set pixels first shows that `readWindow` writes every pixel, including the
        // clear ones outside the picture.
        window.fill(true); // whatever was there before is overwritten
        source.readWindow(c.x0, c.y0, window);
        for (int j = 0; j < c.h; ++j) {
            for (int i = 0; i < c.w; ++i) {
                const std::int64_t x = c.x0 + i;
                const std::int64_t y = c.y0 + j;
                const bool inside = x >= 0 && y >= 0 && x < 130 && y < 70;
                ASSERT_EQ(window.pixel(i, j), inside && picture.pixel(int(x), int(y)))
                    << "pixel " << i << ", " << j;
            }
        }
    }
}

TEST(LayoutSource, ALayoutThatCannotRunIsRefusedWithOneText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    design::DesignTexts texts;
    texts.pitchXum = QStringLiteral("1");
    texts.overlap = QStringLiteral("0");
    texts.timeMs = QStringLiteral("100");
    texts.fieldWidth = 1024;
    texts.fieldHeight = 768;

    // A line of 0.2 µm between two rows of mirror centres: nothing comes out.
    gdstest::GdsWriter thin(1e-9);
    thin.beginCell("TOP");
    // The width of 200 database units at 1e-9 m each is 0.2 µm, centred on y = 0, so it spans only
    // ±0.1 µm around the row of mirror centres.
    thin.path(1, 200, {{0, 0}, {20000, 0}});
    thin.endCell();
    // 70 mm across at 1 µm a mirror: beyond the largest design.
    gdstest::GdsWriter wide(1e-9);
    wide.beginCell("TOP");
    // 70'000'000 units × 1e-9 m = 70 mm = 70000 µm, which is 70000 mirrors at the 1 µm pitch, the
    // numbers passed to `designTooLargeText`.
    wide.rect(1, 0, 0, 70'000'000, 1000);
    wide.endCell();

    struct Case
    {
        const char *name;
        gdstest::Bytes bytes;
        QString expected;
    };
    const Case cases[] = {
        {"nothing to expose", thin.finish(),
         design::nothingToExposeText(QStringLiteral("chip.gds"))},
        {"too large", wide.finish(),
         design::designTooLargeText(QStringLiteral("chip.gds"), 70000, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gdstest::Design layout;
        ASSERT_TRUE(layout.load(c.bytes, 1'000'000)) << layout.error;
        const layout::LayoutSource source(layout.design);
        const QString runFolder = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(runFolder));
        const design::PreparedDesign prepared =
            design::prepareDesign(source, QStringLiteral("chip.gds"), texts, runFolder, 0);
        EXPECT_EQ(prepared.error.toStdString(), c.expected.toStdString());
        // A refusal must leave no tile files behind. The check passes whether the tiles folder was
        // never made or is empty.
        EXPECT_TRUE(QDir(runFolder + QStringLiteral("/tiles")).entryList(QDir::Files).isEmpty());
    }
}

} // namespace
