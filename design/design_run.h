#pragma once

// Everything a design exposure does before anything moves or opens: the inputs
// read, the design checked, every tile written, the plan built. Any refusal
// leaves nothing behind and gives the one box's text.

#include "design/design_file.h"
#include "design/design_settings.h"
#include "design/tile_files.h"
#include "design/tiling.h"
#include "run/exposure_plan.h"

#include <QString>

namespace design {

struct PreparedDesign
{
    DesignSettings settings;
    TileGrid grid;
    TileFiles tiles;
    run::ExposurePlan plan;
    QString error; // the box's text; empty when the plan can run
    bool stitchTest = false; // the stitch test's tiles (design/stitch_test.h), not a design's

    bool ok() const { return error.isEmpty(); }
};

// `runFolder` is the run's record folder (it must exist); the tiles go into its
// "tiles" folder. The run waits `waitMs` before each move.
PreparedDesign prepareDesign(const LoadedDesign &design, const DesignTexts &texts,
                             const QString &runFolder, int waitMs);

// The same for a design read window by window from `source` (a layout
// prepared at the texts' pitches), named `file` in the boxes: its tiles are
// cut and written one at a time.
PreparedDesign prepareDesign(const TileSource &source, const QString &file,
                             const DesignTexts &texts, const QString &runFolder, int waitMs);

} // namespace design
