/*
 * Turns a BitPicture into a 1-bit uncompressed bitmap in memory and writes it to a file.
 * bitmapBytes fills a fixed block of file header, info header and two-colour palette, then copies
 * each picture row into a 4-byte-padded file row, the last row first. writeBitmap writes those
 * bytes and hands back the file's error text on any failure.
 */
#include "design/tile_bitmap.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace design {

namespace {

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kPaletteBytes = 2 * 4;
// Pixels start at byte 14 + 40 + 8 = 62.
constexpr int kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;

// Little-endian, as the bitmap header's fields are; only the low 16 bits of v are written.
void put16(char *p, std::uint32_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

void put32(char *p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

int rowBytes(const BitPicture &picture)
{
    // Rounds the row up to whole 32-bit words: a width of 33 gives 64 bits, so 8 bytes.
    return (picture.width() + 31) / 32 * 4;
}

} // namespace

QByteArray bitmapBytes(const BitPicture &picture)
{
    const int stride = rowBytes(picture);
    const std::uint64_t imageBytes = std::uint64_t(stride) * std::uint64_t(picture.height());
    char p[kPixelOffset] = {};
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, std::uint32_t(kPixelOffset + imageBytes));
    put32(p + 10, kPixelOffset);
    char *info = p + kFileHeaderBytes;
    put32(info, kInfoHeaderBytes);
    put32(info + 4, std::uint32_t(picture.width()));
    put32(info + 8, std::uint32_t(picture.height())); // positive: bottom-up
    put16(info + 12, 1);                              // planes
    put16(info + 14, 1);                              // bits per pixel
    put32(info + 16, 0);                              // no compression
    put32(info + 20, std::uint32_t(imageBytes));
    put32(info + 32, 2); // colours used
    char *palette = info + kInfoHeaderBytes;
    // Palette index 0 stays all zero, which is black.
    std::memset(palette + 4, 0xFF, 3); // index 1 white (blue, green, red, 0)

    QByteArray out(int(kPixelOffset + imageBytes), '\0');
    std::memcpy(out.data(), p, kPixelOffset);
    char *pixels = out.data() + kPixelOffset;
    for (int y = 0; y < picture.height(); ++y) {
        // Bottom-up: picture row 0 goes to the file's last row.
        char *dst = pixels + std::size_t(picture.height() - 1 - y) * std::size_t(stride);
        const std::uint64_t *src = picture.row(y);
        int i = 0;
        // Whole 64-bit words go out most significant byte first.
        for (; i + 8 <= stride; i += 8) {
            qToBigEndian<quint64>(quint64(src[i / 8]), dst + i);
        }
        // A stride that is not a multiple of 8, such as 12, takes its last bytes from the next
        // word, most significant byte first.
        for (; i < stride; ++i) {
            dst[i] = char((src[i / 8] >> (56 - 8 * (i % 8))) & 0xFF);
        }
    }
    return out;
}

bool writeBitmap(const BitPicture &picture, const QString &path, QString *error)
{
    const QByteArray bytes = bitmapBytes(picture);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    file.close();
    // Closing can still fail to write, so the error is checked after it.
    if (file.error() != QFileDevice::NoError) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

} // namespace design
