/*
 * Exercises the main window's mask list and single-mask controls through Google Test, with the
 * file dialogs replaced by a script of queued replies so that no real dialog opens. Each test gets
 * freshly written fixture bitmaps in a scoped work directory, a window wired to that script, and
 * pointers to the mask table, the list preview label and the list action button, all found by
 * object name. Tests queue a reply, press a button by name, then compare the paths in the table's
 * user-role data, the cell texts, which buttons are enabled and the preview pixels against
 * pictures built independently from the same files. Message boxes are collected in
 * noInstruments.boxes and checked by count, title and text.
 */
#include "tests/support/test_support.h"
#include "ui/file_dialogs.h"
#include "ui/mask_path_cell.h"
#include "ui/veldra.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace {

// The picture the previews are expected to show once no mask row is left; it is compared through
// expectedPreview like any mask file.
const QString kEmptyPicture = QStringLiteral(":/VELDRA/Resources/black.bmp");

// Looks a child up by object name and records a non-fatal failure naming it if it is absent, yet
// still returns the null pointer. EXPECT is used because Google Test's ASSERT macros only work in
// functions returning void. A missing child therefore crashes the caller that dereferences it
// rather than skipping the test.
template <typename T> T *child(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QImage shown(QLabel *label)
{
    // Reads the label's pixmap as an RGB32 image so that it compares pixel for pixel with
    // expectedPreview; a label with no pixmap gives a null image.
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

// What a preview must show for a mask file: the file loaded as a pixmap and
// squeezed to 290 x 218 without smoothing (1-bit pictures sample differently
// as a QImage, so the pixmap route is the one to compare with).
QImage expectedPreview(const QString &path)
{
    const QPixmap loaded(path);
    EXPECT_FALSE(loaded.isNull()) << path.toStdString();
    // Ignoring the aspect ratio stretches the whole 1024 x 768 mask into the preview, with x
    // scaled by 290/1024 and y by 218/768. Converting to RGB32 makes the format match what shown
    // returns.
    return loaded.scaled(290, 218, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A 1-bit bitmap of a board's size (the window checks the size when a mask is
// added) whose white pixels follow `white`, in 8 x 8 cells of 128 x 96 pixels.
void writeMask(const QString &path, const std::function<bool(int, int)> &white)
{
    QImage image(1024, 768, QImage::Format_Mono);
    // Index 0 is black and index 1 is white, so the 1 written below means a white pixel.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixel (300, 200) falls in cell (2, 2), since 300 / 128 = 2 and 200 / 96 = 2.
            image.setPixel(x, y, white(x / 128, y / 96) ? 1 : 0);
        }
    }
    // A failed ASSERT here only returns from this helper; the caller carries on with a missing
    // file.
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

// A bitmap the board cannot take: the wrong size or more than 1 bit.
void writeOddBitmap(const QString &path, int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // The fill gives the file defined contents; only its size and format are what make the board
    // refuse it.
    image.fill(0);
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

// Answers the window's file dialogs from queued replies and records how it was asked.
struct DialogScript
{
    // One recorded dialog request, kept so that tests can check the parent, caption, start folder
    // and filter the window passed.
    struct Call
    {
        QWidget *parent;
        QString caption;
        QString dir;
        QString filter;
    };
    // Replies for the multi-file dialog, used front first; an empty list stands for a cancelled
    // dialog.
    std::deque<QStringList> manyReplies;
    // Replies for the single-file dialog, used front first; an empty string stands for a cancel.
    std::deque<QString> oneReplies;
    std::vector<Call> manyCalls;
    std::vector<Call> oneCalls;

    // Both callbacks capture this, so the script must outlive the window holding them. The fixture
    // declares script before window, and members are destroyed in reverse order, so the window
    // goes first.
    FileDialogs dialogs()
    {
        FileDialogs d;
        d.openFileNames = [this](QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) {
            manyCalls.push_back({parent, caption, dir, filter});
            // A dialog opened with no reply queued counts as a failure, but it still returns an
            // empty result so that the window sees a cancel and the test can go on.
            EXPECT_FALSE(manyReplies.empty()) << "unexpected multi-file dialog";
            if (manyReplies.empty()) {
                return QStringList();
            }
            QStringList reply = manyReplies.front();
            manyReplies.pop_front();
            return reply;
        };
        d.openFileName = [this](QWidget *parent, const QString &caption, const QString &dir,
                                const QString &filter) {
            oneCalls.push_back({parent, caption, dir, filter});
            // Same rule as the multi-file dialog: an unexpected call fails the test and behaves
            // like a cancel.
            EXPECT_FALSE(oneReplies.empty()) << "unexpected single-file dialog";
            if (oneReplies.empty()) {
                return QString();
            }
            QString reply = oneReplies.front();
            oneReplies.pop_front();
            return reply;
        };
        return d;
    }
};

// Google Test builds a new fixture object for each test, so every test starts with fresh files, a
// fresh script and a fresh window.
class MaskList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four masks that look different from each other, even once squeezed.
        writeMask(a, [](int x, int) { return x < 4; });
        writeMask(b, [](int, int y) { return y < 4; });
        writeMask(c, [](int x, int y) { return (x + y) % 2 == 0; });
        writeMask(d, [](int, int) { return true; });
        // A file with a .bmp name but text contents, used where a file must be refused as not a
        // Windows bitmap.
        QFile text(notAPicture);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("this is not a bitmap\n");
        text.close();

        // The dialogs are installed before any button is pressed. The pointers below are looked up
        // once and stay valid as long as the window lives.
        window.setFileDialogs(script.dialogs());
        table = child<QTableWidget>(window, "maskTable");
        listPreview = child<QLabel>(window, "listPreview");
        listAction = child<QPushButton>(window, "listActionButton");
    }

    void clickButton(const char *name) { child<QPushButton>(window, name)->click(); }

    // The reply is queued before the click because the window asks the dialog during the click and
    // takes the reply at once. An empty list acts as Cancel.
    void add(const QStringList &paths)
    {
        script.manyReplies.push_back(paths);
        clickButton("addButton");
    }

    // The mask paths of the table as the exposure reads them: the user-role data.
    QStringList pathsInTable() const
    {
        QStringList paths;
        for (int row = 0; row < table->rowCount(); ++row) {
            // item(row, 0) is dereferenced directly, so every row is expected to have a mask item.
            paths << table->item(row, 0)->data(Qt::UserRole).toString();
        }
        return paths;
    }

    // Shows the window with the "List" tab up, so that clicks land on cells.
    void showListTab()
    {
        // Index 0 is taken to be the List tab. A real show and exposure are needed because
        // clickCell sends mouse events at on-screen rectangles.
        child<QTabWidget>(window, "tabWidget")->setCurrentIndex(0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void clickCell(int row, int column)
    {
        // An empty rectangle means the cell is not on screen, where a click would miss, so the
        // test stops here.
        const QRect rect = table->visualItemRect(table->item(row, column));
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Declared first so that the paths below, initialised in declaration order, are built from a
    // ready directory.
    testsupport::ScopedWorkDir workDir;
    const QString a = workDir.filePath(QStringLiteral("a.bmp"));
    const QString b = workDir.filePath(QStringLiteral("b.bmp"));
    const QString c = workDir.filePath(QStringLiteral("c.bmp"));
    const QString d = workDir.filePath(QStringLiteral("d.bmp"));
    const QString notAPicture = workDir.filePath(QStringLiteral("text.bmp"));
    // Never written, so it stands for a file that cannot be read.
    const QString missing = workDir.filePath(QStringLiteral("gone.bmp"));
    DialogScript script;
    // Catches message boxes instead of showing them; tests read them back from
    // noInstruments.boxes.boxes.
    testsupport::NoInstruments noInstruments;
    // Constructed after script and noInstruments, so both exist before the window and are
    // destroyed after it.
    VELDRA window;
    QTableWidget *table = nullptr;
    QLabel *listPreview = nullptr;
    QPushButton *listAction = nullptr;
};

// What the window's preview shows for each fixture: the whole mask squeezed to
// the preview's size, and a different picture for each, so that the tests
// below that compare previews can tell one mask from another.
TEST_F(MaskList, FixturesLookDifferentInThePreview)
{
    const QString masks[] = {a, b, c, d};
    add({a, b, c, d});
    QImage previews[4];
    // Each row is made current in turn and its preview read. Every picture is compared with all
    // the earlier ones, so two fixtures that looked alike once squeezed would fail here.
    for (int i = 0; i < 4; ++i) {
        table->setCurrentCell(i, 0);
        previews[i] = shown(listPreview);
        EXPECT_EQ(previews[i].size(), QSize(290, 218)) << i;
        EXPECT_EQ(previews[i], expectedPreview(masks[i])) << i;
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(previews[i], previews[j]) << i << " " << j;
        }
    }
    // Squeezed, not cropped: the left half of a stays white, the right half black,
    // and the top half of b white, the bottom half black.
    EXPECT_EQ(previews[0].pixel(10, 200), qRgb(255, 255, 255));
    // Traced back to the source, pixel (280, 10) lies near (988, 35), in cell column 7 and row 0,
    // so it is black for a and white for b. Pixel (10, 200) lies near (35, 704), in cell column 0
    // and row 7, so it is white for a and black for b.
    EXPECT_EQ(previews[0].pixel(280, 10), qRgb(0, 0, 0));
    EXPECT_EQ(previews[1].pixel(280, 10), qRgb(255, 255, 255));
    EXPECT_EQ(previews[1].pixel(10, 200), qRgb(0, 0, 0));
}

// Only slots declared by the window's own class are scanned, starting at methodOffset. The list
// must match in full and in order, so a missing, renamed or moved slot fails.
TEST_F(MaskList, SlotsKeepTheirOrderInTheMethodTable)
{
    const QStringList ours{"slotKESLMaskBtnClicked()",
                           "slotAddListBtnClicked()",
                           "slotDeleteListBtnClicked()",
                           "slotClearListBtnClicked()",
                           "slotUpListBtnClicked()",
                           "slotDownListBtnClicked()",
                           "slotListCurrentRowChanged(int,int,int,int)"};
    const QMetaObject *meta = window.metaObject();
    QStringList found;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString signature = QString::fromLatin1(method.methodSignature());
        // Matching the full signature keeps other slots and overloads out of the list.
        if (method.methodType() == QMetaMethod::Slot && ours.contains(signature)) {
            found << signature;
        }
    }
    EXPECT_EQ(found, ours);
}

// Adds two batches to show that each batch is sorted on its own and appended after the rows
// already there.
TEST_F(MaskList, AddAppendsRowsInCaseSensitiveOrderWithDefaultTime)
{
    const QString upperA = workDir.filePath(QStringLiteral("A.bmp"));
    const QString upperB = workDir.filePath(QStringLiteral("B.bmp"));
    // Masks the board can take: added files are checked.
    ASSERT_TRUE(QFile::copy(a, upperA));
    ASSERT_TRUE(QFile::copy(b, upperB));
    add({b, upperA});
    // Every path shares the work directory prefix, so the file name decides the order.
    // Case-sensitive comparison puts "A.bmp" before "b.bmp".
    EXPECT_EQ(pathsInTable(), (QStringList{upperA, b})) << "upper-case letters sort first";
    // The second batch b, B, a, A sorts to A, B, a, b and lands after the first two rows,
    // duplicates included.
    add({b, upperB, a, upperA});
    EXPECT_EQ(pathsInTable(), (QStringList{upperA, b, upperA, upperB, a, b}))
        << "earlier rows stay, new ones go to the end sorted among themselves";

    ASSERT_EQ(table->columnCount(), 2);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *mask = table->item(row, 0);
        const QTableWidgetItem *time = table->item(row, 1);
        ASSERT_NE(mask, nullptr);
        ASSERT_NE(time, nullptr);
        // 256 is the value of Qt::UserRole, so the shown text must equal the stored path.
        EXPECT_EQ(mask->text(), mask->data(256).toString()) << row;
        EXPECT_EQ(time->text(), QStringLiteral("100")) << row;
        // Only the mask column carries path data; the time cell holds none.
        EXPECT_FALSE(time->data(Qt::UserRole).isValid()) << row;
        // The mask cell is a plain QTableWidgetItem, not a custom item type.
        EXPECT_EQ(mask->type(), int(QTableWidgetItem::Type));
        EXPECT_TRUE(mask->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(time->flags() & Qt::ItemIsEditable);
    }
    EXPECT_TRUE(listAction->isEnabled());
    EXPECT_EQ(table->currentRow(), -1) << "adding does not pick a row";
    // Same resource as kEmptyPicture: with no row current, the preview shows the empty picture.
    EXPECT_EQ(shown(listPreview), expectedPreview(QStringLiteral(":/VELDRA/Resources/black.bmp")));

    // Each add opened exactly one multi-file dialog.
    ASSERT_EQ(script.manyCalls.size(), 2u);
    for (const auto &call : script.manyCalls) {
        EXPECT_EQ(call.parent, &window);
        EXPECT_EQ(call.caption, QStringLiteral("Open Mask"));
        EXPECT_TRUE(call.dir.isEmpty());
        EXPECT_EQ(call.filter, QStringLiteral("Image (*.bmp)"));
    }
}

// Each add of the same file makes its own items, so editing one row's time or text leaves the
// other row untouched.
TEST_F(MaskList, TheSameFileTwiceGivesIndependentRows)
{
    add({a});
    add({a});
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_NE(table->item(0, 0), table->item(1, 0));
    table->item(1, 1)->setText(QStringLiteral("250"));
    table->item(1, 0)->setText(b);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("100"));
    EXPECT_EQ(table->item(0, 0)->text(), a);
    EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toString(), a)
        << "editing the text leaves the path data alone";
}

TEST_F(MaskList, CancelledAddChangesNothing)
{
    // A cancel on an empty table leaves the list action off. A cancel after rows exist leaves both
    // the rows and the enabled action as they were.
    add({});
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(listAction->isEnabled());

    add({a, b});
    add({});
    EXPECT_EQ(pathsInTable(), (QStringList{a, b}));
    EXPECT_TRUE(listAction->isEnabled());
}

TEST_F(MaskList, WithoutCurrentRowDelUpAndDownDoNothing)
{
    // Adding does not pick a current row, so each of the three buttons must leave the order and
    // the current row alone.
    add({a, b, c});
    ASSERT_EQ(table->currentRow(), -1);
    for (const char *button : {"delButton", "listUpButton", "listDownButton"}) {
        clickButton(button);
        EXPECT_EQ(pathsInTable(), (QStringList{a, b, c})) << button;
        EXPECT_EQ(table->currentRow(), -1) << button;
    }
    EXPECT_TRUE(listAction->isEnabled());
}

TEST_F(MaskList, DelRemovesOnlyTheCurrentRowEvenWithMoreSelected)
{
    add({a, b, c});
    // Row 2 is current and row 0 is also selected. Only the current row goes, which leaves a and
    // b.
    table->setCurrentCell(2, 0);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 2);
    clickButton("delButton");
    EXPECT_EQ(pathsInTable(), (QStringList{a, b}));
    EXPECT_TRUE(listAction->isEnabled());
}

