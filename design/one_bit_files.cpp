/*
 * Reads 1-bit pictures straight into a BitPicture. It first tries the header as an uncompressed
 * 1-bit bitmap, then from the file's start as a binary PBM. The layout gives where the rows start,
 * their stride, their order and which bit value is white. Size limits are checked and the data's
 * presence is confirmed before any allocation. The pixel data is then read in bands of up to 4
 * MiB, and each stored row goes to packRow() at its place in the picture.
 */
#include "design/one_bit_files.h"

#include "design/design_limits.h"
#include "design/design_refusals.h"

#include <QColor>
#include <QFile>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace design {

namespace {

// Rows are read this many bytes at a time.
constexpr qint64 kBandBytes = qint64(4) << 20;

// Little-endian unsigned value of 1 to 4 bytes starting at `at`. The callers read only offsets
// that lie inside the header length they have checked.
std::uint32_t le(const QByteArray &b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | std::uint8_t(b[at + i]);
    }
    return v;
}

struct Layout
{
    qint64 width = 0;
    qint64 height = 0;
    qint64 dataOffset = 0;
    qint64 stride = 0; // bytes per stored row
    bool bottomUp = false;
    RowColours colours = RowColours::OneIsWhite;
};

// Equal palette entries make every mirror one colour whatever its bit. For example, white0 true
// and white1 false give ZeroIsWhite.
RowColours coloursOf(bool white0, bool white1)
{
    if (white0 == white1) {
        return white0 ? RowColours::AllWhite : RowColours::AllBlack;
    }
    return white1 ? RowColours::OneIsWhite : RowColours::ZeroIsWhite;
}

// A 1-bit uncompressed bitmap's layout; false when it is another kind.
bool bitmapLayout(QFile &f, Layout &l)
{
    // This reads the 14-byte file header plus up to 124 bytes of info header. At least the 12-byte
    // core header must be there.
    const QByteArray head = f.read(14 + 124);
    if (head.size() < 14 + 12 || !head.startsWith("BM")) {
        return false;
    }
    const std::uint32_t headerBytes = le(head, 14, 4);
    // The 12-byte core header has 16-bit width and height at 18 and 20, planes at 22 and bits at
    // 24. Larger headers have signed 32-bit width and height at 18 and 22, planes at 26, bits at
    // 28 and compression at 30.
    const bool core = headerBytes == 12;
    if (!core && (headerBytes < 40 || head.size() < 14 + 40)) {
        return false;
    }
    const int planes = int(le(head, core ? 22 : 26, 2));
    const int bits = int(le(head, core ? 24 : 28, 2));
    const std::uint32_t compression = core ? 0 : le(head, 30, 4);
    if (planes != 1 || bits != 1 || compression != 0) {
        return false;
    }
    l.width = core ? qint64(le(head, 18, 2)) : qint64(std::int32_t(le(head, 18, 4)));
    const qint64 height = core ? qint64(le(head, 20, 2)) : qint64(std::int32_t(le(head, 22, 4)));
    // A positive height means rows are stored bottom up, and a negative one top down: −600 gives
    // 600 rows read top down. A core header's unsigned height is never negative.
    l.bottomUp = height > 0;
    l.height = height < 0 ? -height : height;
    l.dataOffset = le(head, 10, 4);
    // Stored rows are padded to 4 bytes: a width of 100 gives (100 + 31) / 32 × 4 = 16 bytes.
    l.stride = (l.width + 31) / 32 * 4;
    // The two palette entries (blue, green, red[, 0]); one that is missing is black.
    const qint64 entryBytes = core ? 3 : 4;
    // The palette follows straight after the info header, whatever that header's size.
    if (!f.seek(14 + qint64(headerBytes))) {
        return false;
    }
    const QByteArray palette = f.read(2 * entryBytes);
    const auto white = [&](int i) {
        if (palette.size() < (i + 1) * entryBytes) {
            return false;
        }
        const int at = int(i * entryBytes);
        // The entries are stored blue, green, red. qGray weights them, and a result of 128 or more
        // counts as white.
        return qGray(std::uint8_t(palette[at + 2]), std::uint8_t(palette[at + 1]),
                     std::uint8_t(palette[at])) >= 128;
    };
    l.colours = coloursOf(white(0), white(1));
    return true;
}

