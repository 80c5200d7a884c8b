// A GDSII layout on the "Design" tab: its layers listed with their element
// counts and ticked, the top cell to choose, the tiles following the ticks and
// the pitch, the narrow-shape warnings, a broken file refused with one box
// while the tab keeps what it had, a job's choice, and the run's tiles and
// record part.
#include "job/job.h"
#include "tests/layout/dxf_text.h"
#include "tests/layout/layout_fixtures.h"
#include "tests/support/test_support.h"
#include "ui/design_tab.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

template <typename T> T *child(const QObject &tab, const char *name)
{
    T *found = tab.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Database unit 1 nm. Cell CHIP: layer 1/0 from x = 0 to 1000 µm (two
// rectangles and a path; four elements in the file with SMALL's), layer 2/0 a block at 2500 to 2600
// µm, box type 2 on layer 5 and a 0.3 µm line on layer 3. Cell SMALL: one 300 µm square on 1/0.
gdstest::Bytes chipLayout()
{
    gdstest::GdsWriter w(1e-9);
    w.beginCell("CHIP");
    w.rect(1, 0, 0, 1'000'000, 300'000);
    w.rect(1, 0, 300'000, 500'000, 500'000);
    w.path(1, 20'000, {{0, 400'000}, {900'000, 400'000}});
    w.rect(2, 2'500'000, 0, 2'600'000, 100'000);
    w.box(5, 2, 100'000, 100'000, 200'000, 200'000);
    w.path(3, 300, {{10'000, 450'000}, {20'000, 450'000}});
    w.endCell();
    w.beginCell("SMALL");
    w.rect(1, 0, 0, 300'000, 300'000);
    w.endCell();
    return w.finish();
}

struct LayoutTab
{
    QTemporaryDir dir;
    QString path;
    DesignTab tab;
    testsupport::MessageBoxCatcher boxes;

    LayoutTab()
    {
        path = dir.filePath(QStringLiteral("chip.gds"));
        EXPECT_TRUE(layouttest::writeFile(path, chipLayout()));
        tab.setBoardField(1024, 768);
        child<QLineEdit>(tab, "designPitchXEdit")->setText(QStringLiteral("1"));
        EXPECT_TRUE(tab.openDesign(path));
    }
    QStringList layerTexts() const
    {
        QStringList texts;
        const QListWidget *list = child<QListWidget>(tab, "designLayerList");
        for (int i = 0; i < list->count(); ++i) {
            texts << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked
                                                  ? QStringLiteral(" [x]")
                                                  : QStringLiteral(" [ ]"));
        }
        return texts;
    }
    void tick(int row, bool on)
    {
        child<QListWidget>(tab, "designLayerList")
            ->item(row)
            ->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
};

TEST(LayoutTab, OpenOffersLayoutsBesideThePicturesAndARunLocksTheChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chip.gds"));
    ASSERT_TRUE(layouttest::writeFile(path, chipLayout()));
    DesignTab tab;
    QString filter;
    FileDialogs dialogs;
    dialogs.openFileName = [&](QWidget *, const QString &, const QString &, const QString &f) {
        filter = f;
        return path;
    };
    tab.setFileDialogs(dialogs);
    QTest::mouseClick(child<QPushButton>(tab, "designOpenButton"), Qt::LeftButton);
    // The filter chosen first offers both.
    const QString first = filter.section(QStringLiteral(";;"), 0, 0);
    EXPECT_TRUE(first.contains(QStringLiteral("*.gds")) && first.contains(QStringLiteral("*.png")))
        << filter.toStdString();
    ASSERT_TRUE(tab.isLayout());

    QListWidget *layers = child<QListWidget>(tab, "designLayerList");
    QComboBox *top = child<QComboBox>(tab, "designTopCellBox");
    tab.setInputsEnabled(false);
    EXPECT_FALSE(layers->isEnabled());
    EXPECT_FALSE(top->isEnabled());
    tab.setInputsEnabled(true);
    EXPECT_TRUE(layers->isEnabled());
    EXPECT_TRUE(top->isEnabled());
}

TEST(LayoutTab, ListsTheLayersWithTheirCountsAllTicked)
{
    LayoutTab t;
    EXPECT_TRUE(t.boxes.boxes.isEmpty());
    EXPECT_TRUE(t.tab.isLayout());
    EXPECT_EQ(child<QLineEdit>(t.tab, "designPathEdit")->text(), QDir::toNativeSeparators(t.path));
    EXPECT_EQ(t.layerTexts(), (QStringList{"1/0: 4 elements [x]", "2/0: 1 element [x]",
                                           "3/0: 1 element [x]", "5/2: 1 element [x]"}));
    EXPECT_EQ(t.tab.layoutLayers(), (QStringList{"1/0", "2/0", "3/0", "5/2"}));
    EXPECT_EQ(t.tab.designSha256Hex().size(), 64);
}

TEST(LayoutTab, TheTilesFollowTheTicksAndThePitch)
{
    LayoutTab t;
    QLineEdit *pitchX = child<QLineEdit>(t.tab, "designPitchXEdit");
    QLineEdit *overlap = child<QLineEdit>(t.tab, "designOverlapEdit");
    struct Step
    {
        const char *name;
        std::vector<std::pair<int, bool>> ticks; // list row, ticked
        const char *pitch;
        const char *overlap;
        QString expected;
    };
    const Step steps[] = {
        // 2600 × 500 mirrors: three tiles across, the middle one (1024 to 2047) empty.
        {"all layers",
         {},
         "1",
         "0",
         QStringLiteral("3 × 1 tiles, 2 to expose; steps 1.024 mm × 0.768 mm")},
        {"without 2/0",
         {{1, false}},
         "1",
         "0",
         QStringLiteral("1 × 1 tiles, 1 to expose; steps 1.024 mm × 0.768 mm")},
        {"2/0 again at 2 µm",
         {{1, true}},
         "2",
         "0",
         QStringLiteral("2 × 1 tiles, 2 to expose; steps 2.048 mm × 1.536 mm")},
        // 2/0 alone: 100 × 100 µm.
        {"2/0 alone",
         {{0, false}, {2, false}, {3, false}},
         "1",
         "0",
         QStringLiteral("1 × 1 tiles, 1 to expose; steps 1.024 mm × 0.768 mm")},
        {"1/0 and 2/0 overlapping by 24",
         {{0, true}},
         "1",
         "24",
         QStringLiteral("3 × 1 tiles, 2 to expose; steps 1.000 mm × 0.744 mm")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        for (const auto &[row, on] : s.ticks) {
            t.tick(row, on);
        }
        pitchX->setText(QString::fromLatin1(s.pitch));
        overlap->setText(QString::fromLatin1(s.overlap));
        EXPECT_EQ(t.tab.tilesText().toStdString(), s.expected.toStdString());
    }
    // Nothing ticked: nothing to rasterise, and the label says so.
    for (int row = 0; row < 4; ++row) {
        t.tick(row, false);
    }
    EXPECT_TRUE(t.tab.tilesText().contains(QStringLiteral("no layer is ticked")))
        << t.tab.tilesText().toStdString();
    EXPECT_TRUE(t.boxes.boxes.isEmpty());
}

TEST(LayoutTab, TheLabelFollowsOpeningAndTypingOnceTheTilesAreCounted)
{
    LayoutTab t;
    const QLabel *label = child<QLabel>(t.tab, "designTilesLabel");
    // Right after opening, the tiles are being counted on threads of their own.
    EXPECT_EQ(label->text(),
              QStringLiteral("3 × 1 tiles (counting those to expose…); steps 1.024 mm × 0.768 mm"));
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            return label->text() ==
                   QStringLiteral("3 × 1 tiles, 2 to expose; steps 1.024 mm × 0.768 mm");
        },
        5000))
        << label->text().toStdString();
    // "0.", "0.2" are passed on the way to "2"; nothing is asked of the tab.
    QLineEdit *pitchX = child<QLineEdit>(t.tab, "designPitchXEdit");
    for (const char *typed : {"", "0", "0.", "0.2", "2"}) {
        pitchX->setText(QString::fromLatin1(typed));
    }
    const QString expected = QStringLiteral("2 × 1 tiles, 2 to expose; steps 2.048 mm × 1.536 mm");
    EXPECT_TRUE(testsupport::waitFor([&] { return label->text() == expected; }, 5000))
        << label->text().toStdString();
}

TEST(LayoutTab, TheTopCellIsAChoiceWhenThereAreSeveral)
{
    LayoutTab t;
    QComboBox *top = child<QComboBox>(t.tab, "designTopCellBox");
    ASSERT_EQ(top->count(), 2);
    EXPECT_EQ(top->itemText(0), QStringLiteral("CHIP"));
    EXPECT_EQ(top->itemText(1), QStringLiteral("SMALL"));
    EXPECT_TRUE(top->isEnabled());
    EXPECT_EQ(t.tab.layoutTopCell(), QStringLiteral("CHIP"));
    top->setCurrentIndex(1);
    EXPECT_EQ(t.tab.layoutTopCell(), QStringLiteral("SMALL"));
    EXPECT_EQ(t.tab.tilesText(),
              QStringLiteral("1 × 1 tiles, 1 to expose; steps 1.024 mm × 0.768 mm"));

    // A file with one top cell offers no choice.
    const QString single = t.dir.filePath(QStringLiteral("single.gds"));
    gdstest::GdsWriter w(1e-9);
    w.beginCell("ONLY");
    w.rect(1, 0, 0, 2'000'000, 1000);
    w.endCell();
    ASSERT_TRUE(layouttest::writeFile(single, w.finish()));
    ASSERT_TRUE(t.tab.openDesign(single));
    EXPECT_EQ(top->count(), 1);
    EXPECT_FALSE(top->isEnabled());
    EXPECT_EQ(t.tab.tilesText(),
              QStringLiteral("2 × 1 tiles, 2 to expose; steps 1.024 mm × 0.768 mm"));
}

TEST(LayoutTab, ShowsTheShapesNarrowerThanAMirror)
{
    LayoutTab t;
    const QLabel *narrow = child<QLabel>(t.tab, "designNarrowLabel");
    EXPECT_TRUE(narrow->text().contains(
        QStringLiteral("Layer 3/0: 1 shape narrower than one mirror, at (15, 450) µm")))
        << narrow->text().toStdString();
    EXPECT_FALSE(narrow->text().contains(QStringLiteral("Layer 1/0")));
    // At 0.25 µm a mirror the line is wide enough.
    child<QLineEdit>(t.tab, "designPitchXEdit")->setText(QStringLiteral("0.25"));
    // The tab works the layout out once the typing pauses; asking for the
    // tiles' text does it at once.
    t.tab.tilesText();
    EXPECT_FALSE(narrow->text().contains(QStringLiteral("Layer 3/0")))
        << narrow->text().toStdString();
}

TEST(LayoutTab, ABrokenFileIsRefusedWithOneBoxAndTheTabKeepsWhatItHad)
{
    LayoutTab t;
    t.tick(1, false);
    const QString before = t.tab.tilesText();
    const QStringList layersBefore = t.layerTexts();

    gdstest::Bytes broken = chipLayout();
    // The first element's record length made to overrun the file.
    gdstest::GdsWriter header(1e-9);
    const std::size_t at = header.offset() + 28 /* BGNSTR */ + 8 /* STRNAME "CHIP" */;
    ASSERT_LT(at + 1, broken.size());
    broken[at] = 0x7f;
    broken[at + 1] = 0xf0;
    const QString bad = t.dir.filePath(QStringLiteral("broken.gds"));
    ASSERT_TRUE(layouttest::writeFile(bad, broken));
    EXPECT_FALSE(t.tab.openDesign(bad));
    ASSERT_EQ(t.boxes.boxes.size(), 1);
    const QString text = t.boxes.boxes[0].text;
    EXPECT_TRUE(text.contains(bad)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("record at byte %1").arg(at))) << text.toStdString();
    // Nothing changed.
    EXPECT_TRUE(t.tab.isLayout());
    EXPECT_EQ(child<QLineEdit>(t.tab, "designPathEdit")->text(), QDir::toNativeSeparators(t.path));
    EXPECT_EQ(t.layerTexts(), layersBefore);
    EXPECT_EQ(t.tab.tilesText(), before);
}