TEST_F(MaskList, UpAndDownMoveTheCurrentRowWithinTheLimits)
{
    const struct
    {
        const char *name;
        int current;
        const char *button;
        // Row order after the click, as indexes into {a, b, c}.
        std::vector<int> order; // indexes into {a, b, c}
        int currentAfter;
        // Whether a swap took place; at the first or last row nothing moves.
        bool moved;
    } cases[] = {
        {"up on row 2", 2, "listUpButton", {0, 2, 1}, 1, true},
        {"up on row 1", 1, "listUpButton", {1, 0, 2}, 0, true},
        {"up on the first row", 0, "listUpButton", {0, 1, 2}, 0, false},
        {"down on row 0", 0, "listDownButton", {1, 0, 2}, 1, true},
        {"down on row 1", 1, "listDownButton", {0, 2, 1}, 2, true},
        {"down on the last row", 2, "listDownButton", {0, 1, 2}, 2, false},
    };
    const QStringList masks{a, b, c};
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        // Each case starts from a cleared table holding a, b and c, so no case depends on another.
        clickButton("clearButton");
        add(masks);
        for (int row = 0; row < 3; ++row) {
            // Times 100, 101 and 102 mark the rows, so the check can see each time travel with its
            // mask. For example, after "up on row 2" the times read 100, 102, 101.
            table->item(row, 1)->setText(QString::number(100 + row));
        }
        // Column 1 is made current, so that a move can be seen to switch the current cell to the
        // mask column.
        table->setCurrentCell(t.current, 1);
        // Wipe the preview so that a move has to put the picture back.
        listPreview->clear();

        clickButton(t.button);

        QStringList expected;
        for (int i : t.order) {
            expected << masks[i];
        }
        EXPECT_EQ(pathsInTable(), expected);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(table->item(row, 0)->text(), expected[row]) << row;
            EXPECT_EQ(table->item(row, 1)->text(), QString::number(100 + t.order[row])) << row;
        }
        EXPECT_EQ(table->currentRow(), t.currentAfter);
        // After a move, the preview shows the mask now in the current row. For "up on row 2", row
        // 1 holds c.
        if (t.moved) {
            EXPECT_EQ(table->currentColumn(), 0) << "the moved mask cell becomes current";
            EXPECT_EQ(shown(listPreview), expectedPreview(masks[t.order[t.currentAfter]]));
        } else {
            EXPECT_EQ(table->currentColumn(), 1) << "nothing moved, nothing changed";
            // A null pixmap proves nothing repainted the preview after it was cleared.
            EXPECT_TRUE(listPreview->pixmap(Qt::ReturnByValue).isNull());
        }
    }
}

