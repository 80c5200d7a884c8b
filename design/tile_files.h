#pragma once

// The tiles of a design as the board's files: `<run folder>/tiles/r<row>_c<column>.bmp`
// (row and column from 1), written all before anything moves or opens.

#include "design/bit_picture.h"
#include "design/tile_source.h"
#include "design/tiling.h"

#include <QString>

#include <vector>

namespace design {

// `<run folder>/tiles`, made; false with the box's text in `error` when the
// run folder is not there or the tiles folder cannot be made in it.
bool makeTilesFolder(const QString &runFolder, QString *folder, QString *error);

// "r<row>_c<column>.bmp" for tile (row, column) counted from 0.
QString tileFileName(int row, int column);

struct TileFiles
{
    QString folder;          // <run folder>/tiles
    std::vector<bool> empty; // per tile, row by row: nothing to expose, no file
    int toExpose = 0;        // tiles written
    QString error;           // the box's text; empty when every tile is written

    bool ok() const { return error.isEmpty(); }
};

// Cuts every tile and writes those with something to expose. When one cannot be
// written, the tiles folder is removed again and `error` says why.
TileFiles writeTiles(const BitPicture &design, const TileGrid &grid, const QString &runFolder);
// The same from a source read tile by tile: memory grows with the field, not the design.
TileFiles writeTiles(const TileSource &source, const TileGrid &grid, const QString &runFolder);
// Tiles made whole rather than cut from a design (the stitch test's), row by row.
TileFiles writeTiles(const std::vector<BitPicture> &tiles, const TileGrid &grid,
                     const QString &runFolder);

} // namespace design
