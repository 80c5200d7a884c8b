// The dose label: each glyph's mirrors against its picture, the size of a
// text, the printed dose, the corner as the sample sees it under every flip,
// what counts as exposed, and the labels that are refused.
#include "dose/dose_label.h"
#include "dose/mono_mask.h"
#include "dose/stroke_font.h"

#include "label_pictures.h"

#include <gtest/gtest.h>

namespace {

using dose::Corner;
using dosetest::glyphPicture;
using dosetest::pictureOf;

QImage darkMask(int width, int height)
{
    QImage rgb(width, height, QImage::Format_RGB32);
    rgb.fill(Qt::black);
    return dose::toMonoMask(rgb);
}

// Each glyph is drawn at (2, 2) in a mask four mirrors wider and four taller than its picture, and
// the expected picture gets two dark rows and columns on every side, so one comparison checks both
// the glyph's mirrors and that no stroke lands outside it.
TEST(StrokeFont, EveryGlyphMatchesItsPicture)
{
    for (char c : QByteArray("0123456789.")) {
        const QStringList expected = glyphPicture(c);
        ASSERT_FALSE(expected.isEmpty()) << c;
        // Glyphs differ in width (a digit is 6 mirrors at height 10, the point 2), so the frame is
        // sized from the picture's own first row.
        const int width = expected.first().size();
        // Two dark mirrors all round: nothing may be drawn outside the glyph.
        QImage mono = darkMask(width + 4, 14);
        // The text starts at the frame's inner corner (2, 2), so the glyph's top left mirror falls
        // just inside the two dark rows and columns.
        dose::drawText(mono, {2, 2}, QString(QLatin1Char(c)), 10);
        QStringList framed;
        const QString dark(width + 4, QLatin1Char('.'));
        framed << dark << dark;
        for (const QString &line : expected) {
            framed << QStringLiteral("..") + line + QStringLiteral("..");
        }
        framed << dark << dark;
        EXPECT_EQ(pictureOf(mono, mono.rect()), framed) << "glyph " << c;
    }
}

// 12 mirrors share out as rows of 2, 2, 3, 2 and 3; the strokes stay 2 wide.
TEST(StrokeFont, RowsShareAHeightThatFiveDoesNotDivide)
{
    // The mask is exactly the glyph's size, so any mirror drawn outside it would be lost rather
    // than seen; the comparison covers only the glyph itself.
    QImage mono = darkMask(6, 12);
    dose::drawText(mono, {0, 0}, QStringLiteral("2"), 12);
    // Reading down: cell one is rows 0-1 (full), cell two rows 2-3 (right stroke), cell three rows
    // 4-6 (full, 3 high), cell four rows 7-8 (left stroke), cell five rows 9-11 (full, 3 high).
    const QStringList expected = {"######", "######", "....##", "....##", "######", "######",
                                  "######", "##....", "##....", "######", "######", "######"};
    EXPECT_EQ(pictureOf(mono, mono.rect()), expected);
}

TEST(StrokeFont, TextsAreGlyphsOneCellApart)
{
    // "1.5" at height 10 is 6 + 2 + 2 + 2 + 6 = 18 mirrors wide, the same width TextSizes expects.
    QImage mono = darkMask(18, 10);
    dose::drawText(mono, {0, 0}, QStringLiteral("1.5"), 10);
    QStringList expected;
    for (int y = 0; y < 10; ++y) {
        // Each row joins the three pictures with two dark mirrors between them: at height 10 a
        // cell is 2 mirrors, so the gap is one cell.
        expected << glyphPicture('1')[y] + QStringLiteral("..") + glyphPicture('.')[y] + QStringLiteral("..") +
                        glyphPicture('5')[y];
    }
    EXPECT_EQ(pictureOf(mono, mono.rect()), expected);
    // Mirrors outside the mask are left out, not wrapped or written elsewhere.
    QImage small = darkMask(8, 10);
    dose::drawText(small, {4, 0}, QStringLiteral("8"), 10);
    // The left half, 4 x 10 = 40 mirrors, must stay dark, so nothing that fell off the right edge
    // came back on the left.
    EXPECT_EQ(pictureOf(small, QRect(0, 0, 4, 10)).join(QString()), QString(40, QLatin1Char('.')));
    QStringList leftOfEight;
    for (const QString &line : glyphPicture('8')) {
        leftOfEight << line.left(4);
    }
    EXPECT_EQ(pictureOf(small, QRect(4, 0, 4, 10)), leftOfEight);
}

// One text at one label height and the size in mirrors it must measure.
struct SizeCase
{
    const char *text;
    int height;
    QSize size;
};

TEST(StrokeFont, TextSizes)
{
    // Widths follow cells of height / 5 mirrors: a digit is 3 cells, the point 1, and one cell
    // between glyphs, so "72" is 7 cells: 14 at height 10, and 21 at both 15 and 19 because 19 / 5
    // is also 3. The empty text measures 0 x 0, not 0 x 10.
    const SizeCase cases[] = {
        {"7", 10, {6, 10}},   {"10", 10, {14, 10}}, {"1.5", 10, {18, 10}}, {"86.4", 10, {26, 10}},
        {"72", 15, {21, 15}}, {"72", 19, {21, 19}}, {"", 10, {0, 0}},
    };
    for (const SizeCase &c : cases) {
        EXPECT_EQ(dose::textSizeMirrors(QString::fromLatin1(c.text), c.height), c.size) << c.text << " at " << c.height;
    }
    // Only digits and the point are writable; a minus sign or an exponent's 'e' makes the whole
    // text refused.
    EXPECT_TRUE(dose::canWrite(QStringLiteral("0123456789.")));
    EXPECT_FALSE(dose::canWrite(QStringLiteral("-5")));
    EXPECT_FALSE(dose::canWrite(QStringLiteral("1e5")));
}

// A dose, the most decimals to show, and the text expected.
struct TextCase
{
    double dose;
    int decimals;
    const char *text;
};

TEST(DoseLabel, DoseTextKeepsTheDecimalsItNeeds)
{
    // Rounding is to the given decimals and trailing zeros are dropped: 103.68 at 1 gives "103.7",
    // 100.0 at 2 gives "100", 49.96 at 1 rounds up to "50", and 60.000000000000014 prints as "60".
    // Extra decimals add nothing ("7.25" at 9), and a negative count acts like 0 (7.6 gives "8").
    const TextCase cases[] = {
        {72.0, 1, "72"},     {86.4, 1, "86.4"},   {103.68, 1, "103.7"}, {103.68, 2, "103.68"},
        {120, 1, "120"},     {100.0, 2, "100"},   {50, 0, "50"},        {49.96, 1, "50"},
        {2.6, 0, "3"},       {0.125, 3, "0.125"}, {1.10, 2, "1.1"},     {60.000000000000014, 1, "60"},
        {7.25, 9, "7.25"},   {7.6, -1, "8"},
    };
    for (const TextCase &c : cases) {
        EXPECT_EQ(dose::doseLabelText(c.dose, c.decimals), QString::fromLatin1(c.text)) << c.dose << " / " << c.decimals;
    }
}

// One label corner and the two flips the board applies to the file.
struct CornerCase
{
    Corner corner;
    bool nsFlip, weFlip;
};

// The label must read right where the sample sees it: on the board's copy,
// which is the file mirrored by the flips.
TEST(DoseLabel, CornersAsTheBoardShowsThemUnderEveryFlip)
{
    const QSize field(40, 30);
    // The margin at height 10 is 5 mirrors, half the label height.
    const int margin = dose::labelMarginMirrors(10);
    ASSERT_EQ(margin, 5);
    // Four corners times two NS settings times two WE settings give 16 cases.
    std::vector<CornerCase> cases;
    for (Corner corner : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
        for (bool ns : {false, true}) {
            for (bool we : {false, true}) {
                cases.push_back({corner, ns, we});
            }
        }
    }
    for (const CornerCase &c : cases) {
        const std::string name = dose::cornerText(c.corner).toStdString() + (c.nsFlip ? ", NS" : "") +
                                 (c.weFlip ? ", WE" : "");
        dose::LabelStyle style;
        style.corner = c.corner;
        style.heightMirrors = 10;
        // The field is all dark, so the only exposed mirrors afterwards are the label's.
        const dose::LabelledMask out =
            dose::labelMask(darkMask(field.width(), field.height()), QStringLiteral("17"), style, c.nsFlip, c.weFlip);
        ASSERT_TRUE(out.ok()) << name << ": " << out.error.toStdString();
        EXPECT_EQ(out.mask.format(), QImage::Format_Mono) << name;
        // QImage::mirrored takes the horizontal flip first, so weFlip goes first and nsFlip
        // second, the reverse of labelMask's order.
        const QImage board = out.mask.mirrored(c.weFlip, c.nsFlip);
        const bool left = c.corner == Corner::TopLeft || c.corner == Corner::BottomLeft;
        const bool top = c.corner == Corner::TopLeft || c.corner == Corner::TopRight;
        // "17" is 14 x 10 mirrors; in the bottom right, for example, the box starts at x 40 - 5 -
        // 14 = 21 and y 30 - 5 - 10 = 15.
        const QRect expected(left ? 5 : 40 - 5 - 14, top ? 5 : 30 - 5 - 10, 14, 10);
        // The exposed bounds must equal the box exactly, so the label sits at the margin and
        // nothing else is lit.
        EXPECT_EQ(dosetest::exposedBounds(board), expected) << name;
        EXPECT_EQ(dosetest::readLabel(board, expected, 10), QStringLiteral("17")) << name;
        QStringList seventeen;
        for (int y = 0; y < 10; ++y) {
            seventeen << glyphPicture('1')[y] + QStringLiteral("..") + glyphPicture('7')[y];
        }
        EXPECT_EQ(pictureOf(board, expected), seventeen) << name;
        // The file itself carries the label mirrored whenever a flip is on.
        if (c.nsFlip || c.weFlip) {
            // On the file itself, with any flip on, the reader must fail to get "17", since the
            // label is written mirrored so that it reads right only once the board flips it.
            EXPECT_NE(dosetest::readLabel(out.mask, dosetest::exposedBounds(out.mask), 10), QStringLiteral("17")) << name;
        }
    }
}

struct ExposedCase
{
    const char *name;
    QImage picture;
    bool exposed;
};

// A 1 x 1 RGB image of one grey level.
QImage grey(int level)
{
    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.fill(qRgb(level, level, level));
    return rgb;
}

// A 1 x 1 one-bit image whose pixel holds the given index into a two-colour table, so the same
// index can mean light or dark depending on the table.
QImage indexed(QRgb zero, QRgb one, int index)
{
    QImage mono(1, 1, QImage::Format_Mono);
    mono.setColorTable({zero, one});
    mono.setPixel(0, 0, uint(index));
    return mono;
}

// The board keeps the top bit of a pixel's grey level, whatever the colour
// table of the file says.
TEST(DoseLabel, ExposedMeansLightAsTheBoardTakesIt)
{
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    // The limit lies between grey 127 and 128, and for an indexed image the colour that the index
    // points to decides, not the index: index 0 counts as exposed when the table's first entry is
    // white.
    const ExposedCase cases[] = {
        {"grey 127", grey(127), false},
        {"grey 128", grey(128), true},
        {"white", grey(255), true},
        {"index 1 of black, white", indexed(black, white, 1), true},
        {"index 0 of black, white", indexed(black, white, 0), false},
        {"index 0 of white, black", indexed(white, black, 0), true},
        {"index 1 of white, black", indexed(white, black, 1), false},
    };
    for (const ExposedCase &c : cases) {
        const QImage mono = dose::toMonoMask(c.picture);
        EXPECT_EQ(mono.format(), QImage::Format_Mono) << c.name;
        EXPECT_EQ(dose::isExposed(mono, 0, 0), c.exposed) << c.name;
        // Whatever table the input had, the converted mask always maps index 1 to white, so index
        // 1 means exposed on the board.
        EXPECT_EQ(mono.color(1), white) << c.name;
    }
}

struct RefusalCase
{
    const char *name;
    QSize field;
    QVector<QPoint> exposed; // the pattern's exposed mirrors, on the board
    Corner corner;
    int height;
    const char *text;
    const char *errorPart; // "" for a label that is written
};

// A "100" label 10 high is 22 x 10 mirrors, with a margin of 5 all round.
TEST(DoseLabel, LabelsThatWouldHarmThePatternOrDoNotFitAreRefused)
{
    // With the 22 x 10 label at the margin, the label plus margin takes x 0-31 and y 0-19 at the
    // top left, so 32 x 20 just fits. A mirror at (31, 19) is inside that area and (32, 10) and
    // (10, 20) are one past it. Height 9 is refused because 9 / 5 leaves strokes 1 mirror wide. In
    // the bottom right the label is at x 73-94, y 45-54, so (99, 59) lies in its margin.
    const RefusalCase cases[] = {
        {"fits exactly", {32, 20}, {}, Corner::TopLeft, 10, "100", ""},
        {"one mirror too narrow", {31, 20}, {}, Corner::TopLeft, 10, "100", "does not fit in the field of 31 × 20"},
        {"one mirror too low", {32, 19}, {}, Corner::TopLeft, 10, "100", "does not fit in the field of 32 × 19"},
        {"strokes thinner than 2", {100, 100}, {}, Corner::TopLeft, 9, "100", "at least 10 mirrors high"},
        {"pattern under the label", {100, 60}, {{10, 10}}, Corner::TopLeft, 10, "100", "would cover the pattern"},
        {"pattern in the margin", {100, 60}, {{31, 19}}, Corner::TopLeft, 10, "100", "within 5 mirrors of the label"},
        {"pattern in the margin at the field's edge", {100, 60}, {{0, 0}}, Corner::TopLeft, 10, "100", "cover"},
        {"pattern just past the margin", {100, 60}, {{32, 10}, {10, 20}}, Corner::TopLeft, 10, "100", ""},
        {"pattern in another corner", {100, 60}, {{10, 10}}, Corner::BottomRight, 10, "100", ""},
        {"pattern under a bottom right label", {100, 60}, {{99, 59}}, Corner::BottomRight, 10, "100",
         "in the bottom right corner would cover the pattern"},
        {"a text the font does not have", {100, 60}, {}, Corner::TopLeft, 10, "-1", "cannot be written"},
    };
    for (const RefusalCase &c : cases) {
        QImage board = darkMask(c.field.width(), c.field.height());
        for (const QPoint &p : c.exposed) {
            dose::expose(board, p.x(), p.y());
        }
        // Kept so that a refusal can be checked to have left every mirror as it was.
        const QImage before = board;
        dose::LabelStyle style;
        style.corner = c.corner;
        style.heightMirrors = c.height;
        // labelBoardFrame writes into the board in place and returns the error text, which is
        // empty when the label is written.
        const QString error = dose::labelBoardFrame(board, QString::fromLatin1(c.text), style);
        if (*c.errorPart) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << error.toStdString();
            EXPECT_EQ(board, before) << c.name << ": a refused label leaves the mask alone";
        } else {
            EXPECT_EQ(error, QString()) << c.name;
            EXPECT_NE(board, before) << c.name;
            // A written label must not darken any of the pattern's exposed mirrors.
            for (const QPoint &p : c.exposed) {
                EXPECT_TRUE(dose::isExposed(board, p.x(), p.y())) << c.name;
            }
        }
    }
}

