#include "ui/run_map.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Layout at full size, in pixels.
constexpr int Margin = 16;
constexpr int HeaderHeight = 52; // title and subtitle
constexpr int ColumnLabels = 20; // column numbers above the grid
constexpr int RowLabels = 36;    // row numbers left of it
constexpr int CellWidth = 120;
constexpr int CellHeight = 116;
constexpr int BlockWidth = 108; // the thumbnails and their times, centred on the spot
constexpr int BlockHeight = 88;
constexpr int MinWidth = 640; // room for the header of a narrow grid

struct Layout
{
    int rows = 1, columns = 1;
    double scale = 1; // of the grid; the header keeps its size
    QSize image;
    bool columnsLeftward = false; // column 1 at the right (X falls as columns rise)
    bool rowsUpward = false;      // row 1 at the bottom (Y rises with the rows)
};

Layout layoutOf(const RunMap &map)
{
    Layout l;
    l.rows = std::max(1, map.rows);
    l.columns = std::max(1, map.columns);
    // Beyond 20 spots a side, the grid shrinks to the size of 20.
    const int full = runmap::FullSizeSpots;
    if (l.columns > full) {
        l.scale = double(RowLabels + full * CellWidth) / (RowLabels + l.columns * CellWidth);
    }
    if (l.rows > full) {
        l.scale = std::min(l.scale, double(ColumnLabels + full * CellHeight) /
                                        (ColumnLabels + l.rows * CellHeight));
    }
    // A spot at X = -(c - 1) * x: with a positive step, later columns lie further
    // towards -X, to the left. A step of 0 keeps the counting order.
    l.columnsLeftward = map.stepXmm > 0;
    l.rowsUpward = map.stepYmm < 0;
    const int gridWidth = RowLabels + l.columns * CellWidth;
    const int gridHeight = ColumnLabels + l.rows * CellHeight;
    l.image = QSize(std::max(MinWidth, int(std::ceil(gridWidth * l.scale)) + 2 * Margin),
                    HeaderHeight + int(std::ceil(gridHeight * l.scale)) + 2 * Margin);
    return l;
}

// Top left of the spot's cell in full-size grid coordinates.
QPoint cellOf(const Layout &l, int row, int column)
{
    const int pc = l.columnsLeftward ? l.columns - column : column - 1;
    const int pr = l.rowsUpward ? l.rows - row : row - 1;
    return QPoint(RowLabels + pc * CellWidth, ColumnLabels + pr * CellHeight);
}

// Where the grid's full-size coordinates start in the picture.
QPointF gridOffset()
{
    return QPointF(Margin, Margin + HeaderHeight);
}

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QString timeText(int ms)
{
    return ms >= 10000 && ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000)
                                         : QStringLiteral("%1 ms").arg(ms);
}

// Thumbnails are scaled once per mask and size, however many spots show them.
class Thumbnails
{
public:
    explicit Thumbnails(const QVector<QImage> &masks) : masks(masks) {}

