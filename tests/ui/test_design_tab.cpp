// The "Design" tab: its texts, the field it cuts for, what it says about the
// tiles as the operator types, opening a design (and refusing one), and the
// request for the run.
#include "design/tile_bitmap.h"
#include "job/job.h"
#include "tests/support/test_support.h"
#include "ui/design_tab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Looks a child up by object name. A missing child records a failure with its name, but null is
// still returned and the test goes on.
template <typename T> T *child(const QObject &tab, const char *name)
{
    T *found = tab.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A design of `width` × `height` with white everywhere but in the blocks
// given (x, y, w, h), written as a 1-bit bitmap.
QString writeDesign(const QTemporaryDir &dir, const char *name, int width, int height,
                    std::vector<QRect> black = {})
{
    design::BitPicture picture(width, height);
    picture.fill(true);
    for (const QRect &r : black) {
        // QRect's right and bottom are inclusive, so QRect(0, 760, 1100, 40) sets columns 0 to
        // 1099 and rows 760 to 799.
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                picture.setPixel(x, y, false);
            }
        }
    }
    const QString path = dir.filePath(QLatin1String(name));
    QString error;
    // A failed write fails the test with the writer's error text, but the path is returned all the
    // same.
    EXPECT_TRUE(design::writeBitmap(picture, path, &error)) << error.toStdString();
    return path;
}

void setText(QLineEdit *edit, const char *text)
{
    edit->setText(QString::fromUtf8(text));
}