// The items themselves move, not copies of their texts, so both the edited text and the stored
// path go along with the row.
TEST_F(MaskList, MovedRowsKeepTheirEditedCells)
{
    add({a, b, c});
    QTableWidgetItem *mask = table->item(2, 0);
    QTableWidgetItem *time = table->item(2, 1);
    mask->setText(d); // the operator retyped the path
    time->setText(QStringLiteral("abc"));
    table->setCurrentCell(2, 1);

    clickButton("listUpButton");
    EXPECT_EQ(table->item(1, 0), mask);
    EXPECT_EQ(table->item(1, 1), time);
    EXPECT_EQ(table->item(1, 0)->text(), d);
    // The text reads d while the path data is still c, as stored when the row was added.
    EXPECT_EQ(table->item(1, 0)->data(Qt::UserRole).toString(), c);
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("abc"));
    EXPECT_EQ(table->item(2, 0)->text(), b);
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("100"));
    EXPECT_EQ(shown(listPreview), expectedPreview(d)) << "the preview follows the cell's text";

    clickButton("listDownButton");
    clickButton("listDownButton"); // already last: stays
    EXPECT_EQ(table->item(2, 0), mask);
    EXPECT_EQ(table->item(2, 1), time);
    EXPECT_EQ(table->item(1, 0)->text(), b);
    // The first click down returned the row to the end; the second left it there.
    EXPECT_EQ(table->currentRow(), 2);
}