TEST(LayoutTab, TakesAJobsChoiceOfTopCellAndLayers)
{
    LayoutTab t;
    struct Case
    {
        const char *name;
        QString top;
        QStringList layers;
        bool taken;
        QString expectedTop;
        QStringList expectedLayers;
    };
    const Case cases[] = {
        {"cell and layers", "SMALL", {"1/0"}, true, "SMALL", {"1/0"}},
        {"layers alone", "", {"2/0", "5/2"}, true, "SMALL", {"2/0", "5/2"}},
        {"a cell the file lacks", "NONE", {}, false, "SMALL", {"2/0", "5/2"}},
        {"a layer the file lacks", "CHIP", {"9/9"}, false, "SMALL", {"2/0", "5/2"}},
        {"a layer in no form", "CHIP", {"one"}, false, "SMALL", {"2/0", "5/2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.tab.chooseLayout(c.top, c.layers), c.taken);
        EXPECT_EQ(t.tab.layoutTopCell(), c.expectedTop);
        EXPECT_EQ(t.tab.layoutLayers(), c.expectedLayers);
    }
    // The list and the combo box show the choice.
    EXPECT_EQ(child<QComboBox>(t.tab, "designTopCellBox")->currentText(), QStringLiteral("SMALL"));
    EXPECT_EQ(t.layerTexts(), (QStringList{"1/0: 4 elements [ ]", "2/0: 1 element [x]",
                                           "3/0: 1 element [ ]", "5/2: 1 element [x]"}));
}

TEST(LayoutTab, PreparesTheRunsTilesAndItsRecordPart)
{
    LayoutTab t;
    child<QLineEdit>(t.tab, "designTimeEdit")->setText(QStringLiteral("50"));
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    const design::PreparedDesign prepared = t.tab.prepareRun(run.path(), 10);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    EXPECT_EQ(QDir(run.filePath(QStringLiteral("tiles"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"r1_c1.bmp", "r1_c3.bmp"}));
    ASSERT_EQ(prepared.plan.frames.size(), 2u);
    const QJsonObject part = t.tab.recordPart(prepared);
    EXPECT_EQ(part.value(QStringLiteral("file")).toString(), t.path);
    EXPECT_EQ(part.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(t.tab.designSha256Hex()));
    EXPECT_EQ(part.value(QStringLiteral("width")).toInt(), 2600);
    EXPECT_EQ(part.value(QStringLiteral("height")).toInt(), 500);
    EXPECT_EQ(part.value(QStringLiteral("tiles_to_expose")).toInt(), 2);
    EXPECT_DOUBLE_EQ(part.value(QStringLiteral("pitch_x_um")).toDouble(), 1.0);
    const QJsonObject layout = part.value(QStringLiteral("layout")).toObject();
    EXPECT_EQ(layout.value(QStringLiteral("top_cell")).toString(), QStringLiteral("CHIP"));
    EXPECT_EQ(layout.value(QStringLiteral("layers")).toArray(),
              (QJsonArray{"1/0", "2/0", "3/0", "5/2"}));
    EXPECT_DOUBLE_EQ(layout.value(QStringLiteral("db_unit_m")).toDouble(), 1e-9);

    // A bad pitch is refused before anything is written.
    QTemporaryDir other;
    child<QLineEdit>(t.tab, "designPitchXEdit")->setText(QStringLiteral("0"));
    const design::PreparedDesign refused = t.tab.prepareRun(other.path(), 10);
    EXPECT_TRUE(refused.error.startsWith(QStringLiteral("The pitch X \"0\" µm")))
        << refused.error.toStdString();
    EXPECT_FALSE(QDir(other.filePath(QStringLiteral("tiles"))).exists());
}

TEST(LayoutTab, APictureOpenedAfterALayoutReplacesIt)
{
    LayoutTab t;
    const QString picture = t.dir.filePath(QStringLiteral("picture.pbm"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("P1\n2 2\n1 0\n0 1\n");
    file.close();
    ASSERT_TRUE(t.tab.openDesign(picture));
    EXPECT_FALSE(t.tab.isLayout());
    EXPECT_EQ(t.tab.design().picture.width(), 2);
    EXPECT_FALSE(child<QListWidget>(t.tab, "designLayerList")->isVisibleTo(&t.tab));
    EXPECT_TRUE(t.tab.layoutLayers().isEmpty());
}

// A DXF drawing whose header names no unit offers "Drawing unit :"; choosing
// one reads the drawing again in it with the layers as ticked, and the job
// and the record keep it. A drawing that names its unit offers none.
TEST(LayoutTab, ADrawingWithoutAUnitIsReadInTheUnitChosen)
{
    QTemporaryDir dir;
    const auto drawing = [&dir](int insunits) {
        layouttest::DxfText d(insunits);
        d.section("ENTITIES")
            .lwpolyline("A", {{0, 0}, {2, 0}, {2, 2}, {0, 2}})
            .lwpolyline("B", {{4, 0}, {6, 0}, {6, 2}, {4, 2}})
            .endSection();
        const std::string text = d.finish();
        const QString path = dir.filePath(QStringLiteral("units%1.dxf").arg(insunits));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.data(), qint64(text.size()));
        return path;
    };
    testsupport::MessageBoxCatcher boxes;
    DesignTab tab;
    tab.setBoardField(1024, 768);
    child<QLineEdit>(tab, "designPitchXEdit")->setText(QStringLiteral("1"));
    ASSERT_TRUE(tab.openDesign(drawing(-1)));
    QComboBox *unit = child<QComboBox>(tab, "designDrawingUnitBox");
    ASSERT_TRUE(unit->isVisibleTo(&tab));
    EXPECT_EQ(unit->currentText(), QStringLiteral("\u00b5m"));
    EXPECT_EQ(tab.tilesText(), QStringLiteral("1 × 1 tiles, 1 to expose; steps 1.024 mm × 0.768 mm"));
    EXPECT_TRUE(tab.jobDesign(job::Design()).drawingUnit.isEmpty());

    ASSERT_TRUE(tab.chooseLayout(QString(), {QStringLiteral("A")}));
    unit->setCurrentIndex(unit->findText(QStringLiteral("mm")));
    // A alone, 2000 × 2000 mirrors: 2 × 3 fields (with B still ticked, 6 across).
    EXPECT_EQ(tab.tilesText(), QStringLiteral("2 × 3 tiles, 6 to expose; steps 1.024 mm × 0.768 mm"));
    EXPECT_EQ(tab.layoutLayers(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(tab.jobDesign(job::Design()).drawingUnit, QStringLiteral("mm"));
    QTemporaryDir run;
    const design::PreparedDesign prepared = tab.prepareRun(run.path(), 10);
    ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
    const QJsonObject layout = tab.recordPart(prepared).value(QStringLiteral("layout")).toObject();
    EXPECT_DOUBLE_EQ(layout.value(QStringLiteral("drawing_unit_m")).toDouble(), 1e-3);
    EXPECT_EQ(layout.value(QStringLiteral("drawing_unit_from")).toString(), QStringLiteral("chosen"));

    // A job's unit is shown as it says.
    job::Design d = tab.jobDesign(job::Design());
    d.drawingUnit = QStringLiteral("cm");
    d.layers.clear();
    tab.showJobDesign(d);
    EXPECT_EQ(unit->currentText(), QStringLiteral("cm"));
    EXPECT_EQ(tab.jobDesign(d).drawingUnit, QStringLiteral("cm"));

    // Millimetres in the header: no box, and a job's unit is kept untouched.
    ASSERT_TRUE(tab.openDesign(drawing(4)));
    EXPECT_FALSE(unit->isVisibleTo(&tab));
    EXPECT_EQ(tab.jobDesign(d).drawingUnit, QStringLiteral("cm"));
    // A and B in millimetres: 6000 × 2000 mirrors, the third column of fields
    // (2048 to 3071) empty.
    EXPECT_EQ(tab.tilesText(), QStringLiteral("6 × 3 tiles, 15 to expose; steps 1.024 mm × 0.768 mm"));
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// The plan the window shows for the tab is the layout's tiles at the pitch
// typed now, once they are counted, not a picture opened before it: the
// walk and the tiles of the run's own plan.
TEST(LayoutTab, TheShownPlanIsTheLayoutsTilesAtThePitchTypedNow)
{
    LayoutTab t;
    const QString picture = t.dir.filePath(QStringLiteral("picture.pbm"));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("P1\n2 2\n1 0\n0 1\n");
    file.close();
    ASSERT_TRUE(t.tab.openDesign(picture));
    ASSERT_TRUE(t.tab.openDesign(t.path));
    QLineEdit *pitchX = child<QLineEdit>(t.tab, "designPitchXEdit");
    const struct
    {
        const char *pitch;
        QStringList tiles;
    } cases[] = {{"1", {"tiles/r1_c1.bmp", "tiles/r1_c3.bmp"}},
                 {"2", {"tiles/r1_c1.bmp", "tiles/r1_c2.bmp"}}};
    for (const auto &c : cases) {
        pitchX->setText(QString::fromLatin1(c.pitch));
        t.tab.tilesText(); // the count done
        const DesignTab::ShownPlan shown = t.tab.shownPlan(10);
        ASSERT_TRUE(shown.made) << shown.why.toStdString();
        QStringList files;
        for (const run::PlanFrame &f : shown.plan.frames) {
            files << f.file;
        }
        EXPECT_EQ(files, c.tiles) << c.pitch;
        QTemporaryDir run;
        const design::PreparedDesign prepared = t.tab.prepareRun(run.path(), 10);
        ASSERT_TRUE(prepared.ok()) << prepared.error.toStdString();
        ASSERT_EQ(shown.plan.spots.size(), prepared.plan.spots.size()) << c.pitch;
        for (std::size_t i = 0; i < shown.plan.spots.size(); ++i) {
            EXPECT_DOUBLE_EQ(shown.plan.spots[i].xMm, prepared.plan.spots[i].xMm) << i;
            EXPECT_DOUBLE_EQ(shown.plan.spots[i].yMm, prepared.plan.spots[i].yMm) << i;
        }
    }
}

} // namespace
