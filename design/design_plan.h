#pragma once

// The exposure plan of a design: one spot per tile with something to expose.
//
// The tile at the design's top-left is exposed where the stage stands at
// "Action" (the origin). The tile right of another lands one step towards the
// field's +x, so the stage moves −X; the tile below another lands one step
// towards the field's −y, so the stage moves +Y. The steps are the settings'
// nominal ones scaled and turned by the field calibration
// (design/field_calibration.h); with none, the field's axes are the stage's. The stage walks a
// serpentine over the tiles, row by row from the top, the first row left to right, the next back.
// Empty tiles are neither downloaded nor shown: the stage goes from one tile
// with something to expose to the next in walking order in one move. When the
// top-left tile is empty the plan starts with the origin as a spot without
// exposures, so that the first move, too, is waited for like every other.
// The frames are the tiles' files in walking order, each shown once; a gray
// tile's frames follow one another at its spot.

#include "design/design_settings.h"
#include "design/gray_tiles.h"
#include "design/tiling.h"
#include "run/exposure_plan.h"

#include <QString>

#include <vector>

namespace design {

// `empty` has one entry per tile, row by row (see writeTiles()); `tilesFolder`
// holds the tiles' files. The run waits `waitMs` before each move.
run::ExposurePlan designPlan(const TileGrid &grid, const std::vector<bool> &empty,
                             const QString &tilesFolder, const DesignSettings &settings,
                             int waitMs);

// The plan of a gray design (settings.grayLevels above 2): each tile's
// frames (design/gray_tiles.h, names in `tilesFolder`) shown one after the
// other at its spot, each up for its weight's share of the settings' time, to
// the microsecond.
run::ExposurePlan grayDesignPlan(const TileGrid &grid,
                                 const std::vector<std::vector<TileFrame>> &frames,
                                 const QString &tilesFolder, const DesignSettings &settings,
                                 int waitMs);

} // namespace design