TEST_F(MaskList, ListActionFollowsTheTable)
{
    add({a, b});
    table->setCurrentCell(1, 0);
    ASSERT_EQ(shown(listPreview), expectedPreview(b));
    // Deleting the current row makes the remaining row current and shows its picture.
    clickButton("delButton");
    EXPECT_EQ(pathsInTable(), (QStringList{a}));
    EXPECT_TRUE(listAction->isEnabled()) << "one row left";
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(shown(listPreview), expectedPreview(a));

    clickButton("delButton");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(listAction->isEnabled()) << "last row deleted";
    EXPECT_EQ(shown(listPreview), expectedPreview(kEmptyPicture)) << "no mask, no picture of one";

    add({c, b});
    // Row 1 holds c because the batch {c, b} was sorted to b, c.
    table->setCurrentCell(1, 1);
    ASSERT_EQ(shown(listPreview), expectedPreview(c));
    clickButton("clearButton");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(listAction->isEnabled()) << "cleared";
    EXPECT_EQ(shown(listPreview), expectedPreview(kEmptyPicture)) << "cleared, no mask shown";

    // Clear switches the button off whatever the table held, even when empty.
    listAction->setEnabled(true);
    clickButton("clearButton");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(listAction->isEnabled());

    // Delete on an empty table keeps the action off.
    clickButton("delButton");
    EXPECT_FALSE(listAction->isEnabled());
}

