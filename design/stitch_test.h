#pragma once

// The stitch test: a 2 × 2-tile pattern that shows how far the field's seams
// are off, read under a microscope on four verniers, and the field
// calibration worked out from the four readings.
//
// The tiles overlap by kStitchOverlapMirrors, so that each seam's band is seen
// by both its tiles; every vernier lies in a band, its main scale exposed by
// the earlier tile (left, upper) and its vernier by the later one (right,
// lower). A vernier is 2·kVernierBlocks + 1 blocks side by side across its
// lines; block m (from −kVernierBlocks) has a main scale of 11 bars kVernierPitch
// mirrors apart (bar k from −5 to 5, bar 0 longer) and, abutting it, a
// vernier of 11 bars whose bar k stands m + k/10 mirrors before main bar k
// (the fraction placed by moving the bar's edge by one mirror on that share
// of its rows, which the optics blur into a bar at the fraction). Where the
// later tile lies d mirrors further along the scale, bar k of block m meets
// its main bar when d = m + k/10: the reading is the block and bar where the
// bars line up, in tenths of a mirror, times the pitch in µm. Block 0 has a
// square mark before its main scale. Every tile draws its field's edge two
// mirrors wide, so the overlap shows.

#include "design/bit_picture.h"
#include "design/design_run.h"
#include "design/design_settings.h"
#include "design/field_calibration.h"
#include "design/tiling.h"

#include <QString>

#include <vector>

namespace design {

constexpr int kStitchOverlapMirrors = 480;
constexpr int kVernierBlocks = 9;   // blocks −9 … 9: readings up to ±9.5 mirrors
constexpr int kVernierBars = 5;     // bars −5 … 5 in each block
constexpr int kVernierPitch = 10;   // mirrors between main bars
constexpr int kVernierBarWidth = 4; // mirrors
constexpr int kVernierBarLength = 10; // ten rows: a bar's edge moves by tenths
constexpr int kVernierBlockPitch = 23; // main bars, vernier bars, a gap of 3

// The four readings, in µm on the sample (+X right, +Y up, seen from above):
// how far the later tile's vernier lies from where the earlier tile's main
// scale says it should, at the vertical seam (the right tile against the
// left) and at the horizontal seam (the lower against the upper).
struct StitchReadings
{
    double verticalSeamXum = 0;
    double verticalSeamYum = 0;
    double horizontalSeamXum = 0;
    double horizontalSeamYum = 0;
};

// Where one vernier lies, in design mirrors (x right, y down): the point
// where main bar 0 of block 0 begins, the direction it reads along (+X, or
// the sample's +Y, which is the design's −y) and the direction its blocks
// follow one another.
struct VernierPlace
{
    int earlierRow, earlierColumn, laterRow, laterColumn;
    bool readsX; // false: reads the sample's Y
    int originX, originY;
    int alongX, alongY;   // (1, 0) or (0, −1)
    int acrossX, acrossY; // (0, 1) or (1, 0)
};

// The tile grid of the test for a field: 2 × 2 tiles with the test's overlap.
TileGrid stitchTestGrid(int fieldWidth, int fieldHeight);
// The four verniers: vertical seam X and Y, horizontal seam X and Y.
std::vector<VernierPlace> stitchVerniers(int fieldWidth, int fieldHeight);
// The four tiles, row by row.
std::vector<BitPicture> stitchTestTiles(int fieldWidth, int fieldHeight);

// The test as a design's run: the texts' pitches, time and field (their
// overlap and seam are the test's own), the tiles written into `runFolder`'s
// "tiles" folder and the plan placed with the texts' field calibration.
PreparedDesign prepareStitchTest(const DesignTexts &texts, const QString &runFolder, int waitMs);

// The calibration the readings ask for, from the one the test was exposed with
// (`used`), its pitches (µm) and the test's strides (mirrors): the turn that
// best closes both seams (the turns the two seams show, each counted with the
// square of its step), each scale from its own seam.
FieldCalibration calibrationFromReadings(const FieldCalibration &used, const StitchReadings &read,
                                         double pitchXum, double pitchYum, int strideX,
                                         int strideY);

// What the readings of a test exposed with `used` would be when the field
// really is `actual` (the offsets of the later tiles at the seams, in µm).
StitchReadings expectedReadings(const FieldCalibration &used, const FieldCalibration &actual,
                                double pitchXum, double pitchYum, int strideX, int strideY);

} // namespace design
