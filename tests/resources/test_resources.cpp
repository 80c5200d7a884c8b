/*
 * Checks the bitmaps and icons built into the Qt resource bundle. One parameterised test parses
 * each bitmap's header bytes directly with little-endian reads. Two further tests load the images
 * through QImage and check their pixels: one checks that black.bmp is all black and that each
 * sample mask is partly white, and the other checks that each icon loads.
 */
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Reads four little-endian bytes at offset with no bounds check, so every offset passed must leave
// four bytes inside data; the size assertion below guards this.
quint32 u32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

quint16 u16(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(data.constData() + offset));
}

class Bitmap : public ::testing::TestWithParam<const char *>
{
};

// Every bitmap of the bundle is a board-sized, 1 bit per pixel Windows bitmap
// with a two-entry colour table, black first.
TEST_P(Bitmap, IsA1024x768OneBitBitmapWithBlackThenWhite)
{
    QFile file(QStringLiteral(":/VELDRA/Resources/") + QLatin1String(GetParam()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // 62 bytes is the 14-byte file header, plus the 40-byte info header, plus two 4-byte colour
    // entries, and every offset read below lies inside them.
    ASSERT_GE(data.size(), 62);
    EXPECT_EQ(data.left(2), QByteArray("BM"));
    EXPECT_EQ(u32(data, 2), quint32(data.size()));
    EXPECT_EQ(u32(data, 10), 62u) << "pixel data right behind the header and the two colours";
    EXPECT_EQ(u32(data, 14), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(qint32(u32(data, 18)), 1024);
    EXPECT_EQ(qint32(u32(data, 22)), 768);
    EXPECT_EQ(u16(data, 26), 1u);
    EXPECT_EQ(u16(data, 28), 1u) << "bits per pixel";
    EXPECT_EQ(u32(data, 30), 0u) << "uncompressed";
    const quint32 colours = u32(data, 46);
    // For a 1 bit per pixel bitmap, a colour count of 0 means the default of two entries, so 0 and
    // 2 describe the same table.
    EXPECT_TRUE(colours == 0 || colours == 2);
    // The mask drops each entry's fourth byte, which is reserved and not part of the colour.
    EXPECT_EQ(u32(data, 54) & 0xFFFFFFu, 0x000000u) << "colour 0 is black";
    EXPECT_EQ(u32(data, 58) & 0xFFFFFFu, 0xFFFFFFu) << "colour 1 is white";
    // Each row of 1024 one-bit pixels takes 128 bytes, already a multiple of 4, so no padding is
    // needed: 62 + 768 × 128 = 98366 bytes.
    EXPECT_EQ(data.size(), 62 + 768 * 128);
}

INSTANTIATE_TEST_SUITE_P(Bundle, Bitmap, ::testing::Values("black.bmp", "1.bmp", "2.bmp", "3.bmp"));

TEST(Bundle, BlackIsAllBlackAndTheSamplesHavePatterns)
{
    const QImage black(QStringLiteral(":/VELDRA/Resources/black.bmp"));
    ASSERT_FALSE(black.isNull());
    EXPECT_EQ(black.convertToFormat(QImage::Format_Grayscale8).bits()[0], 0);
    QImage gray = black.convertToFormat(QImage::Format_Grayscale8);
    bool anyWhite = false;
    // The outer loop stops after the first row that holds any non-black pixel.
    for (int y = 0; y < gray.height() && !anyWhite; ++y) {
        for (int x = 0; x < gray.width(); ++x) {
            anyWhite |= gray.pixelColor(x, y) != Qt::black;
        }
    }
    EXPECT_FALSE(anyWhite);

    QImage previous;
    for (const char *name : {"1.bmp", "2.bmp", "3.bmp"}) {
        const QImage mask(QStringLiteral(":/VELDRA/Resources/") + QLatin1String(name));
        ASSERT_FALSE(mask.isNull()) << name;
        const QImage grayMask = mask.convertToFormat(QImage::Format_Grayscale8);
        int white = 0;
        for (int y = 0; y < grayMask.height(); ++y) {
            for (int x = 0; x < grayMask.width(); ++x) {
                white += grayMask.pixelColor(x, y) == Qt::white;
            }
        }
        // Each mask must be between 10% and 90% white (78643 and 707789 pixels). The first mask is
        // compared against a null QImage, and each later one against the mask before it.
        EXPECT_GT(white, 1024 * 768 / 10) << name;
        EXPECT_LT(white, 1024 * 768 * 9 / 10) << name;
        EXPECT_NE(grayMask, previous) << name;
        previous = grayMask;
    }
}

TEST(Bundle, IconsArePictures)
{
    for (const char *name : {"up.png", "down.png", "manual.png", "auto.png"}) {
        const QImage icon(QStringLiteral(":/VELDRA/Resources/") + QLatin1String(name));
        EXPECT_FALSE(icon.isNull()) << name;
    }
}

} // namespace
