#pragma once

// A design job whose design is a GDSII layout: the layout opened with the job's
// top cell and layers and prepared at its pitch, as the Design tab does, for
// the plan to read its tiles from. Where the program is built without layouts
// every such job is refused with the reason.

#include "design/tile_source.h"
#include "job/job.h"

#include <QString>

#include <functional>

namespace job {

bool isLayoutFile(const QString &file);

// Calls `use` with the prepared layout's windows, its description for the
// plan's notes and its warnings of shapes narrower than a mirror (empty when
// none); returns why not (a line naming the file) when it cannot.
QString withLayoutSource(
    const Design &design, double pitchXum, double pitchYum,
    const std::function<void(const design::TileSource &, const QString &, const QString &)> &use);

} // namespace job
