// The files of a design: the board's 1-bit bitmaps written from packed
// pictures, designs read from the picture formats an operator brings, and the
// tiles of a design written into a run's folder.
#include "design/design_file.h"
#include "design/design_limits.h"
#include "design/tile_bitmap.h"
#include "design/tile_files.h"
#include "design/tiling.h"

#include "tests/design/design_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace {

using design::BitPicture;
using fixtures::Pattern;

// Reads an unsigned little-endian field of 1 to 4 bytes starting at offset at, going from the last
// byte down so that each earlier byte ends up lower. For example, the bytes 3E 00 00 00 at offset
// 10 give 0, 0, 0, then 0x3E = 62. Bytes are cast to uint8_t first so that a byte such as 0xFF is
// not sign-extended into the high bits.
std::uint32_t le(const QByteArray &b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | std::uint8_t(b[at + i]);
    }
    return v;
}

// Checks the exact bytes of bitmapBytes against the 1-bit BMP layout: a 14-byte file header, a
// 40-byte info header and two 4-byte palette entries, which together make the 62 bytes before the
// pixel rows.
TEST(TileBitmap, WritesTheBoardsOneBitFormat)
{
    // Widths are chosen just below, at and just above 32 and 64, so that rows with no padding, one
    // padding bit and nearly a whole padding word are all covered.
    const struct
    {
        int width;
        int height;
    } sizes[] = {{1, 1}, {7, 3}, {31, 2}, {32, 2}, {33, 5}, {64, 4}, {65, 3}, {100, 9}, {1024, 2}};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const BitPicture picture = fixtures::makeDesign(size.width, size.height, Pattern::Noise);
        const QByteArray bytes = design::bitmapBytes(picture);
        // Each BMP row is padded to a whole number of 32-bit words. Width 33 gives (33 + 31) / 32
        // * 4 = 8 bytes, width 32 gives 4 and width 1 gives 4.
        const int stride = (size.width + 31) / 32 * 4;
        // For example, 100 x 9 gives a stride of 16 and a total of 62 + 16 * 9 = 206 bytes.
        ASSERT_EQ(bytes.size(), 62 + stride * size.height);
        EXPECT_EQ(bytes.left(2), QByteArray("BM"));
        // The file-size field must match the real length of the buffer.
        EXPECT_EQ(le(bytes, 2, 4), std::uint32_t(bytes.size()));
        // The pixel data starts right after the headers and the palette.
        EXPECT_EQ(le(bytes, 10, 4), 62u);
        EXPECT_EQ(le(bytes, 14, 4), 40u);
        EXPECT_EQ(le(bytes, 18, 4), std::uint32_t(size.width));
        // A positive height means the rows are stored bottom-up, which the row check below relies
        // on.
        EXPECT_EQ(le(bytes, 22, 4), std::uint32_t(size.height)); // positive: bottom-up
        // This field is the bit count per pixel. The compression field after it must be 0, meaning
        // uncompressed.
        EXPECT_EQ(le(bytes, 28, 2), 1u);
        EXPECT_EQ(le(bytes, 30, 4), 0u);
        // The palette must map bit 0 to black and bit 1 to white, since the row check compares set
        // bits with set picture pixels and Qt's reader is expected to see set pixels as gray 255.
        EXPECT_EQ(bytes.mid(54, 8), QByteArray("\0\0\0\0\xff\xff\xff\0", 8));
        // The stored rows, last picture row first, most significant bit leftmost,
        // the padding black.
        for (int y = 0; y < size.height; ++y) {
            // Picture row y is stored at index height - 1 - y. With height 3, row 0 starts at 62 +
            // 2 * stride.
            const int at = 62 + (size.height - 1 - y) * stride;
            for (int x = 0; x < stride * 8; ++x) {
                // Pixel x sits in byte x / 8, most significant bit first. For example, x = 9 is
                // byte 1 shifted right by 6.
                const bool bit = (std::uint8_t(bytes[at + x / 8]) >> (7 - x % 8)) & 1u;
                // Bits from the width up to the end of the stride are padding and must be 0.
                ASSERT_EQ(bit, x < size.width && picture.pixel(x, y)) << "pixel " << x << "," << y;
            }
        }
        // Qt's own reader sees the same picture.
        QImage image;
        ASSERT_TRUE(image.loadFromData(bytes, "BMP"));
        ASSERT_EQ(image.size(), QSize(size.width, size.height));
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                ASSERT_EQ(qGray(image.pixel(x, y)) == 255, picture.pixel(x, y));
            }
        }
    }
}

