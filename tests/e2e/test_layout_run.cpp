// End to end on the virtual station: a GDSII layout of 2 × 2 board fields
// (text drawn as rectangles, a frame and a fine grating, placed through cell
// references) run from the "Design" tab with another top cell and a layer
// unticked. This test rasterises the layout on its own (a mirror is on when
// its centre lies inside one of the rectangles, which never touch a centre
// with an edge), cuts its own tiles, and compares what the board showed at
// each stage position, by the board's checksums, with them.
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"
#include "tests/e2e/tiles_shown.h"
#include "tests/gds/gds_stream_writer.h"
#include "tests/support/run_files.h"
#include "ui/design_tab.h"
#include "core/run_record.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPointF>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using e2e::Station;

constexpr int kFieldW = 1024; // the virtual station's ".7" board
constexpr int kFieldH = 768;
constexpr int kOverlap = 8;
constexpr int kStrideX = kFieldW - kOverlap;
constexpr int kStrideY = kFieldH - kOverlap;
constexpr std::int64_t kPitchNm = 2000;       // 2 µm a mirror; the database unit is 1 nm
constexpr std::int64_t kWidthNm = 3'600'000;  // 1800 mirrors: two tile columns
constexpr std::int64_t kHeightNm = 2'600'000; // 1300 mirrors: two tile rows
constexpr int kDesignW = int(kWidthNm / kPitchNm);
constexpr int kDesignH = int(kHeightNm / kPitchNm);

struct Rect
{
    std::int64_t x0, y0, x1, y1;
};

// Letters of 5 × 7 cells, each row from the left as bits of 5.
struct Glyph
{
    char letter;
    int rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};
constexpr std::int64_t kCellNm = 46'000; // 23 mirrors a cell

// A glyph's rectangles in its own cell, from its lower-left corner.
std::vector<Rect> glyphRects(const Glyph &g)
{
    std::vector<Rect> rects;
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 5; ++c) {
            if ((g.rows[r] >> (4 - c)) & 1) {
                const std::int64_t x = c * kCellNm;
                const std::int64_t y = (6 - r) * kCellNm;
                rects.push_back({x, y, x + kCellNm, y + kCellNm});
            }
        }
    }
    return rects;
}

// The layout, and every rectangle of layer 1/0 under CHIP as placed.
struct Layout
{
    gdstest::Bytes bytes;
    std::vector<Rect> chipLayer1;
};