TEST(DesignTab, ShowsItsControlsWithTheirTexts)
{
    DesignTab tab;
    QStringList labels;
    for (const QLabel *label : tab.findChildren<QLabel *>()) {
        labels << label->text();
    }
    for (const char *text : {"Pitch X (µm) :", "Pitch Y (µm) :", "Overlap (mirrors) :",
                             "Time (ms) :", "Seam :", "Field :"}) {
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(child<QPushButton>(tab, "designOpenButton")->text(), QStringLiteral("open"));
    EXPECT_EQ(child<QPushButton>(tab, "designActionButton")->text(), QStringLiteral("Action"));
    EXPECT_TRUE(child<QLineEdit>(tab, "designPathEdit")->isReadOnly());
    EXPECT_EQ(child<QLineEdit>(tab, "designOverlapEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(child<QLineEdit>(tab, "designTimeEdit")->text(), QStringLiteral("100"));
    QComboBox *seam = child<QComboBox>(tab, "designSeamBox");
    ASSERT_EQ(seam->count(), 2);
    EXPECT_EQ(seam->itemText(0), QStringLiteral("straight"));
    EXPECT_EQ(seam->itemText(1), QStringLiteral("interleaved"));
    EXPECT_EQ(seam->currentIndex(), 0);
    QComboBox *field = child<QComboBox>(tab, "designFieldBox");
    ASSERT_EQ(field->count(), 2);
    EXPECT_EQ(field->itemText(0), QStringLiteral("1920 × 1080"));
    EXPECT_EQ(field->itemText(1), QStringLiteral("1024 × 768"));
    // With no design open, the tile line gives this sentence instead of a count.
    EXPECT_EQ(tab.tilesText(), QStringLiteral("No design open."));
}

TEST(DesignTab, CutsForTheBoardsFieldOrTheOneChosen)
{
    DesignTab tab;
    // The tab is shown so that isVisible tells whether the field combo itself was hidden. Under a
    // hidden parent, every child reports invisible.
    tab.show();
    QComboBox *field = child<QComboBox>(tab, "designFieldBox");
    struct Case
    {
        const char *name;
        int boardWidth; // 0: no board open
        int boardHeight;
        int fieldIndex;
        int expectedWidth;
        int expectedHeight;
        bool comboShown;
    };
    // The cases run in order on one tab. An open board's field overrides the combo's choice and
    // hides the combo. Closing the board (0 × 0) brings the combo back with the index it is set
    // to.
    const Case cases[] = {
        {"no board, first field", 0, 0, 0, 1920, 1080, true},
        {"no board, second field", 0, 0, 1, 1024, 768, true},
        {"board type 1", 1920, 1080, 1, 1920, 1080, false},
        {"board type 2", 1024, 768, 0, 1024, 768, false},
        {"board closed again", 0, 0, 1, 1024, 768, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tab.setBoardField(c.boardWidth, c.boardHeight);
        field->setCurrentIndex(c.fieldIndex);
        const design::DesignTexts texts = tab.texts();
        EXPECT_EQ(texts.fieldWidth, c.expectedWidth);
        EXPECT_EQ(texts.fieldHeight, c.expectedHeight);
        EXPECT_EQ(field->isVisible(), c.comboShown);
        // A saved job names the field the tiles were cut to, so that "--plan"
        // tiles it as "--run" on this station does.
        EXPECT_EQ(tab.jobDesign(job::Design()).field,
                  c.expectedWidth == 1920 ? job::Field::Field1920x1080 : job::Field::Field1024x768);
    }
}

TEST(DesignTab, SaysWhatTheTilingGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 2100 × 800 in 1024 × 768 fields overlapping by 16: 3 × 2 tiles, the second
    // row starting at design row 752. Rows 760 on are black on the left, which
    // is all the lower-left tile owns with a straight seam (its rows start 8
    // into the overlap) or without overlap (they start at 768).
    const QString path = writeDesign(dir, "chip.bmp", 2100, 800, {QRect(0, 760, 1100, 40)});
    DesignTab tab;
    // The field is set to 1024 × 768, as an open board of that type would set it.
    tab.setBoardField(1024, 768);
    // The catcher is made before the design is opened, so any warning box would be recorded; a
    // readable design must show none.
    testsupport::MessageBoxCatcher boxes;
    ASSERT_TRUE(tab.openDesign(path));
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_EQ(child<QLineEdit>(tab, "designPathEdit")->text(), QDir::toNativeSeparators(path));
    EXPECT_EQ(tab.design().picture.width(), 2100);
    EXPECT_FALSE(tab.designSha256Hex().isEmpty());

    QLineEdit *pitchX = child<QLineEdit>(tab, "designPitchXEdit");
    QLineEdit *pitchY = child<QLineEdit>(tab, "designPitchYEdit");
    QLineEdit *overlap = child<QLineEdit>(tab, "designOverlapEdit");
    QComboBox *seam = child<QComboBox>(tab, "designSeamBox");
    struct Case
    {
        const char *name;
        const char *pitchX;
        const char *pitchY;
        const char *overlap;
        int seam;
        QString expected;
    };
    // Tiling trace: the column step is 1024 − 16 = 1008, with tiles at x 0, 1008 and 2016 (the
    // last reaching past 2100). The row step is 768 − 16 = 752, with rows at 0 and 752. Step
    // lengths are pitch × step: 2 µm × 1008 = 2.016 mm, 2 µm × 752 = 1.504 mm, and with pitch Y
    // 1.5 µm, 1.128 mm. Without overlap, 1 µm gives 1.024 mm × 0.768 mm.
    const Case cases[] = {
        {"pitch Y as X", "2", "", "16", 0,
         QStringLiteral("3 × 2 tiles, 5 to expose; steps 2.016 mm × 1.504 mm")},
        // Interleaved, the lower tiles own the odd pixels of the whole overlap,
        // rows 752 to 767, and rows 752 to 759 are white.
        {"pitch Y of its own, interleaved", "2", "1.5", "16", 1,
         QStringLiteral("3 × 2 tiles, 6 to expose; steps 2.016 mm × 1.128 mm")},
        {"no overlap", "1", "", "0", 0,
         QStringLiteral("3 × 2 tiles, 5 to expose; steps 1.024 mm × 0.768 mm")},
        {"no pitch", "", "", "16", 0,
         QStringLiteral("The pitch X \"\" µm is 0 or less or not a number. The exposure does "
                        "not start.")},
        {"overlap too large", "2", "", "768", 0,
         QStringLiteral("The overlap \"768\" is not a whole number of mirrors from 0 to 767 (the "
                        "field is 1024 × 768 mirrors). The exposure does not start.")},
    };
    // The cases edit the same widgets one after another, so each case sets all four inputs.
    // tilesText is read at once, without running the event loop, so the tab must update as the
    // texts change.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setText(pitchX, c.pitchX);
        setText(pitchY, c.pitchY);
        setText(overlap, c.overlap);
        seam->setCurrentIndex(c.seam);
        EXPECT_EQ(tab.tilesText().toStdString(), c.expected.toStdString());
    }
}

TEST(DesignTab, RefusesADesignItCannotTakeWithOneBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = writeDesign(dir, "good.bmp", 300, 200);
    const QString bad = dir.filePath(QStringLiteral("bad.bmp"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file starts like a bitmap but holds no more than this text, so it cannot be read.
    file.write("BM but nothing more");
    file.close();
    DesignTab tab;
    testsupport::MessageBoxCatcher boxes;
    ASSERT_TRUE(tab.openDesign(good));
    // A bad design opened after a good one must fail, show exactly one box and leave the tab with
    // no design.
    EXPECT_FALSE(tab.openDesign(bad));
    ASSERT_EQ(boxes.boxes.size(), 1);
    // Only the start of the message is checked; the reader's own reason follows the colon.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(
        QStringLiteral("The design \"%1\" could not be read: ").arg(bad)))
        << boxes.boxes[0].text.toStdString();
    // The earlier design is gone with it: nothing half-taken stays behind.
    EXPECT_TRUE(tab.design().picture.isNull());
    EXPECT_TRUE(child<QLineEdit>(tab, "designPathEdit")->text().isEmpty());
    EXPECT_EQ(tab.tilesText(), QStringLiteral("No design open."));
}

TEST(DesignTab, OpenAsksForAFileAndActionAsksForTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = writeDesign(dir, "design.bmp", 40, 30);
    DesignTab tab;
    QStringList asked;
    FileDialogs dialogs;
    // The file dialog is replaced by a lambda that records its caption and filter and answers with
    // the design's path, so no real dialog opens.
    dialogs.openFileName = [&](QWidget *, const QString &caption, const QString &,
                               const QString &filter) {
        asked << caption << filter;
        return path;
    };
    tab.setFileDialogs(dialogs);
    QTest::mouseClick(child<QPushButton>(tab, "designOpenButton"), Qt::LeftButton);
    // One click has asked once (caption plus filter) and already opened the returned file as the
    // design.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].contains(QStringLiteral("*.bmp")));
    EXPECT_EQ(tab.design().file, path);

    QSignalSpy action(&tab, &DesignTab::actionRequested);
    setText(child<QLineEdit>(tab, "designPitchXEdit"), "1.2");
    setText(child<QLineEdit>(tab, "designTimeEdit"), "250");
    child<QComboBox>(tab, "designSeamBox")->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>(tab, "designActionButton"), Qt::LeftButton);
    // One click gives one actionRequested. The texts read afterwards are the values the inputs
    // held at the click.
    ASSERT_EQ(action.count(), 1);
    const design::DesignTexts texts = tab.texts();
    EXPECT_EQ(texts.pitchXum, QStringLiteral("1.2"));
    EXPECT_EQ(texts.timeMs, QStringLiteral("250"));
    EXPECT_EQ(texts.seam, design::Seam::Interleaved);

    // While a run goes nothing can be changed or asked again.
    tab.setInputsEnabled(false);
    // The button is disabled now, so this click emits nothing and the count stays at 1.
    QTest::mouseClick(child<QPushButton>(tab, "designActionButton"), Qt::LeftButton);
    EXPECT_EQ(action.count(), 1);
    EXPECT_FALSE(child<QLineEdit>(tab, "designPitchXEdit")->isEnabled());
    tab.setInputsEnabled(true);
    EXPECT_TRUE(child<QPushButton>(tab, "designOpenButton")->isEnabled());
}

} // namespace