TEST_F(MaskList, PreviewFollowsClicksOnAnyCellOfARow)
{
    add({a, b, c});
    // Real clicks need the list tab shown; clicking column 1 must still pick the mask of that row.
    showListTab();

    clickCell(1, 1);
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(table->currentColumn(), 1);
    EXPECT_EQ(shown(listPreview), expectedPreview(b));

    // Changing rows within the same column updates the picture.
    clickCell(2, 1);
    EXPECT_EQ(shown(listPreview), expectedPreview(c));

    // Only the column changes: the picture is shown again.
    listPreview->clear();
    clickCell(2, 0);
    EXPECT_EQ(table->currentColumn(), 0);
    EXPECT_EQ(shown(listPreview), expectedPreview(c));

    // No current cell any more: the preview keeps its picture.
    table->setCurrentCell(-1, -1);
    ASSERT_EQ(table->currentRow(), -1);
    EXPECT_EQ(shown(listPreview), expectedPreview(c));
}

TEST_F(MaskList, UnreadableMasksShowAnEmptyPictureAndStayInTheList)
{
    add({a, b, c, d});
    ASSERT_EQ(pathsInTable(), (QStringList{a, b, c, d}));
    // After they were added: row 1's path mistyped by the operator, c's file
    // removed, d's file overwritten with text.
    table->item(1, 0)->setText(workDir.filePath(QStringLiteral("typo.bmp")));
    ASSERT_TRUE(QFile::remove(c));
    QFile text(d);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly | QIODevice::Truncate));
    text.write("this is not a bitmap\n");
    text.close();
    const QStringList before = pathsInTable();
    // Before each bad row, row 0 is made current and its picture checked. A null pixmap after the
    // switch then shows the bad row cleared the preview, rather than the preview never being set.
    for (int row : {1, 2, 3}) {
        table->setCurrentCell(0, 0);
        ASSERT_EQ(shown(listPreview), expectedPreview(a));
        table->setCurrentCell(row, 1);
        EXPECT_TRUE(listPreview->pixmap(Qt::ReturnByValue).isNull()) << "empty, not black: " << row;
    }
    EXPECT_EQ(pathsInTable(), before);
    // The rows keep their times as well as their paths: d's row still reads 100.
    EXPECT_EQ(table->item(3, 1)->text(), QStringLiteral("100"));
    EXPECT_TRUE(listAction->isEnabled());
}

