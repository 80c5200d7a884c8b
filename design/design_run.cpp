/*
 * Turns a loaded design and the tab's texts into a prepared run. Checks run in a fixed order, and
 * each failure returns at once with the box's text in error. After the checks, the grid is cut,
 * tile files are written under the run folder and the plan is built. The picture overload branches
 * to prepareGray when the design is shown by bit planes; the TileSource overload reads a layout
 * window by window. grayPlan builds the same gray plan without writing anything, and setPlanDose
 * rewrites a built plan's exposures from a dose.
 */
#include "design/design_run.h"

#include "design/design_limits.h"
#include "design/design_plan.h"
#include "design/design_refusals.h"
#include "design/gray_tiles.h"

#include <QDir>

#include <algorithm>

namespace design {

namespace {

// A gray or colour design at more than 2 levels: each tile's bit planes.
void prepareGray(const LoadedDesign &design, const QString &runFolder, int waitMs,
                 PreparedDesign &prepared)
{
    // s refers into prepared, whose settings prepareDesign has already filled.
    const DesignSettings &s = prepared.settings;
    // The gray values are reduced to the chosen number of levels, through the response curve when
    // one is set.
    const LevelPicture levels =
        levelPicture(design.gray, design.picture.width(), design.picture.height(), s.grayLevels, s.curve);
    const GrayTileFiles gray = writeGrayTiles(levels, prepared.grid, runFolder);
    // The tile results are copied before the check, so the folder, counts and error are in
    // prepared even when writing failed.
    prepared.tiles.folder = gray.folder;
    prepared.tiles.empty = gray.empty;
    prepared.tiles.toExpose = gray.toExpose;
    prepared.tiles.error = gray.error;
    if (!gray.ok()) {
        prepared.error = gray.error;
        return;
    }
    if (gray.toExpose == 0) {
        // Gray that rounds to level 0 everywhere: nothing goes up.
        QDir(gray.folder).removeRecursively();
        prepared.error = nothingToExposeText(design.file);
        return;
    }
    // The plan is built only once tiles are written and some tile has a level above 0. The frames'
    // names are relative and are joined to gray.folder by grayDesignPlan.
    prepared.plan = grayDesignPlan(prepared.grid, gray.frames, gray.folder, s, waitMs);
    // A time from a dose is checked once the dose gives it.
    if (s.timeMs > 0) {
        // With a time of 0 (still to come from a dose) frames have no length, so the check waits.
        // A frame that is too short sets the error, and the written tiles are removed so the
        // refusal leaves nothing behind.
        prepared.error = run::tooShortFrameText(prepared.plan);
        if (!prepared.ok()) {
            QDir(gray.folder).removeRecursively();
        }
    }
}

} // namespace

PreparedDesign prepareDesign(const LoadedDesign &design, const DesignTexts &texts,
                             const QString &runFolder, int waitMs)
{
    PreparedDesign prepared;
    // A failed load passes its own message through unchanged.
    if (!design.ok()) {
        prepared.error = design.error;
        return prepared;
    }
    if (design.picture.isNull()) {
        prepared.error = noDesignText();
        return prepared;
    }
    // The settings are read before the blackness check, so a wrong input is reported first even
    // for an all-black design.
    prepared.error = readDesignSettings(texts, &prepared.settings);
    if (!prepared.ok()) {
        return prepared;
    }
    // Every white pixel belongs to one tile: a design with one has a tile to
    // expose. A gray design's levels are counted as its tiles are cut.
    const bool gray = prepared.settings.grayLevels > 2 && !design.gray.empty();
    // The blackness test applies to the 1-bit path only. A gray picture can have white yet round
    // to level 0 everywhere, and prepareGray catches that after the tiles are cut.
    if (!gray && design.picture.isBlack()) {
        prepared.error = nothingToExposeText(design.file);
        return prepared;
    }
    const DesignSettings &s = prepared.settings;
    prepared.grid = tileGrid(design.picture.width(), design.picture.height(), s.fieldWidth,
                             s.fieldHeight, s.overlap, s.seam);
    if (gray) {
        prepareGray(design, runFolder, waitMs, prepared);
        return prepared;
    }
    // writeTiles reports one empty flag per tile, row by row, which designPlan uses to skip tiles.
    prepared.tiles = writeTiles(design.picture, prepared.grid, runFolder);
    if (!prepared.tiles.ok()) {
        prepared.error = prepared.tiles.error;
        return prepared;
    }
    prepared.plan =
        designPlan(prepared.grid, prepared.tiles.empty, prepared.tiles.folder, s, waitMs);
    return prepared;
}

bool isGrayRun(const LoadedDesign &design, const DesignSettings &settings)
{
    return settings.grayLevels > 2 && !design.gray.empty();
}

run::ExposurePlan grayPlan(const LoadedDesign &design, const TileGrid &grid,
                           const DesignSettings &settings, int waitMs, QString *why)
{
    // This repeats prepareGray's level step so the preview matches the run, but the frames stay in
    // memory instead of files.
    const LevelPicture levels = levelPicture(design.gray, design.picture.width(),
                                             design.picture.height(), settings.grayLevels,
                                             settings.curve);
    const auto frames = grayTileFrames(levels, grid);
    const bool any =
        std::any_of(frames.begin(), frames.end(), [](const auto &tile) { return !tile.empty(); });
    if (!any) {
        *why = nothingToExposeText(QDir::toNativeSeparators(design.file));
        return {};
    }
    run::ExposurePlan plan =
        grayDesignPlan(grid, frames, QStringLiteral("tiles"), settings, waitMs);
    // As in prepareGray, frame length is checked only once the time is known.
    if (settings.timeMs > 0) {
        *why = run::tooShortFrameText(plan);
    }
    return plan;
}

void setPlanDose(run::ExposurePlan &plan, double doseMjCm2, double irradianceMwCm2,
                 bool timeUnknown)
{
    for (run::PlanSpot &spot : plan.spots) {
        for (run::PlanExposure &e : spot.exposures) {
            // e.frame indexes plan.frames, which walkTiles numbers in the order it appends them.
            const run::PlanFrame &frame = plan.frames[std::size_t(e.frame)];
            // Only a gray frame is scaled, since a 1-bit frame has weight 0. For example, 8
            // levels, weight 4 and a dose of 70 mJ/cm² give 70 × 4 / 7 = 40 mJ/cm².
            const bool share = frame.levelWeight > 0 && frame.levels > 2;
            e.doseMjCm2 = share ? doseMjCm2 * frame.levelWeight / (frame.levels - 1) : doseMjCm2;
            e.irradianceMwCm2 = irradianceMwCm2;
            // Clearing both time fields leaves the dose as the only measure each exposure carries.
            if (timeUnknown) {
                e.timeMs = 0;
                e.timeUs = 0;
            }
        }
    }
}

PreparedDesign prepareDesign(const TileSource &source, const QString &file,
                             const DesignTexts &texts, const QString &runFolder, int waitMs)
{
    PreparedDesign prepared;
    // A source with no area counts as no design open.
    if (source.width() <= 0 || source.height() <= 0) {
        prepared.error = noDesignText();
        return prepared;
    }
    prepared.error = readDesignSettings(texts, &prepared.settings);
    if (!prepared.ok()) {
        return prepared;
    }
    // Only this path checks the size limit, and it does so after the settings, so a bad input is
    // reported first.
    if (source.width() > kMaxDesignSideMirrors || source.height() > kMaxDesignSideMirrors) {
        prepared.error = designTooLargeText(file, source.width(), source.height());
        return prepared;
    }
    const DesignSettings &s = prepared.settings;
    prepared.grid =
        tileGrid(source.width(), source.height(), s.fieldWidth, s.fieldHeight, s.overlap, s.seam);
    // Whether anything is on is known only after every window is cut, so the tiles' toExpose count
    // decides the blackness refusal.
    prepared.tiles = writeTiles(source, prepared.grid, runFolder);
    if (!prepared.tiles.ok()) {
        prepared.error = prepared.tiles.error;
        return prepared;
    }
    // Every pixel on belongs to one tile: no tile written, nothing to expose.
    if (prepared.tiles.toExpose == 0) {
        prepared.error = nothingToExposeText(file);
        return prepared;
    }
    prepared.plan =
        designPlan(prepared.grid, prepared.tiles.empty, prepared.tiles.folder, s, waitMs);
    return prepared;
}

} // namespace design
