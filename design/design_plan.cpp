#include "design/design_plan.h"

#include "design/field_calibration.h"
#include "design/gray_levels.h"
#include "design/tile_files.h"

#include <QDir>

#include <algorithm>

namespace design {

namespace {

// The walk over the tiles; `framesOf(r, c)` gives tile (r, c)'s frames, none
// for a tile with nothing to expose.
template <typename FramesOf>
run::ExposurePlan walkTiles(const TileGrid &grid, const DesignSettings &settings, int waitMs,
                            FramesOf framesOf)
{
    run::ExposurePlan plan;
    plan.action = run::Action::Design;
    plan.waitMs = std::max(waitMs, 0);
    plan.grid.rows = grid.rows;
    plan.grid.columns = grid.columns;
    plan.grid.stepXmm = settings.stepXmm();
    plan.grid.stepYmm = settings.stepYmm();
    plan.grid.waitMs = plan.waitMs;

    // Where the stage stands, in tiles from the origin; moves are whole numbers
    // of steps, and positions their running sums, so that they add up exactly.
    int atRow = 0;
    int atColumn = 0;
    double xMm = 0;
    double yMm = 0;
    for (int r = 0; r < grid.rows; ++r) {
        for (int k = 0; k < grid.columns; ++k) {
            const int c = r % 2 == 0 ? k : grid.columns - 1 - k;
            const std::vector<TileFrame> tileFrames = framesOf(r, c);
            if (tileFrames.empty()) {
                continue;
            }
            run::PlanSpot spot;
            spot.row = r + 1;
            spot.column = c + 1;
            if (!plan.spots.empty() || r != 0 || c != 0) {
                if (plan.spots.empty()) {
                    // The origin's tile is empty: the walk starts there all the same.
                    run::PlanSpot origin;
                    plan.spots.push_back(origin);
                }
                // The next tile lies whole steps along the field's axes from
                // this one (columns towards the field's +x, rows towards its −y:
                // its y axis points up, the design's rows down), scaled and
                // turned by the field calibration; the stage moves the other way.
                const SamplePointMm along =
                    fieldToStage(settings.field, (c - atColumn) * plan.grid.stepXmm,
                                 -(r - atRow) * plan.grid.stepYmm);
                spot.moveXmm = -along.xMm + 0.0; // never −0
                spot.moveYmm = -along.yMm + 0.0;
                xMm += spot.moveXmm;
                yMm += spot.moveYmm;
            }
            spot.xMm = xMm;
            spot.yMm = yMm;
            atRow = r;
            atColumn = c;
            for (const TileFrame &f : tileFrames) {
                const int frame = int(plan.frames.size());
                run::PlanFrame tileFrame;
                tileFrame.file = f.file;
                tileFrame.tileRow = r + 1;
                tileFrame.tileColumn = c + 1;
                run::PlanExposure exposure;
                exposure.frame = frame;
                exposure.timeMs = settings.timeMs;
                if (f.weight > 0) {
                    // A gray tile's frame: its share of the full time.
                    tileFrame.levelWeight = f.weight;
                    tileFrame.levels = settings.grayLevels;
                    exposure.setUpUs(shareUs(std::int64_t(settings.timeMs) * 1000, f.weight,
                                             settings.grayLevels));
                }
                plan.frames.push_back(tileFrame);
                spot.exposures.push_back(exposure);
            }
            plan.spots.push_back(spot);
        }
    }
    if (plan.spots.empty()) {
        // Nothing to expose (refused before a plan is built): the walk is the origin alone.
        plan.spots.push_back(run::PlanSpot());
    }
    return plan;
}

} // namespace

run::ExposurePlan designPlan(const TileGrid &grid, const std::vector<bool> &empty,
                             const QString &tilesFolder, const DesignSettings &settings, int waitMs)
{
    const QDir folder(tilesFolder);
    return walkTiles(grid, settings, waitMs, [&](int r, int c) {
        const std::size_t i = std::size_t(r) * std::size_t(grid.columns) + std::size_t(c);
        std::vector<TileFrame> frames;
        if (i < empty.size() && !empty[i]) {
            frames.push_back({folder.filePath(tileFileName(r, c)), 0});
        }
        return frames;
    });
}

run::ExposurePlan grayDesignPlan(const TileGrid &grid,
                                 const std::vector<std::vector<TileFrame>> &frames,
                                 const QString &tilesFolder, const DesignSettings &settings,
                                 int waitMs)
{
    const QDir folder(tilesFolder);
    return walkTiles(grid, settings, waitMs, [&](int r, int c) {
        const std::size_t i = std::size_t(r) * std::size_t(grid.columns) + std::size_t(c);
        std::vector<TileFrame> tile = i < frames.size() ? frames[i] : std::vector<TileFrame>();
        for (TileFrame &f : tile) {
            f.file = folder.filePath(f.file);
        }
        return tile;
    });
}

} // namespace design