// A binary PBM's layout ("P4", width, height, comments after '#'; 1 is black).
bool pbmLayout(QFile &f, Layout &l)
{
    // The whole header must lie within the first 256 bytes.
    const QByteArray head = f.read(256);
    if (!head.startsWith("P4")) {
        return false;
    }
    int at = 2;
    qint64 values[2] = {-1, -1};
    for (qint64 &v : values) {
        // This skips white space, and skips each '#' comment up to its newline.
        while (at < head.size() && (QChar::isSpace(uchar(head[at])) || head[at] == '#')) {
            if (head[at] == '#') {
                while (at < head.size() && head[at] != '\n') {
                    ++at;
                }
            } else {
                ++at;
            }
        }
        v = 0;
        int digits = 0;
        // With at most 12 digits, a value stays below 10¹², well inside qint64.
        while (at < head.size() && head[at] >= '0' && head[at] <= '9' && digits < 12) {
            v = v * 10 + (head[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
    }
    // The height must be followed by a white space character inside the 256 bytes read.
    if (at >= head.size() || !QChar::isSpace(uchar(head[at]))) {
        return false;
    }
    l.width = values[0];
    l.height = values[1];
    l.dataOffset = at + 1; // one white space ends the header
    // PBM rows are not padded: a width of 100 gives 13 bytes.
    l.stride = (l.width + 7) / 8;
    l.bottomUp = false;
    l.colours = RowColours::ZeroIsWhite;
    return true;
}

} // namespace

OneBitRead readOneBitFile(const QString &file, BitPicture &out)
{
    OneBitRead read;
    QFile f(file);
    // Bands are read whole: no copy through QFile's buffer.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return read; // Qt's reader says why
    }
    Layout l;
    // bitmapLayout() has moved the file position, so the PBM check starts again from byte 0.
    read.mine = bitmapLayout(f, l);
    if (!read.mine) {
        f.seek(0);
        read.mine = pbmLayout(f, l);
    }
    if (!read.mine) {
        // Not one of these formats, and no error: the caller turns to Qt's decoders.
        return read;
    }
    if (l.width <= 0 || l.height <= 0) {
        read.error = unreadableDesignText(file, QStringLiteral("its size is not a picture's"));
        return read;
    }
    // The limits are checked before anything is allocated. The sizes are clamped to INT32_MAX only
    // for the text's int arguments.
    if (l.width > kMaxDesignSideMirrors || l.height > kMaxDesignSideMirrors) {
        read.error = designTooLargeText(file, int(std::min<qint64>(l.width, INT32_MAX)),
                                        int(std::min<qint64>(l.height, INT32_MAX)));
        return read;
    }
    read.width = int(l.width);
    read.height = int(l.height);
    // The whole pixel data must be in the file before the picture is allocated. The product is
    // taken in qint64.
    if (f.size() < l.dataOffset + l.stride * l.height) {
        read.error =
            unreadableDesignText(file, QStringLiteral("the file ends before its last row"));
        return read;
    }
    try {
        out = BitPicture(read.width, read.height);
        // Rows per band are 4 MiB divided by the stride, with at least 1. A stride of 16 gives
        // 262144 rows.
        const int bandRows = int(std::max<qint64>(1, kBandBytes / l.stride));
        std::vector<unsigned char> band(std::size_t(bandRows) * std::size_t(l.stride));
        for (int k0 = 0; k0 < read.height; k0 += bandRows) {
            const int n = std::min(bandRows, read.height - k0);
            const qint64 bytes = qint64(n) * l.stride;
            // Each band is sought explicitly and must be read in full, or the picture is dropped.
            if (!f.seek(l.dataOffset + qint64(k0) * l.stride) ||
                f.read(reinterpret_cast<char *>(band.data()), bytes) != bytes) {
                out = BitPicture();
                read.error = unreadableDesignText(file, f.errorString());
                return read;
            }
            for (int k = 0; k < n; ++k) {
                const int stored = k0 + k;
                // In a bottom-up file, stored row 0 is the picture's last row: with a height of
                // 600 it lands at y = 599.
                const int y = l.bottomUp ? read.height - 1 - stored : stored;
                packRow(band.data() + std::size_t(k) * std::size_t(l.stride), l.colours, out, y);
            }
        }
    } catch (const std::bad_alloc &) {
        out = BitPicture();
        read.error = designOutOfMemoryText(file, read.width, read.height);
    }
    return read;
}

} // namespace design
