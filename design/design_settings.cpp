/*
 * Parses the tab's texts into DesignSettings and stops at the first bad one, returning that box's
 * text. *settings is written only when every input passes, so a refusal leaves the caller's
 * settings untouched. Also formats the one-line summary of a tile grid.
 */
#include "design/design_settings.h"

#include "design/design_refusals.h"
#include "design/gray_levels.h"

#include <cmath>

namespace design {

namespace {

// Surrounding spaces are ignored. Text that is not a number, is infinite or NaN, or is zero or
// less is refused, and um is left unchanged.
bool readPitch(const QString &text, double *um)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) {
        return false;
    }
    *um = v;
    return true;
}

} // namespace

QString readDesignSettings(const DesignTexts &texts, DesignSettings *settings)
{
    DesignSettings s;
    s.seam = texts.seam;
    s.fieldWidth = texts.fieldWidth;
    s.fieldHeight = texts.fieldHeight;
    s.field = texts.field;
    if (!readPitch(texts.pitchXum, &s.pitchXum)) {
        return badPitchText(QStringLiteral("X"), texts.pitchXum);
    }
    // An empty Y pitch copies X, so a square pitch needs one box.
    if (texts.pitchYum.trimmed().isEmpty()) {
        s.pitchYum = s.pitchXum;
    } else if (!readPitch(texts.pitchYum, &s.pitchYum)) {
        return badPitchText(QStringLiteral("Y"), texts.pitchYum);
    }
    bool ok = false;
    s.overlap = texts.overlap.trimmed().toInt(&ok);
    // Overlap must stay below the shorter field side so that each stride (side less overlap) is at
    // least 1. For example, a 1920 × 1080 field allows 0 to 1079.
    if (!ok || s.overlap < 0 || s.overlap >= std::min(s.fieldWidth, s.fieldHeight)) {
        return badOverlapText(texts.overlap, s.fieldWidth, s.fieldHeight);
    }
    s.timeMs = texts.timeMs.trimmed().toInt(&ok);
    // When the time comes from a dose, an empty box is accepted as 0. Any text in the box is still
    // checked like a typed time.
    if (texts.timeFromDose && texts.timeMs.trimmed().isEmpty()) {
        s.timeMs = 0;
    } else if (!ok || s.timeMs < 1) {
        return badTimeText(texts.timeMs);
    }
    s.grayLevels = texts.grayLevels.trimmed().toInt(&ok);
    if (!ok || s.grayLevels < kMinGrayLevels || s.grayLevels > kMaxGrayLevels) {
        return badGrayLevelsText(texts.grayLevels);
    }
    // The curve's problem refuses only runs of more than 2 levels, since at 2 a gray design is
    // thresholded without the curve.
    if (s.grayLevels > 2 && !texts.curveProblem.isEmpty()) {
        QString fault = texts.curveProblem.trimmed();
        // A full stop is added when missing, so the problem reads as a sentence before the closing
        // one.
        if (!fault.endsWith(QLatin1Char('.'))) {
            fault += QLatin1Char('.');
        }
        return QStringLiteral("The response curve cannot be used: %1 The exposure does not start.")
            .arg(fault);
    }
    s.curve = texts.curve;
    *settings = s;
    return {};
}

QString tilesSummary(const TileGrid &grid, int toExpose, const DesignSettings &settings)
{
    // Columns come first, then rows, and the nominal steps are printed to three decimals.
    return QStringLiteral("%1 × %2 tiles, %3 to expose; steps %4 mm × %5 mm")
        .arg(grid.columns)
        .arg(grid.rows)
        .arg(toExpose)
        .arg(settings.stepXmm(), 0, 'f', 3)
        .arg(settings.stepYmm(), 0, 'f', 3);
}

} // namespace design
