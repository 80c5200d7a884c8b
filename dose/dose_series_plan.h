#pragma once

// "Action" of the "Dose series" tab as an exposure plan: the one mask at
// every spot of the grid, each spot exposed for the time its dose asks at the
// irradiance the lamp gives. With the label, every spot gets a mask of its
// own with its dose written in (1-bit BMPs written into the run's folder, one
// frame per spot in walking order); without it every spot shows the mask
// itself, one frame, so the board holds it once.

#include "dose/dose_label.h"
#include "dose/dose_series.h"
#include "run/exposure_plan.h"

#include <QString>

namespace dose {

struct DoseSeriesRequest
{
    QString mask; // the mask file as the operator chose it
    DoseSeriesInputs series;
    run::GridInputs grid;
    double irradianceMwCm2 = 0; // at the intensity the lamp reported
    bool label = false;         // "Label the dose"
    LabelStyle labelStyle;
    bool nsFlip = false; // as the run will load the masks: the labels must read
    bool weFlip = false; // right on the board's mirrored copy
    QString runFolder;   // where the labelled masks go; made when missing
};

struct DoseSeriesPlan
{
    run::ExposurePlan plan;
    QString error; // why the series cannot run; nothing was written then

    bool ok() const { return error.isEmpty(); }
};

// The name of a spot's labelled mask in the run's folder.
QString labelledMaskName(int row, int column);

// Everything is checked before anything is written: the mask, the doses, each
// spot's time and each spot's label.
DoseSeriesPlan doseSeriesPlan(const DoseSeriesRequest &request);

} // namespace dose
