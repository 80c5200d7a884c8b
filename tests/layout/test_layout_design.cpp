// A layout as the Design tab holds it: opening (and refusing a broken file
// while keeping what was open), the choice of top cell and layers, preparing
// at a pitch only when something changed, the narrow-shape warnings in µm,
// the record's part, and the layers' text form.
#include "layout/layout_design.h"
#include "tests/layout/layout_fixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two top cells: A (layer 1 and a narrow line on layer 3) and B (layer 2).
gdstest::Bytes twoTops()
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("A");
    w.rect(1, 0, 0, 8000, 4000);
    w.path(3, 300, {{0, 10000}, {9000, 10000}});
    w.endCell();
    w.beginCell("B");
    w.rect(2, 0, 0, 3000, 3000);
    w.rect(2, 5000, 0, 6000, 1000);
    w.endCell();
    return w.finish();
}

struct OpenedLayout
{
    QTemporaryDir dir;
    QString path;
    layout::LayoutDesign design;

    explicit OpenedLayout(const gdstest::Bytes &bytes)
    {
        path = dir.filePath(QStringLiteral("chip.gds"));
        EXPECT_TRUE(layouttest::writeFile(path, bytes));
        QString error;
        EXPECT_TRUE(design.open(path, &error)) << error.toStdString();
    }
};