TEST_F(MaskList, SingleMaskChoiceSurvivesACancelledDialog)
{
    auto *keslPreview = child<QLabel>(window, "keslPreview");
    auto *pathEdit = child<QLineEdit>(window, "maskPathEdit");
    auto *keslAction = child<QPushButton>(window, "keslActionButton");

    // A cancelled first open leaves the path empty and the single-mask action off.
    script.oneReplies.push_back(QString());
    clickButton("openButton");
    EXPECT_TRUE(pathEdit->text().isEmpty());
    EXPECT_FALSE(keslAction->isEnabled());

    script.oneReplies.push_back(b);
    clickButton("openButton");
    EXPECT_EQ(pathEdit->text(), b);
    EXPECT_TRUE(keslAction->isEnabled());
    EXPECT_EQ(shown(keslPreview), expectedPreview(b));

    // A later cancel keeps the earlier choice, its preview and the enabled action.
    script.oneReplies.push_back(QString());
    clickButton("openButton");
    EXPECT_EQ(pathEdit->text(), b);
    EXPECT_TRUE(keslAction->isEnabled());
    EXPECT_EQ(shown(keslPreview), expectedPreview(b));

    // A file the board cannot take is refused when it is opened: the earlier
    // choice stays, and one box names the file and why.
    const int boxesBefore = noInstruments.boxes.boxes.size();
    // A file with text contents, then one that does not exist: each is refused on its own.
    for (const QString &bad : {notAPicture, missing}) {
        script.oneReplies.push_back(bad);
        clickButton("openButton");
        EXPECT_EQ(pathEdit->text(), b);
        EXPECT_TRUE(keslAction->isEnabled());
        EXPECT_EQ(shown(keslPreview), expectedPreview(b));
    }
    // One box for each refused file, in the order they were opened.
    ASSERT_EQ(noInstruments.boxes.boxes.size(), boxesBefore + 2);
    EXPECT_EQ(noInstruments.boxes.boxes[boxesBefore].title, QStringLiteral("VELDRA"));
    EXPECT_EQ(noInstruments.boxes.boxes[boxesBefore].text,
              QStringLiteral("The mask was not opened:\n\ntext.bmp is not a Windows bitmap"));
    EXPECT_EQ(noInstruments.boxes.boxes[boxesBefore + 1].text,
              QStringLiteral("The mask was not opened:\n\ngone.bmp cannot be read"));

    EXPECT_EQ(table->rowCount(), 0) << "the single mask is not a list row";
    // Five single-file dialogs: the two cancels, b, and the two refused files.
    ASSERT_EQ(script.oneCalls.size(), 5u);
    for (const auto &call : script.oneCalls) {
        EXPECT_EQ(call.parent, &window);
        EXPECT_EQ(call.caption, QStringLiteral("Open Mask"));
        EXPECT_TRUE(call.dir.isEmpty());
        EXPECT_EQ(call.filter, QStringLiteral("Image (*.bmp)"));
    }
    EXPECT_TRUE(script.manyCalls.empty());
}