    QImage get(int mask, const QSize &box)
    {
        if (mask < 0 || mask >= masks.size() || masks[mask].isNull()) {
            return QImage();
        }
        const quint64 key = (quint64(mask) << 32) | quint64(box.width() << 16 | box.height());
        auto it = cache.find(key);
        if (it == cache.end()) {
            const QImage source = masks[mask].convertToFormat(QImage::Format_RGB32);
            it = cache.insert(key,
                              source.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        return *it;
    }

private:
    const QVector<QImage> &masks;
    QHash<quint64, QImage> cache;
};

void drawSpot(QPainter &p, const QRect &cell, const QVector<RunMap::Exposure> &here, bool walked,
              bool fault, const QString &faultLabel, Thumbnails &thumbnails)
{
    const QRect spot = cell.adjusted(3, 3, -3, -3);
    const bool reached = !here.isEmpty() || walked;
    QColor fill = QColor::fromRgb(reached ? runmap::Reached : runmap::NotReached);
    if (fault && here.isEmpty()) {
        fill = QColor::fromRgb(runmap::Fault);
    }
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(fill);
    p.drawRect(spot);

    if (!here.isEmpty()) {
        // Tiles of a square-ish arrangement, each a thumbnail over its time.
        const int n = here.size();
        const int across = int(std::ceil(std::sqrt(double(n))));
        const int down = (n + across - 1) / across;
        const QRect block(cell.center() - QPoint(BlockWidth / 2, BlockHeight / 2),
                          QSize(BlockWidth, BlockHeight));
        const int tileW = BlockWidth / across;
        const int tileH = BlockHeight / down;
        const int label = n == 1 ? 13 : std::max(7, std::min(11, tileH / 3));
        p.setFont(pixelFont(label - 2));
        for (int i = 0; i < n; ++i) {
            const QRect tile(block.left() + (i % across) * tileW,
                             block.top() + (i / across) * tileH, tileW, tileH);
            const QRect picture = tile.adjusted(1, 1, -1, -label);
            const QImage thumb = thumbnails.get(here[i].mask, picture.size());
            if (!thumb.isNull()) {
                const QPoint at(picture.center().x() - thumb.width() / 2 + 1,
                                picture.center().y() - thumb.height() / 2 + 1);
                p.drawImage(at, thumb);
            }
            p.setPen(Qt::black);
            p.drawText(QRect(tile.left(), tile.bottom() - label + 1, tile.width(), label),
                       Qt::AlignCenter, timeText(here[i].timeMs));
        }
    }
    if (fault) {
        p.setPen(QPen(QColor::fromRgb(runmap::Fault), 4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(spot.adjusted(2, 2, -2, -2));
        p.setFont(pixelFont(11, true));
        p.setPen(here.isEmpty() ? Qt::white : QColor::fromRgb(runmap::Fault));
        p.drawText(QRect(spot.left() + 4, spot.top() + 4, spot.width() - 8, 14), Qt::AlignCenter,
                   faultLabel);
    }
}

} // namespace

QPoint runMapSpotCentre(const RunMap &map, int row, int column)
{
    const Layout l = layoutOf(map);
    const QPoint cell = cellOf(l, row, column);
    const QPointF centre(cell.x() + CellWidth / 2.0, cell.y() + CellHeight / 2.0);
    const QPointF at = gridOffset() + centre * l.scale;
    return QPoint(int(at.x()), int(at.y()));
}

QImage drawRunMap(const RunMap &map)
{
    const Layout l = layoutOf(map);
    QImage image(l.image, QImage::Format_RGB32);
    image.fill(runmap::Background);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Header, always at full size.
    p.setPen(Qt::black);
    p.setFont(pixelFont(16, true));
    p.drawText(QRect(Margin, Margin, l.image.width() - 2 * Margin, 22), Qt::AlignLeft, map.title);
    p.setFont(pixelFont(12));
    p.drawText(QRect(Margin, Margin + 24, l.image.width() - 2 * Margin, 18), Qt::AlignLeft,
               map.subtitle);
    p.drawText(QRect(Margin, Margin + 24, l.image.width() - 2 * Margin, 18), Qt::AlignRight,
               QStringLiteral("as on the stage: +X \u2192, +Y \u2191"));

    p.translate(gridOffset());
    p.scale(l.scale, l.scale);

    // Row and column numbers, and the stage's axes.
    p.setFont(pixelFont(12, true));
    p.setPen(QColor(60, 60, 60));
    for (int c = 1; c <= l.columns; ++c) {
        const QPoint cell = cellOf(l, 1, c);
        p.drawText(QRect(cell.x(), 0, CellWidth, ColumnLabels), Qt::AlignCenter,
                   QStringLiteral("col %1").arg(c));
    }
    for (int r = 1; r <= l.rows; ++r) {
        const QPoint cell = cellOf(l, r, 1);
        p.drawText(QRect(0, cell.y(), RowLabels - 4, CellHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("%1").arg(r));
    }

    // Which spot got what.
    QHash<quint64, QVector<RunMap::Exposure>> bySpot;
    for (const RunMap::Exposure &e : map.exposures) {
        bySpot[(quint64(quint32(e.row)) << 32) | quint32(e.column)] << e;
    }
    Thumbnails thumbnails(map.masks);
    for (int r = 1; r <= l.rows; ++r) {
        for (int c = 1; c <= l.columns; ++c) {
            const QVector<RunMap::Exposure> here =
                bySpot.value((quint64(quint32(r)) << 32) | quint32(c));
            const bool walked = map.walked.contains(QPoint(c, r));
            const bool fault = map.fault && map.faultRow == r && map.faultColumn == c;
            drawSpot(p, QRect(cellOf(l, r, c), QSize(CellWidth, CellHeight)), here, walked, fault,
                     map.faultLabel, thumbnails);
        }
    }
    p.end();
    return image;
}
