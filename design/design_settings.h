#pragma once

// The design tab's inputs, read and checked before anything is written.

#include "design/field_calibration.h"
#include "design/response_curve.h"
#include "design/tiling.h"

#include <QString>

namespace design {

// As typed in the tab ("Pitch Y (µm) :" empty means as X) and the field of the
// open board or of the "Field :" combo box.
struct DesignTexts
{
    QString pitchXum;
    QString pitchYum;
    QString overlap;
    QString timeMs;
    // The time is worked out from a dose: until the lamp's irradiance gives
    // it, an empty time is no fault (timeMs 0).
    bool timeFromDose = false;
    // "Gray levels :": 2 to 256; 2 thresholds a gray design at half brightness.
    QString grayLevels = QStringLiteral("2");
    Seam seam = Seam::Straight;
    int fieldWidth = 1920;
    int fieldHeight = 1080;
    // The station's field calibration the tiles are placed with.
    FieldCalibration field;
    // The resist's response curve in use (none when null), and why the chosen
    // one cannot be used: a gray design of more than 2 levels is then refused.
    ResponseCurve curve;
    QString curveProblem;
};

struct DesignSettings
{
    double pitchXum = 0;
    double pitchYum = 0;
    int overlap = 0;
    int timeMs = 0;
    int grayLevels = 2;
    Seam seam = Seam::Straight;
    int fieldWidth = 0;
    int fieldHeight = 0;
    FieldCalibration field;
    ResponseCurve curve;

    // The nominal steps between neighbouring tiles, along the field's axes: a
    // stride of mirrors times the pitch (the field calibration scales and turns
    // them, see design/field_calibration.h).
    double stepXmm() const { return (fieldWidth - overlap) * pitchXum / 1000.0; }
    double stepYmm() const { return (fieldHeight - overlap) * pitchYum / 1000.0; }
};

// The box's text for the first input that is wrong (pitch X, pitch Y, overlap,
// time, gray levels, in that order); empty when all are right, and then `settings` holds them.
QString readDesignSettings(const DesignTexts &texts, DesignSettings *settings);

// "7 × 5 tiles, 31 to expose; steps 1.843 mm × 1.382 mm" (columns × rows).
QString tilesSummary(const TileGrid &grid, int toExpose, const DesignSettings &settings);

} // namespace design
