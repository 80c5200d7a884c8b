/*
 * Turns each tile of a level picture into the frames the board shows. One PlaneSource per bit cuts
 * the tile's plane, black planes are dropped, and planes holding the same mirrors are merged by
 * adding their binary weights. writeGrayTiles() writes each frame as a bitmap. grayTileFrames()
 * only lists the same names and weights. Both walk the grid row by row, columns within a row, so
 * every per-tile vector lines up with the grid's tile order.
 */
#include "design/gray_tiles.h"

#include "design/design_refusals.h"
#include "design/tile_files.h"
#include "design/tile_bitmap.h"
#include "design/tile_source.h"

#include <QDir>

namespace design {

QString planeFileName(int row, int column, int weight)
{
    // Row and column are shown counted from 1: tile (0, 2) with weight 5 is "r1_c3_w5.bmp". Within
    // a tile each bit belongs to at most one frame, so every frame's weight is a sum of distinct
    // powers of two and no two frames of a tile share a name.
    return QStringLiteral("r%1_c%2_w%3.bmp").arg(row + 1).arg(column + 1).arg(weight);
}

namespace {

struct Kept
{
    BitPicture plane;
    int weight = 0;
};

// Tile (r, c)'s frames: its planes from the heaviest, those alike merged.
void tileFrames(const std::vector<PlaneSource> &sources, const TileGrid &grid, int r, int c,
                BitPicture &cut, std::vector<Kept> &kept)
{
    kept.clear();
    // Going from the top bit down leaves `kept` heaviest first. A plain white tile of 256 levels
    // gives 8 identical planes, which merge into one frame of weight 255.
    for (int b = int(sources.size()) - 1; b >= 0; --b) {
        cutTile(sources[std::size_t(b)], grid, r, c, cut);
        if (cut.isBlack()) {
            continue;
        }
        bool merged = false;
        for (Kept &k : kept) {
            // Alike planes merge: if bits 2 and 0 hold the same mirrors, one frame of weight 4 + 1
            // = 5 shows them both.
            if (k.plane == cut) {
                k.weight += 1 << b;
                merged = true;
                break;
            }
        }
        if (!merged) {
            // `cut` is reused for the next bit, so the plane is copied into `kept` here.
            kept.push_back({cut, 1 << b});
        }
    }
}

std::vector<PlaneSource> planeSources(const LevelPicture &levels)
{
    std::vector<PlaneSource> sources;
    // 256 levels give 8 sources and 2 levels give 1. Each source refers to `levels`, which
    // outlives them inside these functions.
    for (int b = 0; b < planeCount(levels.levels); ++b) {
        sources.emplace_back(levels, b);
    }
    return sources;
}

} // namespace

GrayTileFiles writeGrayTiles(const LevelPicture &levels, const TileGrid &grid,
                             const QString &runFolder)
{
    GrayTileFiles files;
    if (!makeTilesFolder(runFolder, &files.folder, &files.error)) {
        return files;
    }
    const QDir tiles(files.folder);
    const std::vector<PlaneSource> sources = planeSources(levels);
    BitPicture cut;
    std::vector<Kept> kept;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            tileFrames(sources, grid, r, c, cut, kept);
            // A tile with no kept plane is recorded as empty and writes no file.
            files.empty.push_back(kept.empty());
            std::vector<TileFrame> frames;
            for (const Kept &k : kept) {
                const QString name = planeFileName(r, c, k.weight);
                QString reason;
                if (!writeBitmap(k.plane, tiles.filePath(name), &reason)) {
                    // Half a set of tiles is no use to anyone: none is left.
                    QDir(files.folder).removeRecursively();
                    files.error = tilesNotWrittenText(files.folder, reason);
                    // With the folder gone, the counts go back to 0, so the result lists nothing
                    // as written.
                    files.toExpose = 0;
                    files.frameCount = 0;
                    return files;
                }
                frames.push_back({name, k.weight});
                ++files.frameCount;
            }
            files.toExpose += kept.empty() ? 0 : 1;
            files.frames.push_back(std::move(frames));
        }
    }
    return files;
}

std::vector<std::vector<TileFrame>> grayTileFrames(const LevelPicture &levels, const TileGrid &grid)
{
    std::vector<std::vector<TileFrame>> out;
    const std::vector<PlaneSource> sources = planeSources(levels);
    BitPicture cut;
    std::vector<Kept> kept;
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            // This is the same cut and merge that writeGrayTiles() uses, so the names and weights
            // listed here match the files it would write.
            tileFrames(sources, grid, r, c, cut, kept);
            std::vector<TileFrame> frames;
            for (const Kept &k : kept) {
                frames.push_back({planeFileName(r, c, k.weight), k.weight});
            }
            out.push_back(std::move(frames));
        }
    }
    return out;
}

} // namespace design
