// The check of a mask file against the board, made when the operator adds it:
// small bitmaps of the right and wrong size and depth in a temporary folder,
// against each kind of board and against none.
#include "dmd/mask_file_check.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A bitmap written by Qt: Format_Mono saves 1 bit per pixel, Indexed8 with a
// full grey table 8 bits, RGB32 24 bits.
void saveImage(const QString &path, int width, int height, QImage::Format format)
{
    // The constructor leaves the pixels unset and the later fill(0) defines them; the colour table
    // is set first so the saved palette and bit depth follow the format, as the comment above
    // gives them.
    QImage image(width, height, format);
    if (format == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    } else if (format == QImage::Format_Indexed8) {
        QVector<QRgb> greys;
        for (int g = 0; g < 256; ++g) {
            greys << qRgb(g, g, g);
        }
        image.setColorTable(greys);
    }
    // Fill with index or value 0, which is black in both colour tables, so the saved file comes
    // out the same on every run.
    image.fill(0);
    // ASSERT_TRUE leaves only this helper: a failed save is recorded, and the case then goes on to
    // check whatever file is at the path.
    ASSERT_TRUE(image.save(path, "BMP")) << path.toStdString();
}

// Writes `value` little-endian into `size` bytes from `at`, low byte first; for example 1080
// (0x438) with size 2 gives 0x38 then 0x04, and bits above the last byte are dropped.
void putLe(QByteArray &bytes, int at, quint32 value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    }
}