// The pattern counts where the board shows it: a mirror in the file's top
// left lies top right on the board once flipped west to east.
TEST(DoseLabel, ThePatternIsCheckedWhereTheBoardShowsIt)
{
    // The file's only exposed mirror is at (2, 2).
    QImage file = darkMask(60, 40);
    dose::expose(file, 2, 2);
    dose::LabelStyle style;
    style.heightMirrors = 10;
    style.corner = Corner::TopRight;
    // Unflipped, the mirror stays in the top left, away from a top right label.
    EXPECT_TRUE(dose::labelMask(file, QStringLiteral("5"), style, false, false).ok());
    // Flipped west to east, the board shows it at (57, 2), inside the top right label's margin.
    EXPECT_TRUE(dose::labelMask(file, QStringLiteral("5"), style, false, true).error.contains("cover"));
    style.corner = Corner::BottomLeft;
    // Flipped north to south it shows at (2, 37), under the bottom left label; flipped west to
    // east it moves to the top right, so the bottom left label is written.
    EXPECT_TRUE(dose::labelMask(file, QStringLiteral("5"), style, true, false).error.contains("cover"));
    EXPECT_TRUE(dose::labelMask(file, QStringLiteral("5"), style, false, true).ok());
    // A null image is refused as well.
    EXPECT_FALSE(dose::labelMask(QImage(), QStringLiteral("5"), style, false, false).ok());
}

} // namespace
