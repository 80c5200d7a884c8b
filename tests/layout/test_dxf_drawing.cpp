// DXF drawings: the same drawing written as DXF text (as an editor saves it)
// and as a GDSII stream gives the same mirrors; arcs and circles lie within
// the stated tolerance; units from the header or the caller; layers by name
// in the choice and the record; a broken drawing is one message naming it.
#include "gds/gds_design.h"
#include "layout/dxf_reader.h"
#include "layout/layout_design.h"
#include "tests/gds/gds_test_support.h"
#include "tests/layout/dxf_text.h"
#include "tests/layout/layout_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using layouttest::DxfText;

struct Folder
{
    QTemporaryDir dir;
    std::string write(const QString &name, const std::string &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
        return QFile::encodeName(path).toStdString();
    }
};

// The drawing read, flattened on every layer and rasterised whole.
std::vector<std::string> dxfPicture(const std::string &path, std::int64_t pitchPm,
                                    std::string *error = nullptr)
{
    gds::Library library;
    gds::GdsError e;
    std::string ignored;
    if (!layout::readDxfFile(path, 0, library, e, ignored)) {
        ADD_FAILURE() << e.message();
        return {};
    }
    gds::GdsDesign design;
    design.adopt(std::move(library));
    std::set<gds::LayerKey> all;
    for (const gds::LayerCount &c : design.layers())
        all.insert(c.key);
    std::string why;
    if (!design.prepare(design.topCells().front(), all, pitchPm, why)) {
        if (error)
            *error = why;
        ADD_FAILURE() << why;
        return {};
    }
    gds::BitTile tile;
    design.render(0, 0, int(design.widthPx()), int(design.heightPx()), tile);
    return gdstest::rowsOf(tile);
}

// Rectangles, an old-style polyline, a solid, a hatch with an island and a
// block placed plain, turned and magnified, mirrored, and as an array, in a
// drawing in micrometres; beside it the same drawing written as GDSII in
// nanometres (the block's base point taken off its shapes, the hatch's frame
// as four rectangles, the mirrored insert as a reflection turned by 180°).
TEST(DxfDrawing, ExposesTheSameMirrorsAsTheSameDrawingSavedAsGdsii)
{
    DxfText d;
    d.section("BLOCKS");
    d.block("CELL", 5, 5);
    d.lwpolyline("METAL", {{5, 5}, {17, 5}, {17, 9}, {9, 9}, {9, 15}, {5, 15}});
    d.endBlock();
    d.endSection();
    d.section("ENTITIES");
    d.lwpolyline("METAL", {{0, 0}, {40, 0}, {40, 20}, {0, 20}});
    d.polyline("METAL", {{45, 0}, {75, 0}, {45, 25}});
    d.solid("VIA", {{80, 0}, {95, 0}, {80, 12}, {95, 12}});
    d.hatch("VIA",
            {{{0, 40}, {40, 40}, {40, 80}, {0, 80}}, {{10, 50}, {30, 50}, {30, 70}, {10, 70}}});
    d.insert("CELL", 100, 50, 2, 2, 90);
    d.insert("CELL", 150, 0, -1, 1, 0);
    d.insert("CELL", 160, 30, 1, 1, 0, 3, 2, 20, 30);
    d.endSection();
    Folder folder;
    const std::string dxfPath = folder.write(QStringLiteral("chip.dxf"), d.finish());

    const std::int64_t um = 1000; // database units of 1 nm
    gdstest::GdsWriter w(1e-9);
    w.beginCell("CELL");
    w.boundary(1, 0,
               {{0, 0},
                {12 * um, 0},
                {12 * um, 4 * um},
                {4 * um, 4 * um},
                {4 * um, 10 * um},
                {0, 10 * um}});
    w.endCell();
    w.beginCell("TOP");
    w.rect(1, 0, 0, 40 * um, 20 * um);
    w.boundary(1, 0, {{45 * um, 0}, {75 * um, 0}, {45 * um, 25 * um}});
    w.rect(2, 80 * um, 0, 95 * um, 12 * um);
    w.rect(2, 0, 40 * um, 40 * um, 50 * um);
    w.rect(2, 0, 70 * um, 40 * um, 80 * um);
    w.rect(2, 0, 50 * um, 10 * um, 70 * um);
    w.rect(2, 30 * um, 50 * um, 40 * um, 70 * um);
    w.sref("CELL", 100 * um, 50 * um, gdstest::Placement{false, 2, 90});
    w.sref("CELL", 150 * um, 0, gdstest::Placement{true, 1, 180});
    w.aref("CELL", 3, 2, {160 * um, 30 * um}, {220 * um, 30 * um}, {160 * um, 90 * um});
    w.endCell();
    gdstest::Design gdsDesign;
    ASSERT_TRUE(gdsDesign.load(w.finish(), 1'000'000)) << gdsDesign.error;

    const std::vector<std::string> fromDxf = dxfPicture(dxfPath, 1'000'000);
    const std::vector<std::string> fromGds = gdsDesign.picture();
    ASSERT_FALSE(fromGds.empty());
    ASSERT_EQ(fromDxf.size(), fromGds.size());
    for (std::size_t row = 0; row < fromGds.size(); ++row)
        EXPECT_EQ(fromDxf[row], fromGds[row]) << "row " << row;
    // The island is cut out of the hatch: rows of the frame's middle have a gap.
    int holes = 0;
    for (const std::string &row : fromDxf)
        holes += row.rfind("##########....................##########", 0) == 0;
    EXPECT_EQ(holes, 20);
}