// A picture written with writeBitmap and read back with loadDesign must come back bit for bit, and
// must not be marked as thresholded because it is already 1-bit.
TEST(TileBitmap, RoundTripsThroughTheDesignReader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (Pattern pattern : {Pattern::Noise, Pattern::FineLines, Pattern::White}) {
        // Width 97 is not a multiple of 32 or 64, so both the padded BMP rows and a partly used
        // last word of the picture are exercised.
        const BitPicture picture = fixtures::makeDesign(97, 13, pattern);
        const QString path = dir.filePath(QStringLiteral("t.bmp"));
        QString error;
        ASSERT_TRUE(design::writeBitmap(picture, path, &error)) << error.toStdString();
        const design::LoadedDesign back = design::loadDesign(path);
        ASSERT_TRUE(back.ok()) << back.error.toStdString();
        EXPECT_FALSE(back.thresholded);
        EXPECT_TRUE(back.picture == picture) << fixtures::patternName(pattern);
    }
    QString error;
    // A path under a folder that does not exist must make writeBitmap return false and fill in the
    // error text.
    EXPECT_FALSE(design::writeBitmap(fixtures::makeDesign(8, 8, Pattern::White),
                                     dir.filePath(QStringLiteral("no/such/folder/t.bmp")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The messages the reader logs while it lives.
class LogCatcher
{
public:
    // Installs its own handler and keeps the one before it, so the destructor can put that one
    // back. Messages are not passed on to the previous handler while a catcher lives.
    LogCatcher() { previous = qInstallMessageHandler(&LogCatcher::handle); }
    ~LogCatcher() { qInstallMessageHandler(previous); }
    // The list is a function-level static shared by every catcher, so it keeps lines across
    // catchers until a caller clears it, as the format test does before each load.
    static QStringList &lines()
    {
        static QStringList all;
        return all;
    }

private:
    // Tags each line by level so that a comparison catches a wrong level as well as wrong text.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        lines() << (type == QtInfoMsg ? QStringLiteral("Info: ") : QStringLiteral("Other: ")) +
                       text;
    }
    QtMessageHandler previous = nullptr;
};

// Builds a Format_Mono image with bit 1 wherever one(x, y) holds. The colour table decides what
// each bit looks like, so cases can swap or darken the palette without changing the bits.
QImage mono(int width, int height, QRgb colour0, QRgb colour1,
            const std::function<bool(int, int)> &one)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({colour0, colour1});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, one(x, y) ? 1 : 0);
        }
    }
    return image;
}

// A colour per pixel, from a short list: which of them expose is the table's.
const QRgb kColours[] = {qRgb(255, 255, 255), qRgb(0, 0, 0),       qRgb(255, 0, 0),
                         qRgb(0, 255, 64),    qRgb(100, 100, 100), qRgb(200, 200, 200)};
// Matches kColours entry by entry and gives the expected result for each colour. A pixel (x, y)
// uses entry (x + y) % 6 in both the colour image and its expectation, so the two arrays must stay
// the same length and order.
const bool kColourExposes[] = {true, false, false, true, false, true};