Layout makeLayout()
{
    Layout l;
    gdstest::GdsWriter w(1e-9);
    // OTHER first: the top cell the tab offers first is not the one run.
    w.beginCell("OTHER");
    w.rect(1, 0, 0, 500'000, 500'000);
    w.endCell();
    for (const Glyph &g : kGlyphs) {
        w.beginCell(std::string("GLYPH_") + g.letter);
        for (const Rect &r : glyphRects(g)) {
            w.rect(1, r.x0, r.y0, r.x1, r.y1);
        }
        w.endCell();
    }
    w.beginCell("CHIP");
    const auto put = [&](const Rect &r) {
        w.rect(1, r.x0, r.y0, r.x1, r.y1);
        l.chipLayer1.push_back(r);
    };
    // The frame, 20 µm wide, sets the design's extent.
    put({0, 0, kWidthNm, 20'000});
    put({0, kHeightNm - 20'000, kWidthNm, kHeightNm});
    put({0, 0, 20'000, kHeightNm});
    put({kWidthNm - 20'000, 0, kWidthNm, kHeightNm});
    // "VELDRA" twice: across the middle seam and in the lower-right field.
    const char *word = "VELDRA";
    const std::int64_t pitch = 6 * kCellNm;
    for (const auto &[x0, y0] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {1'200'000, 1'400'000}, {1'900'000, 300'000}}) {
        for (int i = 0; word[i] != 0; ++i) {
            const Glyph *g = nullptr;
            for (const Glyph &candidate : kGlyphs) {
                if (candidate.letter == word[i]) {
                    g = &candidate;
                }
            }
            const std::int64_t x = x0 + i * pitch;
            w.sref(std::string("GLYPH_") + word[i], x, y0);
            for (const Rect &r : glyphRects(*g)) {
                l.chipLayer1.push_back({r.x0 + x, r.y0 + y0, r.x1 + x, r.y1 + y0});
            }
        }
    }
    // A grating of 3 µm lines every 7 µm, off the mirror grid, and a diagonal
    // staircase across the upper-left field.
    for (int k = 0; k < 40; ++k) {
        put({100'500 + k * 7'000, 1'700'500, 103'500 + k * 7'000, 2'300'500});
    }
    for (int k = 0; k < 120; ++k) {
        put({400'000 + k * 8'000, 1'000'000 + k * 8'000, 416'000 + k * 8'000,
             1'010'000 + k * 8'000});
    }
    // Layer 2/0: a block over the upper-left field that the operator unticks.
    w.rect(2, 50'000, 1'500'000, 900'000, 2'500'000);
    w.endCell();
    l.bytes = w.finish();
    return l;
}

// The test's own rasterisation: mirror (i, j) has its centre at
// (minX + (2i + 1) * pitch / 2, maxY − (2j + 1) * pitch / 2) and is on when
// that centre lies inside a rectangle.
std::vector<std::vector<bool>> ownPicture(const std::vector<Rect> &rects)
{
    std::vector<std::vector<bool>> on(kDesignH, std::vector<bool>(kDesignW, false));
    const std::int64_t half = kPitchNm / 2;
    for (const Rect &r : rects) {
        for (int j = 0; j < kDesignH; ++j) {
            const std::int64_t cy = kHeightNm - half - j * kPitchNm;
            if (cy < r.y0 || cy >= r.y1) {
                continue;
            }
            for (int i = 0; i < kDesignW; ++i) {
                const std::int64_t cx = half + i * kPitchNm;
                if (cx >= r.x0 && cx < r.x1) {
                    on[std::size_t(j)][std::size_t(i)] = true;
                }
            }
        }
    }
    return on;
}

// The tile that owns a coordinate along one axis with a straight seam: the
// first ⌊overlap/2⌋ columns of a band go to the left (upper) tile.
int ownerAlong(int v, int stride, int count)
{
    const int k = (v - kOverlap / 2) / stride;
    return std::max(0, std::min(count - 1, v < kOverlap / 2 ? 0 : k));
}

QImage ownTile(const std::vector<std::vector<bool>> &picture, int row, int column)
{
    QImage tile(kFieldW, kFieldH, QImage::Format_Mono);
    tile.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    tile.fill(0);
    for (int fy = 0; fy < kFieldH; ++fy) {
        const int y = row * kStrideY + fy;
        for (int fx = 0; y < kDesignH && fx < kFieldW; ++fx) {
            const int x = column * kStrideX + fx;
            if (x < kDesignW && picture[std::size_t(y)][std::size_t(x)] &&
                ownerAlong(x, kStrideX, 2) == column && ownerAlong(y, kStrideY, 2) == row) {
                tile.setPixel(fx, fy, 1);
            }
        }
    }
    return tile;
}

TEST(LayoutRun, TheBoardShowsAtEachPositionTheTileRasterisedHere)
{
    Station station;
    const Layout layout = makeLayout();
    const QString gdsPath = QDir(station.path()).filePath(QStringLiteral("masks/chip.gds"));
    {
        QFile file(gdsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(layout.bytes.data()),
                   qint64(layout.bytes.size()));
    }

    auto *tab = station.window().findChild<DesignTab *>(QStringLiteral("designTab"));
    ASSERT_NE(tab, nullptr);
    station.widget<QLineEdit>("designPitchXEdit")->setText(QStringLiteral("2"));
    station.widget<QLineEdit>("designPitchYEdit")->setText(QString());
    station.widget<QLineEdit>("designOverlapEdit")->setText(QString::number(kOverlap));
    station.widget<QLineEdit>("designTimeEdit")->setText(QStringLiteral("20"));
    station.widget<QComboBox>("designSeamBox")->setCurrentIndex(0); // straight
    ASSERT_TRUE(tab->openDesign(gdsPath));
    // The operator's choice: the top cell CHIP, layer 2/0 unticked.
    QComboBox *top = station.widget<QComboBox>("designTopCellBox");
    ASSERT_EQ(top->currentText(), QStringLiteral("OTHER"));
    top->setCurrentIndex(top->findText(QStringLiteral("CHIP")));
    QListWidget *layers = station.widget<QListWidget>("designLayerList");
    ASSERT_EQ(layers->count(), 2);
    layers->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(tab->tilesText(),
              QStringLiteral("2 × 2 tiles, 4 to expose; steps 2.032 mm × 1.520 mm"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.01"));

    struct Expected
    {
        int row;
        int column;
    };
    const std::vector<Expected> walk = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const double stepXmm = kStrideX * kPitchNm / 1e6;
    const double stepYmm = kStrideY * kPitchNm / 1e6;

    const qint64 designFrom = e2e::nowUs();
    station.click("designActionButton");
    ASSERT_TRUE(station.waitIdle(60000));
    for (const auto &box : station.messageBoxes().boxes) {
        ADD_FAILURE() << "box: " << box.text.toStdString();
    }
    const qint64 designTo = e2e::nowUs();
    e2e::expectBackAtOrigin(station);

    // The record: the layout's file, hash, top cell, layers, database unit and pitch.
    auto *record = station.window().findChild<RunRecord *>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->waitWritten());
    const QStringList runs = QDir(QDir(station.path()).filePath(QStringLiteral("Runs")))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(runs.size(), 1);
    const QString folder = QDir(station.path()).filePath(QStringLiteral("Runs/") + runs[0]);
    const QJsonObject run =
        testsupport::readJson(QDir(folder).filePath(QStringLiteral("run.json")));
    EXPECT_EQ(run.value(QStringLiteral("action")).toString(), QStringLiteral("design"));
    const QJsonObject recorded = run.value(QStringLiteral("design")).toObject();
    EXPECT_EQ(recorded.value(QStringLiteral("file")).toString(), gdsPath);
    const QByteArray gdsBytes(reinterpret_cast<const char *>(layout.bytes.data()),
                              int(layout.bytes.size()));
    EXPECT_EQ(recorded.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(gdsBytes, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(recorded.value(QStringLiteral("width")).toInt(), kDesignW);
    EXPECT_EQ(recorded.value(QStringLiteral("height")).toInt(), kDesignH);
    EXPECT_DOUBLE_EQ(recorded.value(QStringLiteral("pitch_x_um")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(recorded.value(QStringLiteral("pitch_y_um")).toDouble(), 2.0);
    EXPECT_EQ(recorded.value(QStringLiteral("tiles_to_expose")).toInt(), int(walk.size()));
    const QJsonObject part = recorded.value(QStringLiteral("layout")).toObject();
    EXPECT_EQ(part.value(QStringLiteral("top_cell")).toString(), QStringLiteral("CHIP"));
    EXPECT_EQ(part.value(QStringLiteral("layers")).toArray(), QJsonArray{QStringLiteral("1/0")});
    EXPECT_DOUBLE_EQ(part.value(QStringLiteral("db_unit_m")).toDouble(), 1e-9);
    const QVector<QStringList> rows =
        testsupport::readCsv(QDir(folder).filePath(QStringLiteral("exposures.csv")));
    ASSERT_EQ(rows.size(), int(walk.size()) + 1);
    for (std::size_t i = 0; i < walk.size(); ++i) {
        EXPECT_EQ(rows[int(i) + 1].value(9),
                  QStringLiteral("r%1_c%2").arg(walk[i].row + 1).arg(walk[i].column + 1));
    }

    // The tiles as this test rasterises and cuts them, shown once each from
    // the list on one spot: the board's checksum of each is the reference.
    const std::vector<std::vector<bool>> picture = ownPicture(layout.chipLayer1);
    QStringList ownTiles;
    for (const Expected &t : walk) {
        const QString path = QDir(station.path())
                                 .filePath(QStringLiteral("masks/own%1_r%2_c%3.bmp")
                                               .arg(ownTiles.size())
                                               .arg(t.row + 1)
                                               .arg(t.column + 1));
        ASSERT_TRUE(ownTile(picture, t.row, t.column).save(path));
        ownTiles << path;
    }
    const QVector<e2e::ShownMask> reference = e2e::shownFromList(station, ownTiles);
    ASSERT_EQ(reference.size(), int(walk.size()));

    const QVector<e2e::ShownMask> shown = e2e::masksShownBetween(station, designFrom, designTo);
    ASSERT_EQ(shown.size(), int(walk.size())) << "one exposure per tile";
    e2e::expectTilesShown(shown, reference, walk, stepXmm, stepYmm);
    // The tiles differ from one another, so a sum that matches is the right tile's.
    for (int i = 0; i < reference.size(); ++i) {
        for (int j = i + 1; j < reference.size(); ++j) {
            EXPECT_NE(reference[i].sum, reference[j].sum);
        }
    }
}

} // namespace
