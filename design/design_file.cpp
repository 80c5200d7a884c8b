/*
 * Turns a picture file into a packed BitPicture, plus each pixel's 8-bit gray for gray and colour
 * pictures. readOneBitFile gets the first chance: a file it claims keeps its result, error
 * included. Any other file goes through QImageReader, and its header size is checked against the
 * side limit. A large gray or colour picture is read in bands through clip rects; anything else is
 * read whole. packBand then thresholds each band into the picture and the gray buffer. Any
 * failure, running out of memory included, leaves an empty picture and the box's text in error.
 */
#include "design/design_file.h"

#include "design/design_limits.h"
#include "design/design_refusals.h"
#include "design/one_bit_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtDebug>

#include <algorithm>
#include <new>

namespace design {

namespace {

// Gray and colour pictures are converted this many bytes at a time, so that a
// large one never has a 32-bit copy of itself beside it.
constexpr qint64 kBandBytes = qint64(32) << 20;

// The threshold uses Qt's weighted gray of the colour: 128 and above exposes.
bool exposes(QRgb colour)
{
    return qGray(colour) >= 128;
}

// Rows [y0, y0 + band.height()) of the design from a decoded band of any format.
void packBand(const QImage &band, int y0, BitPicture &out, std::vector<std::uint8_t> &gray)
{
    if (band.format() == QImage::Format_Mono) {
        const QVector<QRgb> table = band.colorTable();
        // Bit 0 stands for palette entry 0 and bit 1 for entry 1. A missing entry reads as black
        // for 0 and white for 1. Two entries on the same side of the threshold make every row
        // uniform.
        const bool white0 = table.size() > 0 ? exposes(table[0]) : false;
        const bool white1 = table.size() > 1 ? exposes(table[1]) : true;
        const RowColours colours =
            white0 == white1 ? (white0 ? RowColours::AllWhite : RowColours::AllBlack)
                             : (white1 ? RowColours::OneIsWhite : RowColours::ZeroIsWhite);
        for (int j = 0; j < band.height(); ++j) {
            packRow(band.constScanLine(j), colours, out, y0 + j);
        }
        return;
    }
    if (band.format() == QImage::Format_MonoLSB) {
        // The bit order is reversed into Format_Mono, and the Mono branch runs on the result. The
        // gray buffer is left untouched, as it is for any 1-bit picture.
        packBand(band.convertToFormat(QImage::Format_Mono), y0, out, gray);
        return;
    }
    if (band.format() == QImage::Format_Grayscale8) {
        for (int j = 0; j < band.height(); ++j) {
            const uchar *line = band.constScanLine(j);
            // Bands span the full width, so the row stride of the design-sized gray buffer is the
            // band's width.
            std::uint8_t *grayRow = gray.data() + std::size_t(y0 + j) * std::size_t(band.width());
            for (int x = 0; x < band.width(); ++x) {
                out.setPixel(x, y0 + j, line[x] >= 128);
                grayRow[x] = line[x];
            }
        }
        return;
    }
    // A few rows at a time as 32-bit colour, each pixel thresholded.
    const int rowsAtOnce = std::max(1, int(kBandBytes / 8 / 4 / std::max(band.width(), 1)));
    for (int j0 = 0; j0 < band.height(); j0 += rowsAtOnce) {
        const int n = std::min(rowsAtOnce, band.height() - j0);
        const QImage part = band.copy(0, j0, band.width(), n).convertToFormat(QImage::Format_RGB32);
        for (int j = 0; j < n; ++j) {
            const QRgb *line = reinterpret_cast<const QRgb *>(part.constScanLine(j));
            std::uint8_t *grayRow =
                gray.data() + std::size_t(y0 + j0 + j) * std::size_t(part.width());
            for (int x = 0; x < part.width(); ++x) {
                out.setPixel(x, y0 + j0 + j, exposes(line[x]));
                grayRow[x] = std::uint8_t(qGray(line[x]));
            }
        }
    }
}

bool isOneBit(QImage::Format format)
{
    return format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
}

} // namespace

LoadedDesign loadDesign(const QString &file)
{
    LoadedDesign design;
    design.file = file;
    // The 1-bit bitmap and PBM formats are read straight into the packed form.
    const OneBitRead direct = readOneBitFile(file, design.picture);
    if (direct.mine) {
        design.error = direct.error;
        return design;
    }
    QImageReader reader(file);
    reader.setAutoTransform(false); // the pixels as stored: a turned design would land turned
    // A file no plugin reads is refused here, before any memory is taken.
    if (!reader.canRead()) {
        design.error = unreadableDesignText(file, reader.errorString());
        return design;
    }
    const QSize size = reader.size();
    const auto tooLarge = [](const QSize &s) {
        return s.width() > kMaxDesignSideMirrors || s.height() > kMaxDesignSideMirrors;
    };
    // The size may be unknown before decoding; in that case the limit is checked again after the
    // read.
    if (size.isValid() && tooLarge(size)) {
        design.error = designTooLargeText(file, size.width(), size.height());
        return design;
    }
    const bool oneBit = isOneBit(reader.imageFormat());
    // Gray and colour are read in bands where the format can, so that no 32-bit
    // copy of a large design is ever whole in memory.
    const bool bands = !oneBit && size.isValid() &&
                       reader.supportsOption(QImageIOHandler::ClipRect) &&
                       qint64(size.width()) * size.height() * 4 > kBandBytes;
    try {
        if (bands) {
            design.picture = BitPicture(size.width(), size.height());
            design.gray.assign(std::size_t(size.width()) * std::size_t(size.height()), 0);
            // A width of 4000 gives 2097 rows per band, about kBandBytes as 32-bit.
            const int bandRows = std::max(1, int(kBandBytes / 4 / size.width()));
            for (int y = 0; y < size.height(); y += bandRows) {
                // Each band opens the file afresh with its own clip rect.
                QImageReader part(file);
                part.setAutoTransform(false);
                part.setClipRect(QRect(0, y, size.width(), std::min(bandRows, size.height() - y)));
                const QImage band = part.read();
                // A band that fails to decode discards everything already packed, so no half
                // picture is returned.
                if (band.isNull()) {
                    design.picture = BitPicture();
                    design.gray = {};
                    design.error = unreadableDesignText(file, part.errorString());
                    return design;
                }
                packBand(band, y, design.picture, design.gray);
            }
            // Only gray and colour pictures are banded, so they are always thresholded.
            design.thresholded = true;
        } else {
            const QImage image = reader.read();
            if (image.isNull()) {
                design.error = unreadableDesignText(file, reader.errorString());
                return design;
            }
            if (tooLarge(image.size())) {
                design.error = designTooLargeText(file, image.width(), image.height());
                return design;
            }
            // A failed allocation here or in gray.assign is caught below and turned into the
            // out-of-memory text.
            design.picture = BitPicture(image.width(), image.height());
            if (!isOneBit(image.format())) {
                design.gray.assign(std::size_t(image.width()) * std::size_t(image.height()), 0);
            }
            packBand(image, 0, design.picture, design.gray);
            // Reading a 1-bit picture through its palette is not a threshold, and it leaves gray
            // empty.
            design.thresholded = !isOneBit(image.format());
        }
    } catch (const std::bad_alloc &) {
        design.picture = BitPicture();
        design.gray = {};
        design.error = designOutOfMemoryText(file, size.width(), size.height());
        return design;
    }
    if (design.thresholded) {
        qInfo().noquote() << QStringLiteral("Design \"%1\" is gray or colour: thresholded at half "
                                            "brightness, white exposes.")
                                 .arg(file);
    }
    return design;
}

QByteArray fileSha256Hex(const QString &file)
{
    QFile f(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be opened or read gives an empty result rather than a partial hash.
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) {
        return {};
    }
    return hash.result().toHex();
}

} // namespace design