// A 1-bit bitmap as other programs write them: rows top-down (negative
// height), or the old 12-byte header with 3-byte palette entries.
QByteArray otherBitmap(const BitPicture &picture, bool topDown, bool coreHeader)
{
    // Starts from bitmapBytes, so the header, palette and padded rows are ours and only the parts
    // under test change.
    const QByteArray ours = design::bitmapBytes(picture);
    const int stride = (picture.width() + 31) / 32 * 4;
    QByteArray rows = ours.mid(62);
    if (topDown) {
        QByteArray flipped;
        // Reverses the stored bottom-up rows, so the first stored row becomes picture row 0, as a
        // negative height requires.
        for (int k = picture.height() - 1; k >= 0; --k) {
            flipped += rows.mid(k * stride, stride);
        }
        rows = flipped;
    }
    QByteArray out = ours.left(62);
    // Writes v little-endian over bytes that already exist in out. It mirrors le and never grows
    // the buffer.
    const auto put = [&](int at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out[at + i] = char((v >> (8 * i)) & 0xFF);
        }
    };
    if (topDown) {
        // Casting the negative height to uint32 writes its two's complement. Height 11 becomes
        // 0xFFFFFFF5, which a reader takes as -11, meaning top-down.
        put(22, std::uint32_t(-picture.height()), 4);
    }
    // Replaces the 40-byte info header with a 12-byte one: header size 12, then 16-bit width,
    // height, planes and bit count, followed by 3-byte palette entries.
    if (coreHeader) {
        out = ours.left(14);
        out += QByteArray(12, '\0');
        put(14, 12, 4);
        put(18, std::uint32_t(picture.width()), 2);
        put(20, std::uint32_t(picture.height()), 2);
        put(22, 1, 2);
        put(24, 1, 2);
        out += QByteArray("\0\0\0\xff\xff\xff", 6);
        // The pixel offset becomes 14 + 12 + 6 = 32, since the old layout is shorter than 62.
        put(10, std::uint32_t(out.size()), 4);
    }
    out += rows;
    // The file size is written last, once the rows have been appended.
    put(2, std::uint32_t(out.size()), 4);
    return out;
}