TEST(LayoutDesign, OpensWithTheFirstTopCellAndEveryLayerChosen)
{
    OpenedLayout l(twoTops());
    ASSERT_TRUE(l.design.isOpen());
    EXPECT_EQ(l.design.file(), l.path);
    EXPECT_EQ(l.design.sha256Hex().size(), 64);
    EXPECT_EQ(l.design.topCells(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(l.design.topCell(), "A");
    EXPECT_EQ(l.design.chosenLayers(), (std::set<gds::LayerKey>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_DOUBLE_EQ(l.design.dbUnitMetres(), 1e-9);
}

TEST(LayoutDesign, ABrokenFileIsRefusedNamingTheOffsetAndTheOpenLayoutStays)
{
    OpenedLayout l(twoTops());
    gdstest::Bytes broken = twoTops();
    broken.resize(broken.size() - 2); // ENDLIB cut in half
    const QString bad = l.dir.filePath(QStringLiteral("broken.gds"));
    ASSERT_TRUE(layouttest::writeFile(bad, broken));
    QString error;
    EXPECT_FALSE(l.design.open(bad, &error));
    EXPECT_TRUE(error.contains(bad)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("record at byte %1").arg(broken.size() - 2)))
        << error.toStdString();
    EXPECT_EQ(l.design.file(), l.path);
    EXPECT_TRUE(l.design.prepare(1, 1).isEmpty());
    EXPECT_NE(l.design.source(), nullptr);
}

TEST(LayoutDesign, PreparesAgainOnlyWhenTheChoiceOrThePitchChanges)
{
    OpenedLayout l(twoTops());
    struct Step
    {
        const char *name;
        std::string top;
        std::set<gds::LayerKey> layers;
        double pitchX;
        double pitchY;
        bool prepares;
        int width; // mirrors; 0: refused
        int height;
    };
    const Step steps[] = {
        {"first", "A", {{1, 0}, {3, 0}}, 1, 1, true, 9, 11},
        {"same again", "A", {{1, 0}, {3, 0}}, 1, 1, false, 9, 11},
        {"another pitch", "A", {{1, 0}, {3, 0}}, 2, 1, true, 5, 11},
        {"pitch down of its own", "A", {{1, 0}, {3, 0}}, 2, 0.5, true, 5, 21},
        {"a layer less", "A", {{1, 0}}, 2, 0.5, true, 4, 8},
        {"the other top cell", "B", {{2, 0}}, 1, 1, true, 6, 3},
        {"no layer", "B", {}, 1, 1, true, 0, 0},
        {"no layer again", "B", {}, 1, 1, false, 0, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const int before = l.design.generation();
        l.design.choose(s.top, s.layers);
        const QString problem = l.design.prepare(s.pitchX, s.pitchY);
        EXPECT_EQ(l.design.generation() != before, s.prepares);
        if (s.width == 0) {
            EXPECT_FALSE(problem.isEmpty());
            EXPECT_EQ(l.design.source(), nullptr);
            continue;
        }
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        ASSERT_NE(l.design.source(), nullptr);
        EXPECT_EQ(l.design.source()->width(), s.width);
        EXPECT_EQ(l.design.source()->height(), s.height);
    }
    // Choosing anew without preparing: the old picture is not the choice's.
    l.design.choose("A", {{1, 0}});
    EXPECT_EQ(l.design.source(), nullptr);
}

TEST(LayoutDesign, WarnsOfNarrowShapesPerLayerWithTheirPlacesInMicrometres)
{
    OpenedLayout l(twoTops());
    ASSERT_TRUE(l.design.prepare(1, 1).isEmpty());
    // The 0.3 µm line of layer 3 is centred at (4.5, 10) µm; at 0.25 µm a mirror it is no longer
    // narrow.
    EXPECT_EQ(l.design.narrowShapesText().toStdString(),
              "Layer 3/0: 1 shape narrower than one mirror, at (4.5, 10) µm");
    ASSERT_TRUE(l.design.prepare(0.25, 0.25).isEmpty());
    EXPECT_TRUE(l.design.narrowShapesText().isEmpty()) << l.design.narrowShapesText().toStdString();
}

TEST(LayoutDesign, RecordsTheTopCellTheLayersAndTheDatabaseUnit)
{
    OpenedLayout l(twoTops());
    l.design.choose("B", {{2, 0}});
    const QJsonObject part = l.design.recordPart();
    EXPECT_EQ(part.value(QStringLiteral("top_cell")).toString(), QStringLiteral("B"));
    EXPECT_EQ(part.value(QStringLiteral("layers")).toArray(), QJsonArray{QStringLiteral("2/0")});
    EXPECT_DOUBLE_EQ(part.value(QStringLiteral("db_unit_m")).toDouble(), 1e-9);
}

// The narrow-shape warning as the tab shows it, "--plan" prints it and
// "--run" writes it, and its lines in the record.
TEST(LayoutDesign, TheNarrowShapeWarningUnderItsHeadingAndInTheRecord)
{
    OpenedLayout l(twoTops());
    ASSERT_TRUE(l.design.prepare(1, 1).isEmpty());
    const QString line =
        QStringLiteral("Layer 3/0: 1 shape narrower than one mirror, at (4.5, 10) µm");
    EXPECT_EQ(
        l.design.narrowShapesWarning(),
        QStringLiteral(
            "Shapes narrower than one mirror (they may vanish or come out as stray mirrors):\n") +
            line);
    EXPECT_EQ(l.design.recordPart().value(QStringLiteral("narrow_shapes")).toArray(),
              QJsonArray{line});
    ASSERT_TRUE(l.design.prepare(0.25, 0.25).isEmpty());
    EXPECT_TRUE(l.design.narrowShapesWarning().isEmpty());
    EXPECT_EQ(l.design.recordPart().value(QStringLiteral("narrow_shapes")).toArray(), QJsonArray());
}

// Layers above 32767 are the file's own numbers wherever they are named: the
// tab's list, a job's choice and the record.
TEST(LayoutDesign, LayersUpTo65535AreNamedByTheirOwnNumbers)
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("TOP");
    w.rect(40000, 0, 0, 8000, 4000);
    w.rect(65535, 0, 5000, 8000, 9000, 65535);
    w.endCell();
    OpenedLayout l(w.finish());
    QStringList listed;
    for (const gds::LayerCount &c : l.design.layers()) {
        listed << layout::layerText(c.key);
    }
    EXPECT_EQ(listed, (QStringList{"40000/0", "65535/65535"}));
    QString why;
    ASSERT_TRUE(l.design.chooseNamed(QString(), {QStringLiteral("40000/0")}, &why))
        << why.toStdString();
    EXPECT_TRUE(l.design.prepare(1, 1).isEmpty());
    EXPECT_EQ(l.design.recordPart().value(QStringLiteral("layers")).toArray(),
              QJsonArray{QStringLiteral("40000/0")});
}

// A job's choice the file lacks is named with what the file has; a file that
// draws nothing says so, not that no layer is ticked.
TEST(LayoutDesign, WhatAChoiceOrAFileLacksIsNamed)
{
    OpenedLayout l(twoTops());
    const QString name = QDir::toNativeSeparators(l.path);
    const struct
    {
        const char *top;
        QStringList layers;
        QString why;
    } cases[] = {
        {"C",
         {},
         QStringLiteral("The layout %1 has no top cell \"C\" (its top cells: A, B).").arg(name)},
        {"",
         {QStringLiteral("1/0"), QStringLiteral("7/0")},
         QStringLiteral("The layout %1 has no layer 7/0 (its layers: 1/0, 2/0, 3/0).").arg(name)},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(l.design.chooseNamed(QString::fromLatin1(c.top), c.layers, &why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(l.design.topCell(), "A") << "nothing changed";
    }
    gdstest::GdsWriter empty(1e-9);
    empty.beginCell("TOP");
    empty.textAndNode(1);
    empty.endCell();
    OpenedLayout e(empty.finish());
    EXPECT_EQ(e.design.prepare(1, 1),
              QStringLiteral("%1 draws no shape on any layer, so there is nothing to expose.")
                  .arg(QDir::toNativeSeparators(e.path)));
}

TEST(LayoutDesign, LayersReadAndWrittenAsLayerSlashDatatype)
{
    struct Case
    {
        const char *text;
        bool ok;
        int layer;
        int datatype;
    };
    const Case cases[] = {
        {"1/0", true, 1, 0},   {"65535/65535", true, 65535, 65535},
        {"12/7", true, 12, 7}, {"65536/0", false, 0, 0},
        {"1", false, 0, 0},    {"1/", false, 0, 0},
        {"-1/0", false, 0, 0}, {" 1/0", false, 0, 0},
        {"a/b", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<gds::LayerKey> key = layout::layerFromText(QString::fromLatin1(c.text));
        ASSERT_EQ(key.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(key->layer, c.layer);
            EXPECT_EQ(key->datatype, c.datatype);
            EXPECT_EQ(layout::layerText(*key), QString::fromLatin1(c.text));
        }
    }
}

} // namespace
