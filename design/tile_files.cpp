#include "design/tile_files.h"

#include "design/design_refusals.h"
#include "design/tile_bitmap.h"
#include "design/tile_source.h"

#include <QDir>

namespace design {

QString tileFileName(int row, int column)
{
    return QStringLiteral("r%1_c%2.bmp").arg(row + 1).arg(column + 1);
}

bool makeTilesFolder(const QString &runFolder, QString *folder, QString *error)
{
    QDir run(runFolder);
    *folder = run.filePath(QStringLiteral("tiles"));
    if (!run.exists() || !run.mkpath(QStringLiteral("tiles"))) {
        *error = tilesNotWrittenText(*folder, QStringLiteral("the folder cannot be made"));
        return false;
    }
    return true;
}

namespace {

// Writes the tiles row by row: `tileAt(r, c)` gives tile (r, c), the row's
// tiles asked for from column 0.
template <typename TileAt>
TileFiles writeTileRows(const TileGrid &grid, const QString &runFolder, TileAt tileAt)
{
    TileFiles files;
    if (!makeTilesFolder(runFolder, &files.folder, &files.error)) {
        return files;
    }
    const QDir tiles(files.folder);
    files.empty.reserve(std::size_t(grid.tileCount()));
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const BitPicture &tile = tileAt(r, c);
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

} // namespace

TileFiles writeTiles(const BitPicture &design, const TileGrid &grid, const QString &runFolder)
{
    // A row of tiles at once: the design is read in the order it lies in memory.
    std::vector<BitPicture> row;
    return writeTileRows(grid, runFolder, [&](int r, int c) -> const BitPicture & {
        if (c == 0) {
            cutTileRow(design, grid, r, row);
        }
        return row[std::size_t(c)];
    });
}

TileFiles writeTiles(const TileSource &source, const TileGrid &grid, const QString &runFolder)
{
    // One tile at a time: a tile's window is all the memory the design takes.
    BitPicture tile;
    return writeTileRows(grid, runFolder, [&](int r, int c) -> const BitPicture & {
        cutTile(source, grid, r, c, tile);
        return tile;
    });
}

TileFiles writeTiles(const std::vector<BitPicture> &tiles, const TileGrid &grid,
                     const QString &runFolder)
{
    return writeTileRows(grid, runFolder, [&](int r, int c) -> const BitPicture & {
        return tiles[std::size_t(r) * std::size_t(grid.columns) + std::size_t(c)];
    });
}

} // namespace design