// Each format an operator may bring must load with white exposing and the right size. Gray and
// colour inputs must be flagged as thresholded and logged once. The recorded hash must be that of
// the file's raw bytes.
TEST(DesignFile, ReadsEachFormatWithWhiteExposing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A width of 70 is not a multiple of 8 or 32, so padding bits appear in PBM, BMP and TIFF rows
    // alike.
    const int w = 70, h = 11;
    const auto lines = [](int x, int y) { return x % 3 == 0 || y == 4 || (x * y) % 7 == 1; };
    QImage gray(w, h, QImage::Format_Grayscale8);
    QImage colour(w, h, QImage::Format_RGB32);
    QImage indexed(w, h, QImage::Format_Indexed8);
    QVector<QRgb> grays;
    for (int i = 0; i < 256; ++i) {
        grays << qRgb(i, i, i);
    }
    indexed.setColorTable(grays);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // 127 and 128 side by side: half brightness is the edge.
            gray.scanLine(y)[x] = uchar(lines(x, y) ? 128 + (x % 2) * 100 : 127 - (x % 2) * 100);
            // The gray colour table makes index i the gray level i, so this image also sits
            // exactly on the edge.
            indexed.setPixel(x, y, uint(lines(x, y) ? 128 : 127));
            colour.setPixel(x, y, kColours[(x + y) % 6]);
        }
    }
    const auto colourExposes = [](int x, int y) { return kColourExposes[(x + y) % 6]; };
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    BitPicture linesPicture(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            linesPicture.setPixel(x, y, lines(x, y));
        }
    }
    // A PBM written by hand: a comment in its header, 1 for black.
    QByteArray pbm("P4\n# a design\n70 11\n");
    for (int y = 0; y < h; ++y) {
        // Each row takes (70 + 7) / 8 = 9 bytes. The x < w test leaves the two bits past the width
        // at 0.
        for (int b = 0; b < (w + 7) / 8; ++b) {
            uchar byte = 0;
            for (int i = 0; i < 8; ++i) {
                const int x = b * 8 + i;
                byte = uchar(byte << 1) | uchar(x < w && !lines(x, y));
            }
            pbm += char(byte);
        }
    }
    struct Case
    {
        const char *name;
        QImage image;     // saved with Qt's writer, or
        QByteArray bytes; // these bytes as they are
        const char *format;
        const char *suffix;
        std::function<bool(int, int)> exposes;
        bool thresholded;
    };
    // Cases with an empty image write their bytes as they are, so their format field is left
    // empty. Swapping the palette inverts what exposes, and a palette with two dark colours
    // exposes nothing even though the bits still differ.
    const Case cases[] = {
        {"1-bit BMP", mono(w, h, black, white, lines), {}, "BMP", "bmp", lines, false},
        {"1-bit BMP, white first in the palette",
         mono(w, h, white, black, lines),
         {},
         "BMP",
         "bmp",
         [&](int x, int y) { return !lines(x, y); },
         false},
        {"1-bit BMP, both colours dark",
         mono(w, h, black, qRgb(90, 90, 90), lines),
         {},
         "BMP",
         "bmp",
         [](int, int) { return false; },
         false},
        {"1-bit BMP, top-down",
         {},
         otherBitmap(linesPicture, true, false),
         "",
         "bmp",
         lines,
         false},
        {"1-bit BMP, old header",
         {},
         otherBitmap(linesPicture, false, true),
         "",
         "bmp",
         lines,
         false},
        {"PBM by Qt", mono(w, h, black, white, lines), {}, "PBM", "pbm", lines, false},
        {"PBM by hand", {}, pbm, "", "pbm", lines, false},
        {"1-bit PNG", mono(w, h, black, white, lines), {}, "PNG", "png", lines, false},
        {"gray PNG", gray, {}, "PNG", "png", lines, true},
        {"8-bit gray BMP", indexed, {}, "BMP", "bmp", lines, true},
        {"colour PNG", colour, {}, "PNG", "png", colourExposes, true},
        {"colour BMP", colour, {}, "BMP", "bmp", colourExposes, true},
        // Through Qt's TIFF plugin, which the station's packages install.
        {"1-bit TIFF", mono(w, h, black, white, lines), {}, "TIFF", "tiff", lines, false},
        {"gray TIFF", gray, {}, "TIFF", "tiff", lines, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("design.") + QLatin1String(c.suffix));
        // Cases with the same suffix share a path, so each case starts with no file.
        QFile::remove(path);
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(c.image.save(path, c.format));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        }
        // The static list is cleared before each load so that only this load's messages are
        // compared.
        LogCatcher::lines().clear();
        design::LoadedDesign loaded;
        {
            LogCatcher catcher;
            loaded = design::loadDesign(path);
        }
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        ASSERT_EQ(loaded.picture.width(), w);
        ASSERT_EQ(loaded.picture.height(), h);
        // Mismatches are counted instead of asserted per pixel, so a wrong case reports one number
        // rather than hundreds of failures.
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                wrong += loaded.picture.pixel(x, y) != c.exposes(x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(loaded.thresholded, c.thresholded);
        // A thresholded load must log exactly one info line naming the file. A 1-bit load must log
        // nothing at all.
        const QStringList expectedLog =
            c.thresholded ? QStringList{QStringLiteral("Info: Design \"%1\" is gray or colour: "
                                                       "thresholded at half brightness, white "
                                                       "exposes.")
                                            .arg(path)}
                          : QStringList{};
        EXPECT_EQ(LogCatcher::lines(), expectedLog);
        // The record's hash is of the file's bytes.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // fileSha256Hex must give the lowercase hex of SHA-256 over the file's bytes exactly as
        // they are stored, not over the decoded picture.
        EXPECT_EQ(design::fileSha256Hex(path),
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
}

TEST(DesignFile, RefusesWhatItCannotTake)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the path even when opening fails. That failure is only recorded, and the load then
    // meets a missing or short file.
    const auto write = [&](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // A 1-bit PBM of one row, one mirror wider than the program takes, and one
    // just inside; and a tall one.
    const auto pbm = [](int width, int height) {
        return QByteArray("P4\n") + QByteArray::number(width) + ' ' + QByteArray::number(height) +
               '\n' + QByteArray(((width + 7) / 8) * height, '\0');
    };
    // The expected messages spell out 65537 and 65536, so they hold only while this limit is
    // 65536.
    const int limit = design::kMaxDesignSideMirrors;
    struct Case
    {
        const char *name;
        QString path;
        QString expected; // the box's text; empty when the design is taken
        bool prefixOnly;  // the reason after the prefix comes from the decoder
    };
    const QString wide = write("wide.pbm", pbm(limit + 1, 1));
    const QString tall = write("tall.pbm", pbm(1, limit + 1));
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    const QString garbage = write("garbage.png", QByteArray("not a picture at all"));
    // The first 70 bytes of a 64 x 64 white bitmap are the 62 header bytes plus 8 of its 512 row
    // bytes, which is one row of 64 rows.
    const QString truncated =
        write("truncated.bmp",
              design::bitmapBytes(fixtures::makeDesign(64, 64, Pattern::White)).left(70));
    const Case cases[] = {
        {"one mirror too wide", wide,
         QStringLiteral("The design \"%1\" is 65537 × 1 mirrors; the program takes designs of at "
                        "most 65536 × 65536 mirrors. The exposure does not start.")
             .arg(wide),
         false},
        {"one mirror too tall", tall,
         QStringLiteral("The design \"%1\" is 1 × 65537 mirrors; the program takes designs of at "
                        "most 65536 × 65536 mirrors. The exposure does not start.")
             .arg(tall),
         false},
        {"as wide as allowed", write("widest.pbm", pbm(limit, 1)), QString(), false},
        {"missing file", missing,
         QStringLiteral("The design \"%1\" could not be read: ").arg(missing), true},
        {"not a picture", garbage,
         QStringLiteral("The design \"%1\" could not be read: ").arg(garbage), true},
        {"cut short", truncated,
         QStringLiteral("The design \"%1\" could not be read: ").arg(truncated), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const design::LoadedDesign loaded = design::loadDesign(c.path);
        // An empty expected text marks the one design that must be taken: exactly as wide as the
        // limit.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
            EXPECT_EQ(loaded.picture.width(), limit);
            continue;
        }
        // A refused design must come back with a null picture as well as an error.
        EXPECT_TRUE(loaded.picture.isNull());
        // The decoder's reason text varies, so only the prefix, the fixed ending and the presence
        // of some reason between them are checked.
        if (c.prefixOnly) {
            EXPECT_TRUE(loaded.error.startsWith(c.expected)) << loaded.error.toStdString();
            EXPECT_TRUE(loaded.error.endsWith(QStringLiteral(". The exposure does not start.")))
                << loaded.error.toStdString();
            EXPECT_GT(loaded.error.size(),
                      c.expected.size() + QStringLiteral(". The exposure does not start.").size());
        } else {
            EXPECT_EQ(loaded.error, c.expected);
        }
    }
}

// Only tiles with something to expose get a file. The empty flags are in row-major order, and the
// file names count rows and columns from 1 while tileFileName takes indices from 0, as (0, 0)
// gives r1_c1.
TEST(TileFiles, WritesEveryTileWithSomethingToExposeAndNoOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 3 x 2 fields of 16 x 12 with overlap 4: black but for fine lines in the
    // upper-left and lower-right thirds, so that tiles (0, 1) and (1, 0)... are
    // decided by what they own.
    BitPicture source(16 + 2 * 12, 12 + 8);
    // The source is 40 = 16 + 2 * 12 wide and 20 = 12 + 8 high, so with fields of 16 x 12
    // overlapping by 4 the grid must come out 3 x 2.
    const BitPicture lines =
        fixtures::makeDesign(source.width(), source.height(), Pattern::FineLines);
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            // The lines lie only at x < 12, y < 8 and at x >= 30, y >= 12, so each lit area falls
            // inside a single tile, (0, 0) and (1, 2) respectively.
            const bool upperLeft = x < 12 && y < 8;
            const bool lowerRight = x >= 30 && y >= 12;
            source.setPixel(x, y, (upperLeft || lowerRight) && lines.pixel(x, y));
        }
    }
    const design::TileGrid grid =
        design::tileGrid(source.width(), source.height(), 16, 12, 4, design::Seam::Interleaved);
    ASSERT_EQ(grid.columns, 3);
    ASSERT_EQ(grid.rows, 2);
    const design::TileFiles files = design::writeTiles(source, grid, dir.path());
    ASSERT_TRUE(files.ok()) << files.error.toStdString();
    EXPECT_EQ(files.folder, dir.filePath(QStringLiteral("tiles")));
    // Flags for tiles 0 to 5 in row-major order: only the first tile (0, 0) and the last tile (1,
    // 2) have anything white.
    EXPECT_EQ(files.empty, (std::vector<bool>{false, true, true, true, true, false}));
    EXPECT_EQ(files.toExpose, 2);
    EXPECT_EQ(QDir(files.folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("r1_c1.bmp"), QStringLiteral("r2_c3.bmp")}));
    for (const auto &[r, c] : {std::pair{0, 0}, std::pair{1, 2}}) {
        const design::LoadedDesign tile =
            design::loadDesign(QDir(files.folder).filePath(design::tileFileName(r, c)));
        ASSERT_TRUE(tile.ok());
        // Each written tile must equal cutTile for the same row and column, so the files agree
        // with the cutting that the other design tests use.
        EXPECT_TRUE(tile.picture == design::cutTile(source, grid, r, c)) << r << "," << c;
    }
}

