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

// A design exposed by bit planes: a gray or colour picture at more than 2
// gray levels (a 1-bit picture is shown whole at any).
bool isGrayRun(const LoadedDesign &design, const DesignSettings &settings);

// The plan prepareDesign() would make of a gray design, nothing written (its
// tiles named as the run names them, in "tiles"); empty with `why` when
// nothing is to be exposed or a frame would be too short.
run::ExposurePlan grayPlan(const LoadedDesign &design, const TileGrid &grid,
                           const DesignSettings &settings, int waitMs, QString *why);

// Every exposure of a design's plan given as the dose `doseMjCm2` at
// `irradianceMwCm2`: a gray tile's frame takes its weight's share of it. With
// `timeUnknown` the exposures keep their dose alone (no time yet).
void setPlanDose(run::ExposurePlan &plan, double doseMjCm2, double irradianceMwCm2,
                 bool timeUnknown);

} // namespace design
