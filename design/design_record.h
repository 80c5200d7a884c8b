#pragma once

// What a design run's record (run.json) says about the design: the file, its
// size and the hash of its bytes, the pitches, overlap, seam and field, and
// the tiles. The flips are the run's own settings and are recorded with them.

#include "design/design_file.h"
#include "design/design_settings.h"
#include "design/tiling.h"

#include <QByteArray>
#include <QJsonObject>

namespace design {

QJsonObject designRecord(const LoadedDesign &design, const QByteArray &sha256Hex,
                         const DesignSettings &settings, const TileGrid &grid, int toExpose);
// The same for a design that is no picture (a layout): its file and its size in mirrors.
QJsonObject designRecord(const QString &file, int width, int height, const QByteArray &sha256Hex,
                         const DesignSettings &settings, const TileGrid &grid, int toExpose);

} // namespace design
