#include "design/design_run.h"

#include "design/design_limits.h"
#include "design/design_plan.h"
#include "design/design_refusals.h"

namespace design {

PreparedDesign prepareDesign(const LoadedDesign &design, const DesignTexts &texts,
                             const QString &runFolder, int waitMs)
{
    PreparedDesign prepared;
    if (!design.ok()) {
        prepared.error = design.error;
        return prepared;
    }
    if (design.picture.isNull()) {
        prepared.error = noDesignText();
        return prepared;
    }
    prepared.error = readDesignSettings(texts, &prepared.settings);
    if (!prepared.ok()) {
        return prepared;
    }
    // Every white pixel belongs to one tile: a design with one has a tile to expose.
    if (design.picture.isBlack()) {
        prepared.error = nothingToExposeText(design.file);
        return prepared;
    }
    const DesignSettings &s = prepared.settings;
    prepared.grid = tileGrid(design.picture.width(), design.picture.height(), s.fieldWidth,
                             s.fieldHeight, s.overlap, s.seam);
    prepared.tiles = writeTiles(design.picture, prepared.grid, runFolder);
    if (!prepared.tiles.ok()) {
        prepared.error = prepared.tiles.error;
        return prepared;
    }
    prepared.plan =
        designPlan(prepared.grid, prepared.tiles.empty, prepared.tiles.folder, s, waitMs);
    return prepared;
}

PreparedDesign prepareDesign(const TileSource &source, const QString &file,
                             const DesignTexts &texts, const QString &runFolder, int waitMs)
{
    PreparedDesign prepared;
    if (source.width() <= 0 || source.height() <= 0) {
        prepared.error = noDesignText();
        return prepared;
    }
    prepared.error = readDesignSettings(texts, &prepared.settings);
    if (!prepared.ok()) {
        return prepared;
    }
    if (source.width() > kMaxDesignSideMirrors || source.height() > kMaxDesignSideMirrors) {
        prepared.error = designTooLargeText(file, source.width(), source.height());
        return prepared;
    }
    const DesignSettings &s = prepared.settings;
    prepared.grid =
        tileGrid(source.width(), source.height(), s.fieldWidth, s.fieldHeight, s.overlap, s.seam);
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