// A CIRCLE and a closed polyline of two half-circle bulges both lie within an
// eighth of a mirror of the true circle, like a GDSII round path.
TEST(DxfDrawing, CirclesAndBulgesWithinAnEighthOfAMirror)
{
    const struct
    {
        const char *name;
        std::function<void(DxfText &)> draw;
    } cases[] = {
        {"circle", [](DxfText &d) { d.circle("0", 0, 0, 25); }},
        {"bulges",
         [](DxfText &d) {
             d.lwpolyline("0", {{-25, 0}, {25, 0}}, {1, 1});
         }},
        {"bulges turned the other way",
         [](DxfText &d) {
             d.lwpolyline("0", {{25, 0}, {-25, 0}}, {-1, -1});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DxfText d;
        d.section("ENTITIES");
        c.draw(d);
        d.endSection();
        Folder folder;
        const std::string path = folder.write(QStringLiteral("disc.dxf"), d.finish());
        gds::Library library;
        gds::GdsError e;
        std::string ignored;
        ASSERT_TRUE(layout::readDxfFile(path, 0, library, e, ignored)) << e.message();
        gds::GdsDesign design;
        design.adopt(std::move(library));
        std::string why;
        const std::int64_t pitchPm = 500'000; // 0.5 µm: 500 nm
        ASSERT_TRUE(design.prepare("*Model_Space", {{0, 0}}, pitchPm, why)) << why;
        const gds::FlatLayout &flat = design.layout();
        ASSERT_EQ(flat.rings.size(), 1u);
        EXPECT_LE(flat.rings[0].pointCount, 60u) << "about as many points as a polygon";
        const double radius = 25'000, tolerance = 500.0 / 8, rounding = 0.36;
        for (const gds::Point &p : flat.points) {
            const double r = std::hypot(p.x / 2.0, p.y / 2.0);
            EXPECT_GE(r, radius - tolerance - rounding);
            EXPECT_LE(r, radius + rounding);
        }
        gds::BitTile tile;
        design.render(0, 0, int(design.widthPx()), int(design.heightPx()), tile);
        int checked = 0, wrong = 0;
        for (int j = 0; j < tile.height; ++j)
            for (int i = 0; i < tile.width; ++i) {
                const double x = flat.box.minX / 2.0 + (i + 0.5) * 500,
                             y = flat.box.maxY / 2.0 - (j + 0.5) * 500;
                const double margin = radius - std::hypot(x, y);
                if (std::fabs(margin) <= tolerance + rounding)
                    continue;
                ++checked;
                wrong += tile.pixel(i, j) != (margin > 0);
            }
        EXPECT_GT(checked, 6000);
        EXPECT_EQ(wrong, 0);
    }
}

// The unit: $INSUNITS, else the caller's, else micrometres.
TEST(DxfDrawing, TheUnitFromTheHeaderOrTheCaller)
{
    const struct
    {
        int insunits; // -1: no $INSUNITS
        double callerUnitMetres;
        std::int64_t sideNm; // of a square drawn 2 units wide
        bool fromHeader;
    } cases[] = {
        {4, 0, 2'000'000, true},     // millimetres
        {1, 0, 50'800'000, true},    // inches
        {13, 1e-3, 2'000, true},     // the header wins
        {-1, 0, 2'000, false},       // no unit: micrometres
        {0, 1e-3, 2'000'000, false}, // unitless: the caller's
        {-1, 1e-9, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.insunits);
        DxfText d(c.insunits);
        d.section("ENTITIES").lwpolyline("0", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}).endSection();
        Folder folder;
        const std::string path = folder.write(QStringLiteral("unit.dxf"), d.finish());
        gds::Library library;
        gds::GdsError e;
        std::string ignored;
        layout::DxfUnitRead unit;
        ASSERT_TRUE(layout::readDxfFile(path, c.callerUnitMetres, library, e, ignored, &unit))
            << e.message();
        EXPECT_EQ(unit.fromHeader, c.fromHeader);
        EXPECT_DOUBLE_EQ(unit.metres * 1e9 * 2, double(c.sideNm));
        ASSERT_EQ(library.cells.at(0).polygons.size(), 1u);
        const std::vector<gds::Point> &p = library.cells[0].polygons[0].points;
        EXPECT_EQ(p[2].x - p[0].x, c.sideNm);
        EXPECT_EQ(library.dbUnitAm, 1'000'000'000);
    }
}

// Layers are named in the tab's list, a job's choice and the record; what
// draws nothing is counted for the log; model space is the one top cell.
TEST(DxfDrawing, LayersByNameAndWhatDrawsNothingCounted)
{
    DxfText d;
    d.section("BLOCKS")
        .block("UNUSED", 0, 0)
        .lwpolyline("M2", {{0, 0}, {1, 0}, {1, 1}})
        .endBlock()
        .endSection();
    d.section("ENTITIES");
    d.lwpolyline("VIA", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    d.lwpolyline("METAL 1", {{0, 20}, {10, 20}, {10, 30}, {0, 30}});
    d.lwpolyline("METAL 1", {{0, 40}, {10, 40}, {10, 50}}, {}, false);
    d.group(0, "LINE").group(8, "VIA").group(10, 0).group(20, 0).group(11, 5).group(21, 5);
    d.group(0, "TEXT").group(8, "VIA").group(10, 0).group(20, 0).group(40, 1).group(1, "label");
    d.endSection();
    Folder folder;
    const std::string path = folder.write(QStringLiteral("named.dxf"), d.finish());
    gds::Library library;
    gds::GdsError e;
    std::string ignored;
    ASSERT_TRUE(layout::readDxfFile(path, 0, library, e, ignored)) << e.message();
    EXPECT_EQ(ignored, "1 lines, 1 open polylines, 1 texts");

    layout::LayoutDesign design;
    QString error;
    ASSERT_TRUE(design.open(QString::fromStdString(path), &error)) << error.toStdString();
    QStringList names;
    for (const gds::LayerCount &c : design.layers())
        names << design.layerName(c.key);
    EXPECT_EQ(names, (QStringList{"M2", "METAL 1", "VIA"}));
    EXPECT_EQ(design.topCells(), (std::vector<std::string>{"*Model_Space"}));
    ASSERT_TRUE(design.chooseNamed(QString(), {QStringLiteral("VIA")}, &error))
        << error.toStdString();
    EXPECT_TRUE(design.prepare(1, 1).isEmpty());
    ASSERT_NE(design.source(), nullptr);
    EXPECT_EQ(design.source()->width(), 10);
    EXPECT_EQ(design.recordPart().value(QStringLiteral("layers")).toArray(),
              QJsonArray{QStringLiteral("VIA")});
    EXPECT_FALSE(design.chooseNamed(QString(), {QStringLiteral("1/0")}, &error));
    EXPECT_EQ(error,
              QStringLiteral("The layout %1 has no layer 1/0 (its layers: M2, METAL 1, VIA).")
                  .arg(QDir::toNativeSeparators(QString::fromStdString(path))));
}

// Inside a block, layer "0" is drawn on the layer of the INSERT that places
// the block (through nested blocks inserted on "0" too); other layers keep
// their own, and in the model space "0" is a layer like any other.
TEST(DxfDrawing, ABlocksLayerZeroTakesItsInsertsLayer)
{
    DxfText d;
    d.section("BLOCKS")
        .block("B", 0, 0)
        .lwpolyline("0", {{0, 0}, {2, 0}, {2, 2}, {0, 2}})
        .lwpolyline("FIX", {{3, 0}, {4, 0}, {4, 1}, {3, 1}})
        .endBlock()
        .block("OUTER", 0, 0)
        .insertOn("0", "B", 0, 0)
        .endBlock()
        .endSection();
    d.section("ENTITIES")
        .insertOn("METAL", "B", 0, 0)
        .insertOn("0", "B", 10, 0)
        .insertOn("VIA", "OUTER", 20, 0)
        .insertOn("METAL", "B", 30, 0) // the same copy again
        .endSection();
    Folder folder;
    const std::string path = folder.write(QStringLiteral("byblock.dxf"), d.finish());
    layout::LayoutDesign design;
    QString error;
    ASSERT_TRUE(design.open(QString::fromStdString(path), &error)) << error.toStdString();
    const struct
    {
        const char *layer;
        int width; // in mirrors of 1 µm, from the layer's first lit mirror
    } cases[] = {
        {"METAL", 32}, // B's square at 0 and at 30
        {"0", 2},      // the model space's own INSERT on "0"
        {"VIA", 2},    // through OUTER's INSERT on "0"
        {"FIX", 31},   // every copy's own layer, 3 to 34
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layer);
        ASSERT_TRUE(design.chooseNamed(QString(), {QString::fromLatin1(c.layer)}, &error))
            << error.toStdString();
        ASSERT_TRUE(design.prepare(1, 1).isEmpty());
        ASSERT_NE(design.source(), nullptr);
        EXPECT_EQ(design.source()->width(), c.width);
        EXPECT_EQ(design.source()->height(), c.layer == std::string("FIX") ? 1 : 2);
    }
}

// A drawing that cannot be read is one message naming the file and the fault.
TEST(DxfDrawing, ABrokenDrawingIsOneMessageNamingIt)
{
    const std::string whole = DxfText()
                                  .section("ENTITIES")
                                  .lwpolyline("0", {{0, 0}, {1, 0}, {1, 1}})
                                  .endSection()
                                  .finish();
    const struct
    {
        const char *name;
        std::string content;
        const char *what;
    } cases[] = {
        {"not a drawing", "hello\nworld\n",
         "is not a DXF drawing: it does not begin with a SECTION"},
        {"cut short", whole.substr(0, whole.size() / 2),
         "ends before its EOF: the drawing is cut short"},
        {"binary", std::string("AutoCAD Binary DXF\r\n\x1a", 21) + std::string(40, '\0'),
         "is a binary DXF drawing, which this program does not read (save it as an ASCII DXF)"},
        {"unequal scales",
         DxfText()
             .section("BLOCKS")
             .block("B", 0, 0)
             .lwpolyline("0", {{0, 0}, {1, 0}, {1, 1}})
             .endBlock()
             .endSection()
             .section("ENTITIES")
             .insert("B", 0, 0, 2, 3)
             .endSection()
             .finish(),
         "the INSERT of block 'B' scales by 2 across and 3 down: only the same scale both ways is "
         "drawn"},
        {"missing block", DxfText().section("ENTITIES").insert("GONE", 0, 0).endSection().finish(),
         "reference to a missing cell 'GONE'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        const std::string path = folder.write(QStringLiteral("broken.dxf"), c.content);
        gds::Library library;
        gds::GdsError e;
        std::string ignored;
        EXPECT_FALSE(layout::readDxfFile(path, 0, library, e, ignored));
        EXPECT_EQ(e.message(), path + ": " + c.what);
        EXPECT_TRUE(library.cells.empty());
        layout::LayoutDesign design;
        QString error;
        EXPECT_FALSE(design.open(QString::fromStdString(path), &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("The drawing could not be read: ") +
                                     QString::fromStdString(path)))
            << error.toStdString();
    }
}

} // namespace
