#pragma once

// The stitch test: a 2 × 2-tile pattern that shows how far the field's seams
// are off, read under a microscope on four verniers, and the field
// calibration worked out from the four readings.
//
// The tiles overlap by kStitchOverlapMirrors, so that each seam's band is seen
// by both its tiles; every vernier lies in a band, its main scale exposed by
// the earlier tile (left, upper) and its vernier by the later one (right,
// lower). A vernier is 2·kVernierBlocks + 1 blocks one after the other across
// its bars. Block m (from −kVernierBlocks) has a main scale of 21 bars
// kVernierPitch mirrors apart (bar k from −10 to 10; bar 0 longer) and, a gap
// further, a vernier of 21 bars whose bar k stands 2·m + k/10 mirrors before
// main bar k (the fraction placed by moving the bar's edge by one mirror on
// that share of its ten rows, which the optics blur into a bar at the
// fraction). Where the later tile lies d mirrors further along the scale, bar
// k of block m lines up with main bar k when d = 2·m + k/10: the reading is
// that block and bar, in tenths of a mirror, times the pitch in µm. The gap
// between the scales is as wide as the largest reading, so that a seam off
// across the scale never puts one scale onto the other. Block 0 has a square
// mark before its main scale. Every tile draws its field's edge two mirrors
// wide, so the overlap shows, except across the verniers.

#include "design/bit_picture.h"
#include "design/design_run.h"
#include "design/design_settings.h"
#include "design/field_calibration.h"
#include "design/tiling.h"

#include <QString>

#include <vector>

namespace design {

constexpr int kStitchOverlapMirrors = 480;
constexpr int kVernierBlocks = 4;    // blocks −4 … 4: readings up to ±9 mirrors
constexpr int kVernierBars = 10;     // bars −10 … 10 in each block
constexpr int kVernierPitch = 8;     // mirrors between main bars
constexpr int kVernierBarWidth = 3;  // mirrors
constexpr int kVernierBarLength = 10; // ten rows: a bar's edge moves by tenths
constexpr int kVernierGap = 10;       // mirrors between the main scale and the vernier
constexpr int kVernierBlockPitch = 40; // main bars, gap, vernier bars, gap
// How far a vernier's bars and marks reach along it from its bar 0 (block 0's
// square lies from −102 to −97, the bars within ±91), and the margin kept
// clear around it, where the fields' edges are not drawn.
constexpr int kVernierReach = 115;
constexpr int kVernierMargin = 15;

// The four readings, in µm along the field's axes as its scales lie on the
// sample (+x right, +y up, seen from above): how far the later tile's vernier
// lies from where the earlier tile's main scale says it should, at the
// vertical seam (the right tile against the left) and at the horizontal seam
// (the lower against the upper).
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
