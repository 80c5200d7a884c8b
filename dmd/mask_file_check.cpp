/*
 * Decides whether the board can take a mask file by reading only the first 30 bytes of the file.
 * readBitmapHeader checks the "BM" signature and the header-size word, then takes width, height
 * and bit depth from either the 12-byte core layout or one of the listed info layouts. problem
 * turns that header into text: a fixed message for an unreadable or non-bitmap file, or else a
 * list of reasons joined with "; ". The list compares the size against frameSizes for the board
 * kind and the depth against 1 bit. boxText puts the collected problems under one heading.
 */
#include "dmd/mask_file_check.h"

#include "dmd/wlp_adapter_internal.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

namespace maskcheck {

namespace {

// Header sizes of the bitmap formats: the OS/2 core header keeps 16-bit sizes,
// the info header and its later versions 32-bit ones.
constexpr int kFileHeaderBytes = 14;
constexpr quint32 kCoreHeaderBytes = 12;
constexpr quint32 kInfoHeaderBytes[] = {40, 52, 56, 64, 108, 124};

// Little-endian reads: byte 0 is the low byte, so the bytes 0x00 0x04 give 1024.
quint32 le16(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8;
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 \u00d7 %2").arg(size.width()).arg(size.height());
}

} // namespace

BitmapHeader readBitmapHeader(const QString &path)
{
    BitmapHeader h;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return h;
    }
    // 14 file-header bytes plus 16 DIB bytes is enough for the info layout, whose bit count ends
    // at byte 30. A shorter file simply yields fewer bytes, which the size checks below catch.
    const QByteArray bytes = file.read(kFileHeaderBytes + 16);
    const auto *b = reinterpret_cast<const uchar *>(bytes.constData());
    // Anything short of a whole header is no bitmap the board can take.
    h.state = BitmapHeader::NotBitmap;
    // At least 18 bytes are needed so that the 4-byte header-size word at offset 14 exists.
    if (bytes.size() < kFileHeaderBytes + 4 || b[0] != 'B' || b[1] != 'M') {
        return h;
    }
    const quint32 headerBytes = le32(b + kFileHeaderBytes);
    const uchar *dib = b + kFileHeaderBytes;
    if (headerBytes == kCoreHeaderBytes) {
        // The core layout needs 14 + 12 = 26 bytes, because its bit count occupies bytes 24 and
        // 25.
        if (bytes.size() < kFileHeaderBytes + int(kCoreHeaderBytes)) {
            return h;
        }
        h.width = int(le16(dib + 4));
        h.height = int(le16(dib + 6));
        h.bitsPerPixel = int(le16(dib + 10));
        h.state = BitmapHeader::Read;
        return h;
    }
    bool known = false;
    // Any header size outside the table, for example 20, leaves the state at NotBitmap.
    for (quint32 size : kInfoHeaderBytes) {
        known = known || size == headerBytes;
    }
    if (!known) {
        return h;
    }
    // The bit count of an info header sits at bytes 28 and 29, so 30 bytes must have been read.
    if (bytes.size() < kFileHeaderBytes + 16) {
        return h;
    }
    // The width and height are reinterpreted as signed 32-bit values and widened to 64 bits.
    // Negating the height then cannot overflow: -2147483648 becomes 2147483648, which the clamp
    // reduces to INT_MAX.
    const qint64 width = qint32(le32(dib + 4));
    const qint64 height = qint32(le32(dib + 8)); // negative: stored top-down
    h.width = int(qBound<qint64>(INT_MIN, width, INT_MAX));
    h.height = int(qBound<qint64>(INT_MIN, height < 0 ? -height : height, INT_MAX));
    h.bitsPerPixel = int(le16(dib + 14));
    h.state = BitmapHeader::Read;
    return h;
}

// Kind 1 gets only the type 1 frame size, kinds 2 and 3 only the type 2 size, and any other kind
// accepts either size.
QVector<QSize> frameSizes(int boardKind)
{
    using namespace wlp_adapter_detail;
    const QSize type1{int(kWidthType1), int(kHeightType1)};
    const QSize type2{int(kWidthType2), int(kHeightType2)};
    switch (boardKind) {
    case 1:
        return {type1};
    case 2:
    case 3:
        return {type2};
    default:
        return {type1, type2};
    }
}

QString problem(const QString &path, int boardKind)
{
    const QString name = QFileInfo(path).fileName();
    const BitmapHeader h = readBitmapHeader(path);
    switch (h.state) {
    case BitmapHeader::Unreadable:
        return QStringLiteral("%1 cannot be read").arg(name);
    case BitmapHeader::NotBitmap:
        return QStringLiteral("%1 is not a Windows bitmap").arg(name);
    case BitmapHeader::Read:
        break;
    }
    QStringList why;
    const QSize size(h.width, h.height);
    const QVector<QSize> sizes = frameSizes(boardKind);
    // Size matching is exact, so a file of 1024 × 767 is rejected on a kind 2 board.
    if (!sizes.contains(size)) {
        QStringList shown;
        for (const QSize &s : sizes) {
            shown << sizeText(s);
        }
        why << QStringLiteral("%1 is %2; the board shows %3")
                   .arg(name, sizeText(size), shown.join(QStringLiteral(" or ")));
    }
    if (h.bitsPerPixel != 1) {
        why << QStringLiteral("%1 is not 1-bit: it has %2 bits per pixel")
                   .arg(name)
                   .arg(h.bitsPerPixel);
    }
    // The result is empty only when both the size check and the depth check passed.
    return why.join(QStringLiteral("; "));
}

QString boxText(const QString &heading, const QStringList &problems)
{
    return heading + QStringLiteral("\n\n") + problems.join(QLatin1Char('\n'));
}

} // namespace maskcheck
