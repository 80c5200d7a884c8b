#pragma once

// Cutting a design into whole DMD fields that overlap by `overlap` mirrors.
//
// Tile (r, c), from 0, looks at design columns c·s … c·s + W − 1 and rows
// r·t … r·t + H − 1 (s = W − overlap, t = H − overlap); what lies beyond the
// design's edge is black, so every tile is a whole field and the stride never
// changes. Each design pixel belongs to exactly one tile, which exposes it; the
// other tiles that see it show black there.
//
// Who owns a pixel is decided per axis by a cut: along x, the cut between tile
// columns c and c + 1 lies `cut` columns into their overlap, at
// (c + 1)·s + cut, and the pixel belongs to the tile column left of the first
// cut it does not reach. Rows likewise with t. A cut never leaves the overlap
// (0 ≤ cut ≤ overlap), so the owner always sees the pixel, even where more
// than two tiles overlap (overlap above half the field).
//   straight:    cut = ⌊overlap/2⌋ for every pixel: in a band between two
//                neighbours the first ⌊overlap/2⌋ columns go left, the rest right.
//   interleaved: cut = overlap where x + y is even and 0 where it is odd: in a
//                band, pixel (x, y) goes to the left (upper) tile when x + y is
//                even, to the right (lower) one when odd, a checkerboard.
// Where four tiles overlap, the column owner comes from the x rule and the row
// owner from the y rule, each on its own: straight splits the corner square in
// four quarters; interleaved gives its even pixels to the upper-left tile and
// its odd ones to the lower-right tile (the other two show black there).

#include "design/bit_picture.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace design {

enum class Seam
{
    Straight,
    Interleaved,
};

// The seam as the "Seam :" combo box names it.
QString seamName(Seam seam);

struct TileGrid
{
    int designWidth = 0;
    int designHeight = 0;
    int fieldWidth = 0;
    int fieldHeight = 0;
    int overlap = 0;
    Seam seam = Seam::Straight;
    int rows = 1;
    int columns = 1;

    int strideX() const { return fieldWidth - overlap; }
    int strideY() const { return fieldHeight - overlap; }
    int tileCount() const { return rows * columns; }
};

// Tiles needed along one axis: ⌈(size − overlap) / stride⌉, at least 1.
int tilesAlong(int size, int field, int overlap);

// The grid over a design; the field and overlap must satisfy
// 0 ≤ overlap < min(fieldWidth, fieldHeight) (see tilingProblem()).
TileGrid tileGrid(int designWidth, int designHeight, int fieldWidth, int fieldHeight, int overlap,
                  Seam seam);

struct TileIndex
{
    int row = 0;
    int column = 0;
    bool operator==(const TileIndex &o) const { return row == o.row && column == o.column; }
};

// The tile that exposes design pixel (x, y).
TileIndex ownerOf(const TileGrid &grid, int x, int y);

// Tile (row, column)'s field: the design pixels it owns, black elsewhere.
// `tile` is made a field-sized picture (its memory is reused between calls).
void cutTile(const BitPicture &design, const TileGrid &grid, int row, int column, BitPicture &tile);
BitPicture cutTile(const BitPicture &design, const TileGrid &grid, int row, int column);

// Clears in `tile`, the field's window of the design at tile (row, column)'s
// origin (black beyond the design), every pixel the tile does not own.
void keepOwned(const TileGrid &grid, int row, int column, BitPicture &tile);

// The row's tiles, from column 0, all at once: the design is read row by row
// in memory order, which a large design needs to be cut fast. `tiles` is
// resized to the grid's columns (their memory is reused between calls).
void cutTileRow(const BitPicture &design, const TileGrid &grid, int row,
                std::vector<BitPicture> &tiles);

// For each tile, row by row: true when it has nothing to expose.
std::vector<bool> emptyTiles(const BitPicture &design, const TileGrid &grid);

} // namespace design
