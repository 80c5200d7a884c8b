#pragma once

// The tiles of a gray design as the board's files: each tile's bit planes
// (design/gray_levels.h), planes that hold the same mirrors merged into one
// frame of their summed weight, written as `<run folder>/tiles/r<row>_c<column>_w<weight>.bmp`.

#include "design/gray_levels.h"
#include "design/tiling.h"

#include <QString>

#include <vector>

namespace design {

// "r<row>_c<column>_w<weight>.bmp" for tile (row, column) counted from 0.
QString planeFileName(int row, int column, int weight);

struct TileFrame
{
    QString file;   // the frame's file in the tiles folder (its name alone)
    int weight = 0; // the binary weight of the planes it shows
};

struct GrayTileFiles
{
    QString folder;          // <run folder>/tiles
    std::vector<bool> empty; // per tile, row by row: every level 0, no file
    // Per tile, row by row: its frames, heaviest first.
    std::vector<std::vector<TileFrame>> frames;
    int toExpose = 0;   // tiles with a frame
    int frameCount = 0; // frames written
    QString error;      // the box's text; empty when every frame is written

    bool ok() const { return error.isEmpty(); }
};

// Cuts every tile's planes and writes the frames. When one cannot be written,
// the tiles folder is removed again and `error` says why.
GrayTileFiles writeGrayTiles(const LevelPicture &levels, const TileGrid &grid,
                             const QString &runFolder);

// Per tile, row by row: the frames writeGrayTiles() would write (their
// weights), nothing written. For the plan shown before a run.
std::vector<std::vector<TileFrame>> grayTileFrames(const LevelPicture &levels,
                                                   const TileGrid &grid);

} // namespace design