// Files the board cannot take are left out when they are added, all named in
// one box; the others are added. With no board, either board's size is taken.
TEST_F(MaskList, AddLeavesOutFilesTheBoardCannotTakeAndNamesThemInOneBox)
{
    const QString small = workDir.filePath(QStringLiteral("small.bmp"));
    const QString grey = workDir.filePath(QStringLiteral("grey.bmp"));
    const QString large = workDir.filePath(QStringLiteral("large.bmp"));
    writeOddBitmap(small, 800, 600, QImage::Format_Mono);
    writeOddBitmap(grey, 1024, 768, QImage::Format_RGB32);
    writeOddBitmap(large, 1920, 1080, QImage::Format_Mono);
    // The tail of every size refusal, which names both sizes the board accepts.
    const QString anyBoard = QStringLiteral("the board shows 1920 \u00d7 1080 or 1024 \u00d7 768");
    struct Case
    {
        const char *name;
        QStringList chosen;
        QStringList added;
        QString box; // empty: no box
    };
    // The chosen files are sorted before they are checked, so the box lists refusals by file name:
    // gone, grey, small, text.
    const Case cases[] = {
        {"all good, either board's size", {b, large, a}, {a, b, large}, QString()},
        {"one of the wrong size",
         {a, small},
         {a},
         QStringLiteral("This file was not added:\n\nsmall.bmp is 800 \u00d7 600; ") + anyBoard},
        {"several, named in the sorted order",
         {notAPicture, b, grey, missing, small},
         {b},
         QStringLiteral("These files were not added:\n\ngone.bmp cannot be read\ngrey.bmp is not "
                        "1-bit: it has 24 bits per pixel\nsmall.bmp is 800 \u00d7 600; ") +
             anyBoard + QStringLiteral("\ntext.bmp is not a Windows bitmap")},
        {"none good", {small}, {}, QStringLiteral("This file was not added:\n\nsmall.bmp is 800 "
                                                   "\u00d7 600; ") + anyBoard},
    };
    // The loop variable c hides the fixture's path c inside this loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clickButton("clearButton");
        const int boxesBefore = noInstruments.boxes.boxes.size();
        add(c.chosen);
        EXPECT_EQ(pathsInTable(), c.added);
        // The action is on exactly when at least one file got in.
        EXPECT_EQ(listAction->isEnabled(), !c.added.isEmpty());
        if (c.box.isEmpty()) {
            EXPECT_EQ(noInstruments.boxes.boxes.size(), boxesBefore);
        } else {
            // At most one box per add, however many files were refused.
            ASSERT_EQ(noInstruments.boxes.boxes.size(), boxesBefore + 1);
            EXPECT_EQ(noInstruments.boxes.boxes.last().title, QStringLiteral("VELDRA"));
            EXPECT_EQ(noInstruments.boxes.boxes.last().text, c.box);
        }
    }
}