// If writeTiles fails anywhere, it must report the tiles folder in its error, set toExpose to 0
// and leave no tile file behind.
TEST(TileFiles, LeavesNothingBehindWhenATileCannotBeWritten)
{
    const BitPicture source = fixtures::makeDesign(40, 20, Pattern::FineLines);
    const design::TileGrid grid = design::tileGrid(40, 20, 16, 12, 4, design::Seam::Straight);
    struct Case
    {
        const char *name;
        std::function<void(const QDir &run)> spoil;
        QString reason; // expected in the text, after the folder
    };
    // With a straight seam on 40 x 20 the grid has 3 columns, so a folder named r1_c3.bmp blocks
    // the third tile after two tiles have already been written, and those two must be removed.
    // Only the prefix of that error is checked.
    const Case cases[] = {
        {"no run folder", [](const QDir &run) { QDir(run).removeRecursively(); },
         QStringLiteral("the folder cannot be made")},
        {"a file where the folder goes",
         [](const QDir &run) {
             QFile file(run.filePath(QStringLiteral("tiles")));
             file.open(QIODevice::WriteOnly);
         },
         QStringLiteral("the folder cannot be made")},
        {"a folder where the third tile goes",
         [](const QDir &run) { run.mkpath(QStringLiteral("tiles/r1_c3.bmp")); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // QDir does not need its folder to exist, so run can be made here and the folder created
        // on the next line.
        const QDir run(dir.filePath(QStringLiteral("run")));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run")));
        c.spoil(run);
        const design::TileFiles files = design::writeTiles(source, grid, run.path());
        ASSERT_FALSE(files.ok());
        const QString prefix = QStringLiteral("The tiles could not be written into \"%1\": ")
                                   .arg(run.filePath("tiles"));
        EXPECT_TRUE(files.error.startsWith(prefix)) << files.error.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(files.error,
                      prefix + c.reason + QStringLiteral(". The exposure does not start."));
        }
        EXPECT_EQ(files.toExpose, 0);
        // No tile is left to be mistaken for a set.
        EXPECT_TRUE(QDir(run.filePath(QStringLiteral("tiles"))).entryList(QDir::Files).isEmpty());
    }
}

// The virtual station's sample design: taken as 1-bit, larger than a field of
// either board, with something to expose in every tile.
TEST(DesignFile, SampleDesignSpansSeveralFieldsOfEitherBoard)
{
    // The sample must be taken as 1-bit, exceed every field size in both sides, and leave no empty
    // tile with an overlap of 16.
    const design::LoadedDesign sample =
        design::loadDesign(QStringLiteral(VELDRA_SOURCE_DIR "/resources/images/design.png"));
    ASSERT_TRUE(sample.ok()) << sample.error.toStdString();
    EXPECT_FALSE(sample.thresholded);
    for (const design::FieldSize &field : design::kFieldSizes) {
        SCOPED_TRACE(std::to_string(field.width) + " x " + std::to_string(field.height));
        EXPECT_GT(sample.picture.width(), field.width);
        EXPECT_GT(sample.picture.height(), field.height);
        const design::TileGrid grid =
            design::tileGrid(sample.picture.width(), sample.picture.height(), field.width,
                             field.height, 16, design::Seam::Interleaved);
        const std::vector<bool> empty = design::emptyTiles(sample.picture, grid);
        EXPECT_EQ(std::count(empty.begin(), empty.end(), true), 0);
    }
}

// Qt's bitmap decoder refuses more than 16384 × 16384 pixels; the board's own
// format is read without it, at any size up to the program's limit.
TEST(DesignFile, ReadsOneBitBitmapsBeyondQtsDecoder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both sides exceed 16384. At 64 bits a word, 16400 pixels take 257 words a row, and the last
    // word holds 16 pixels.
    BitPicture big(16400, 16401);
    std::mt19937_64 random(11);
    for (int y = 0; y < big.height(); ++y) {
        std::uint64_t *row = big.row(y);
        for (int k = 0; k < big.wordsPerRow(); ++k) {
            // Fills whole rows one random word at a time instead of pixel by pixel, so the large
            // picture is built quickly.
            row[k] = random();
        }
        // Clears the bits past the width in each row's last word, as a picture built pixel by
        // pixel would have them, so equality compares only real pixels.
        row[big.wordsPerRow() - 1] &= big.lastWordMask();
    }
    const QString path = dir.filePath(QStringLiteral("big.bmp"));
    QString error;
    ASSERT_TRUE(design::writeBitmap(big, path, &error)) << error.toStdString();
    // Qt's decoder must refuse this file, so a successful loadDesign shows that the program's own
    // reader handled it.
    EXPECT_TRUE(QImage(path).isNull()); // what Qt's decoder makes of it
    const design::LoadedDesign loaded = design::loadDesign(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_TRUE(loaded.picture == big);
}

// With "NS Flip" or "WE Flip" the board gets a mirrored copy of each tile file
// (QImage's mirrored(), as for any mask), and the optics mirror it back: the
// tiles written, copied mirrored, seen through the optics and put back at
// their offsets give the design bit for bit, whatever the flips.
TEST(TileFiles, TilesSurviveTheFlipsMirroredCopies)
{
    // A width of 41 and a height of 29 with an overlap of 3 leave the last column and row of
    // fields only partly inside the design.
    const BitPicture source = fixtures::makeDesign(41, 29, Pattern::Noise, 5);
    const design::TileGrid grid =
        design::tileGrid(source.width(), source.height(), 16, 12, 3, design::Seam::Interleaved);
    const struct
    {
        bool we;
        bool ns;
    } flips[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &flip : flips) {
        SCOPED_TRACE(std::string("WE ") + (flip.we ? "on" : "off") + ", NS " +
                     (flip.ns ? "on" : "off"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const design::TileFiles files = design::writeTiles(source, grid, dir.path());
        ASSERT_TRUE(files.ok());
        BitPicture back(source.width(), source.height());
        for (int r = 0; r < grid.rows; ++r) {
            for (int c = 0; c < grid.columns; ++c) {
                // Empty tiles have no file, so they add nothing to the rebuilt picture.
                if (files.empty[std::size_t(r * grid.columns + c)]) {
                    continue;
                }
                const QString path = QDir(files.folder).filePath(design::tileFileName(r, c));
                const QString copy =
                    QString(path).replace(QStringLiteral(".bmp"), QStringLiteral("_mirrored.bmp"));
                // mirrored(horizontal, vertical) takes WE as the horizontal flip and NS as the
                // vertical one.
                ASSERT_TRUE(QImage(path).mirrored(flip.we, flip.ns).save(copy));
                const design::LoadedDesign shown = design::loadDesign(copy);
                ASSERT_TRUE(shown.ok()) << shown.error.toStdString();
                for (int j = 0; j < grid.fieldHeight; ++j) {
                    for (int i = 0; i < grid.fieldWidth; ++i) {
                        // Where the optics put the mirror (i, j) of the board.
                        const int si = flip.we ? grid.fieldWidth - 1 - i : i;
                        const int sj = flip.ns ? grid.fieldHeight - 1 - j : j;
                        // The field's column origin is c * strideX. With an overlap, neighbouring
                        // fields cover some of the same design pixels.
                        const int x = c * grid.strideX() + si;
                        const int y = r * grid.strideY() + sj;
                        if (!shown.picture.pixel(i, j)) {
                            continue;
                        }
                        // A white mirror must never fall outside the design, including in the
                        // parts of edge fields past the design's border.
                        ASSERT_TRUE(x < source.width() && y < source.height());
                        // Each design pixel may be exposed by only one tile, so overlapping fields
                        // must split the shared pixels between them rather than expose them twice.
                        ASSERT_FALSE(back.pixel(x, y)) << "exposed twice: " << x << "," << y;
                        back.setPixel(x, y, true);
                    }
                }
            }
        }
        // back starts all black, so equality means every white design pixel was exposed exactly
        // once and nothing else was exposed.
        EXPECT_TRUE(back == source);
    }
}

} // namespace
