#include "design/tile_files.h"

#include "design/design_refusals.h"
#include "design/tile_bitmap.h"

#include <QDir>

namespace design {

QString tileFileName(int row, int column)
{
    return QStringLiteral("r%1_c%2.bmp").arg(row + 1).arg(column + 1);
}

TileFiles writeTiles(const BitPicture &design, const TileGrid &grid, const QString &runFolder)
{
    TileFiles files;
    QDir run(runFolder);
    files.folder = run.filePath(QStringLiteral("tiles"));
    if (!run.exists() || !run.mkpath(QStringLiteral("tiles"))) {
        files.error =
            tilesNotWrittenText(files.folder, QStringLiteral("the folder cannot be made"));
        return files;
    }
    const QDir tiles(files.folder);
    files.empty.reserve(std::size_t(grid.tileCount()));
    std::vector<BitPicture> row;
    for (int r = 0; r < grid.rows; ++r) {
        cutTileRow(design, grid, r, row);
        for (int c = 0; c < grid.columns; ++c) {
            const BitPicture &tile = row[std::size_t(c)];
            const bool empty = tile.isBlack();
            files.empty.push_back(empty);
            if (empty) {
                continue;
            }
            QString reason;
            const QString path = tiles.filePath(tileFileName(r, c));
            if (!writeBitmap(tile, path, &reason)) {
                // Half a set of tiles is no use to anyone: none is left.
                QDir(files.folder).removeRecursively();
                files.error = tilesNotWrittenText(files.folder, reason);
                files.toExpose = 0;
                return files;
            }
            ++files.toExpose;
        }
    }
    return files;
}

} // namespace design