// The mask column shows the end of a long path (the file name) by leaving out
// its middle; the cell's text and its tooltip stay the full path.
TEST_F(MaskList, MaskCellElidesTheMiddleAndKeepsTheFullPath)
{
    // The nested folders make the path far too long for the 200-pixel cell used below, so it must
    // be cut.
    const QString deep = workDir.filePath(
        QStringLiteral("station/masks/series-2026/dose-steps/long-folder-name/final-one.bmp"));
    // mkpath creates every missing folder on the way, so writeMask can save into it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(deep).path()));
    writeMask(deep, [](int x, int) { return x < 2; });
    add({deep});
    QTableWidgetItem *cell = table->item(0, 0);
    EXPECT_EQ(cell->text(), deep);
    EXPECT_EQ(cell->data(Qt::UserRole).toString(), deep);
    EXPECT_EQ(cell->data(Qt::ToolTipRole).toString(), deep);
    // An edit in place changes the tooltip with the text.
    const QString edited = workDir.filePath(QStringLiteral("edited.bmp"));
    cell->setText(edited);
    EXPECT_EQ(cell->data(Qt::ToolTipRole).toString(), edited);
    cell->setText(deep);

    // The cell as the mask column's delegate paints it, against cells painted
    // with the text cut in the middle and at the end: a narrow cell, so that the
    // path has to be cut.
    QAbstractItemDelegate *delegate = table->itemDelegateForColumn(0);
    ASSERT_NE(delegate, nullptr);
    const QModelIndex index = table->model()->index(0, 0);
    // Paints one cell into a white 200 x 24 image with the given delegate and elide mode, so that
    // two painters can be compared pixel for pixel. By default it paints the mask cell.
    auto paint = [&](QAbstractItemDelegate *with, Qt::TextElideMode mode,
                     const QModelIndex &at = QModelIndex()) {
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        option.rect = QRect(0, 0, 200, 24);
        option.font = table->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.textElideMode = mode;
        QImage image(200, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        with->paint(&painter, option, at.isValid() ? at : index);
        return image;
    };
    QStyledItemDelegate plain;
    const QImage middle = paint(&plain, Qt::ElideMiddle);
    const QImage right = paint(&plain, Qt::ElideRight);
    // If middle and right elision painted the same, the path would fit and the comparison below
    // would prove nothing.
    ASSERT_NE(middle, right) << "the cell is too wide to cut the path";
    EXPECT_EQ(paint(delegate, Qt::ElideRight), middle)
        << "the column cuts the middle whatever the view's own mode";
    // Times are short: the time column is not cut in the middle, and while it
    // holds times its cells are painted as plain ones (in mJ/cm² each dose
    // gets its time beside it, see the dose tests).
    QAbstractItemDelegate *times = table->itemDelegateForColumn(1);
    // The time column must not use the mask path delegate.
    EXPECT_EQ(dynamic_cast<MaskPathDelegate *>(times), nullptr) << "times are short";
    // A null delegate means the view's default one is used, so only a delegate that is set needs
    // comparing with a plain one.
    if (times != nullptr) {
        const QModelIndex time = table->model()->index(0, 1);
        EXPECT_EQ(paint(times, Qt::ElideMiddle, time), paint(&plain, Qt::ElideMiddle, time));
    }
}

TEST_F(MaskList, MaskPathFieldIsReadOnlyAndLooksIt)
{
    auto *pathEdit = child<QLineEdit>(window, "maskPathEdit");
    EXPECT_TRUE(pathEdit->isReadOnly());
    QLineEdit editable;
    // Both the active and inactive groups are checked, since focus decides which group the field
    // is painted with.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_NE(pathEdit->palette().color(group, QPalette::Base),
                  editable.palette().color(group, QPalette::Base))
            << "a field to type into is drawn with the base colour";
        // Base equal to Window draws the field in the window's colour instead of the colour used
        // for fields that take typing.
        EXPECT_EQ(pathEdit->palette().color(group, QPalette::Base),
                  pathEdit->palette().color(group, QPalette::Window));
    }
    // Read-only means no typing, but the open button still fills the field.
    script.oneReplies.push_back(a);
    clickButton("openButton");
    EXPECT_EQ(pathEdit->text(), a) << "\"open\" fills it";
}

} // namespace