// A bitmap's headers with no pixels behind them, as a header-only reader sees
// any file: `headerBytes` 12 is the core header with 16-bit sizes.
void saveHeader(const QString &path, quint32 headerBytes, qint32 width, qint32 height, int bits)
{
    // The 14-byte file header, then the info header whose length `headerBytes` gives. All fields
    // not set below stay zero, so there are no palette, offsets or pixels.
    QByteArray bytes(14 + int(headerBytes), '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe(bytes, 14, headerBytes, 4);
    // The core header keeps width, height, planes and bit count as 16-bit fields at 18, 20, 22 and
    // 24. Every other size puts 32-bit width and height at 18 and 22, and 16-bit planes and bits
    // at 26 and 28. A negative height cast to quint32 keeps its two's-complement bits, so the
    // 4-byte field reads back as the same signed value.
    if (headerBytes == 12) {
        putLe(bytes, 18, quint32(width), 2);
        putLe(bytes, 20, quint32(height), 2);
        putLe(bytes, 22, 1, 2);
        putLe(bytes, 24, quint32(bits), 2);
    } else {
        putLe(bytes, 18, quint32(width), 4);
        putLe(bytes, 22, quint32(height), 4);
        putLe(bytes, 26, 1, 2);
        putLe(bytes, 28, quint32(bits), 2);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void saveBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One file to check: `make` writes it at the given path, or writes nothing, and the check then
// finds no file.
struct FileCase
{
    const char *name;
    std::function<void(const QString &path)> make;
    // What the check says against no board, a ".95" (type 1), a ".7" (type 2)
    // and a ".55" (type 3) board; "" when the board takes the file.
    const char *problems[4];
};

// The large-size message, expected from ".7" and ".55" boards, which show 1024 × 768.
const char *const kBoard2 = "sample.bmp is 1920 \u00d7 1080; the board shows 1024 \u00d7 768";
// The small-size message, expected from a ".95" board, which shows 1920 × 1080.
const char *const kBoard1 = "sample.bmp is 1024 \u00d7 768; the board shows 1920 \u00d7 1080";

TEST(MaskFileCheck, SizeAndDepthAgainstEachBoard)
{
    // With no board either size passes, and the message names both. A size problem comes before a
    // depth problem, joined by "; ". A file that is not a bitmap, or is not there, gets the same
    // message from every board, with no size or depth.
    const FileCase cases[] = {
        {"1-bit, small board's size",
         [](const QString &p) { saveImage(p, 1024, 768, QImage::Format_Mono); },
         {"", kBoard1, "", ""}},
        {"1-bit, large board's size",
         [](const QString &p) { saveImage(p, 1920, 1080, QImage::Format_Mono); },
         {"", "", kBoard2, kBoard2}},
        {"1-bit, no board's size",
         [](const QString &p) { saveImage(p, 800, 600, QImage::Format_Mono); },
         {"sample.bmp is 800 \u00d7 600; the board shows 1920 \u00d7 1080 or 1024 \u00d7 768",
          "sample.bmp is 800 \u00d7 600; the board shows 1920 \u00d7 1080",
          "sample.bmp is 800 \u00d7 600; the board shows 1024 \u00d7 768",
          "sample.bmp is 800 \u00d7 600; the board shows 1024 \u00d7 768"}},
        {"width and height swapped",
         [](const QString &p) { saveImage(p, 768, 1024, QImage::Format_Mono); },
         {"sample.bmp is 768 \u00d7 1024; the board shows 1920 \u00d7 1080 or 1024 \u00d7 768",
          "sample.bmp is 768 \u00d7 1024; the board shows 1920 \u00d7 1080",
          "sample.bmp is 768 \u00d7 1024; the board shows 1024 \u00d7 768",
          "sample.bmp is 768 \u00d7 1024; the board shows 1024 \u00d7 768"}},
        {"8 bits per pixel",
         [](const QString &p) { saveImage(p, 1024, 768, QImage::Format_Indexed8); },
         {"sample.bmp is not 1-bit: it has 8 bits per pixel",
          "sample.bmp is 1024 \u00d7 768; the board shows 1920 \u00d7 1080; sample.bmp is not "
          "1-bit: it has 8 bits per pixel",
          "sample.bmp is not 1-bit: it has 8 bits per pixel",
          "sample.bmp is not 1-bit: it has 8 bits per pixel"}},
        {"24 bits per pixel, wrong size as well",
         [](const QString &p) { saveImage(p, 640, 480, QImage::Format_RGB32); },
         {"sample.bmp is 640 \u00d7 480; the board shows 1920 \u00d7 1080 or 1024 \u00d7 768; "
          "sample.bmp is not 1-bit: it has 24 bits per pixel",
          "sample.bmp is 640 \u00d7 480; the board shows 1920 \u00d7 1080; sample.bmp is not "
          "1-bit: it has 24 bits per pixel",
          "sample.bmp is 640 \u00d7 480; the board shows 1024 \u00d7 768; sample.bmp is not "
          "1-bit: it has 24 bits per pixel",
          "sample.bmp is 640 \u00d7 480; the board shows 1024 \u00d7 768; sample.bmp is not "
          "1-bit: it has 24 bits per pixel"}},
        {"stored top-down (negative height)",
         [](const QString &p) { saveHeader(p, 40, 1024, -768, 1); },
         {"", kBoard1, "", ""}},
        {"core header, 16-bit sizes",
         [](const QString &p) { saveHeader(p, 12, 1920, 1080, 1); },
         {"", "", kBoard2, kBoard2}},
        {"version 5 header",
         [](const QString &p) { saveHeader(p, 124, 1024, 768, 1); },
         {"", kBoard1, "", ""}},
        {"a PNG named .bmp",
         [](const QString &p) {
             QImage image(1024, 768, QImage::Format_Mono);
             image.fill(0);
             ASSERT_TRUE(image.save(p, "PNG"));
         },
         {"sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap",
          "sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap"}},
        {"header of no known size",
         [](const QString &p) { saveHeader(p, 41, 1024, 768, 1); },
         {"sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap",
          "sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap"}},
        {"cut inside the header",
         [](const QString &p) { saveBytes(p, QByteArray("BM\x10\0\0\0\0\0\0\0\0\0\0\0\x28\0", 16)); },
         {"sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap",
          "sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap"}},
        {"empty file", [](const QString &p) { saveBytes(p, QByteArray()); },
         {"sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap",
          "sample.bmp is not a Windows bitmap", "sample.bmp is not a Windows bitmap"}},
        {"removed since it was chosen", [](const QString &) {},
         {"sample.bmp cannot be read", "sample.bmp cannot be read", "sample.bmp cannot be read",
          "sample.bmp cannot be read"}},
    };
    // Each case gets its own temporary folder, so the file-less case really finds no sample.bmp,
    // and each folder is removed at the end of its pass.
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Every expected message starts with this file name, so it must stay "sample.bmp".
        const QString path = dir.filePath(QStringLiteral("sample.bmp"));
        c.make(path);
        // Kind 0 stands for no board and indexes the first column of `problems`.
        for (int kind = 0; kind <= 3; ++kind) {
            EXPECT_EQ(maskcheck::problem(path, kind).toStdString(), std::string(c.problems[kind]))
                << "board kind " << kind;
        }
    }
}

TEST(MaskFileCheck, HeaderGivesSizeAndDepthWithoutThePixels)
{
    // Not checked with isValid(); if the folder is not made, the read fails the expectations
    // below.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.bmp"));
    // A header that promises 1024 x 768 pixels the file does not hold.
    saveHeader(path, 40, 1024, -768, 4);
    // Only the header is read, so a file of 54 bytes still yields 1024 × 768. The stored -768
    // comes back as 768, and the 4-bit depth is reported as stored, not refused.
    const maskcheck::BitmapHeader h = maskcheck::readBitmapHeader(path);
    EXPECT_EQ(h.state, maskcheck::BitmapHeader::Read);
    EXPECT_EQ(h.width, 1024);
    EXPECT_EQ(h.height, 768);
    EXPECT_EQ(h.bitsPerPixel, 4);
}

TEST(MaskFileCheck, OneBoxNamesEveryFileLeftOut)
{
    // The title, one blank line, then one problem per line, with no newline after the last.
    EXPECT_EQ(maskcheck::boxText(QStringLiteral("These files were not added:"),
                                 {QStringLiteral("a.bmp is not a Windows bitmap"),
                                  QStringLiteral("b.bmp cannot be read")}),
              QStringLiteral("These files were not added:\n\na.bmp is not a Windows bitmap\n"
                             "b.bmp cannot be read"));
}

} // namespace
