#include "design/stitch_test.h"

#include "design/design_plan.h"
#include "design/design_refusals.h"
#include "design/tile_files.h"

#include <cmath>

namespace design {

namespace {

int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Draws into the tiles that make up one part of a vernier, in design mirrors.
class Painter
{
public:
    Painter(std::vector<BitPicture> &tiles, const TileGrid &grid) : tiles(tiles), grid(grid) {}

    // Design pixel (x, y) white in tile (row, column), when its field sees it.
    void set(int row, int column, int x, int y)
    {
        const int u = x - column * grid.strideX();
        const int v = y - row * grid.strideY();
        if (u >= 0 && v >= 0 && u < grid.fieldWidth && v < grid.fieldHeight) {
            tiles[std::size_t(row * grid.columns + column)].setPixel(u, v, true);
        }
    }

    // A bar of the vernier `place`, in tile (row, column): along the scale
    // from `leftTenths` tenths of a mirror, kVernierBarWidth wide, across it
    // from `q` for `length` mirrors. A fraction moves the bar's edge by one
    // mirror on that many tenths of its rows, spread evenly.
    void bar(const VernierPlace &place, int row, int column, int leftTenths, int q, int length,
             int width = kVernierBarWidth)
    {
        const int base = floorDiv(leftTenths, 10);
        const int tenths = leftTenths - 10 * base;
        for (int j = 0; j < length; ++j) {
            const int shift = ((j + 1) * tenths) / 10 - (j * tenths) / 10;
            for (int i = 0; i < width; ++i) {
                const int p = base + shift + i;
                set(row, column, place.originX + p * place.alongX + (q + j) * place.acrossX,
                    place.originY + p * place.alongY + (q + j) * place.acrossY);
            }
        }
    }

private:
    std::vector<BitPicture> &tiles;
    const TileGrid &grid;
};

// Field-axis vector (µm) through a calibration into the stage's axes.
SamplePointMm through(const FieldCalibration &f, double x, double y)
{
    return fieldToStage(f, x, y);
}

} // namespace

TileGrid stitchTestGrid(int fieldWidth, int fieldHeight)
{
    const int o = kStitchOverlapMirrors;
    return tileGrid(2 * fieldWidth - o, 2 * fieldHeight - o, fieldWidth, fieldHeight, o,
                    Seam::Straight);
}

std::vector<VernierPlace> stitchVerniers(int fieldWidth, int fieldHeight)
{
    const int o = kStitchOverlapMirrors;
    const int s = fieldWidth - o;
    const int t = fieldHeight - o;
    return {
        // The vertical seam, in its band (x from s), between the upper tiles.
        {0, 0, 0, 1, true, s + 250, 20, 1, 0, 0, 1},
        {0, 0, 0, 1, false, s + 60, 500, 0, -1, 1, 0},
        // The horizontal seam, in its band (y from t), between the left tiles.
        {0, 0, 1, 0, true, 115, t + 60, 1, 0, 0, 1},
        {0, 0, 1, 0, false, 230, t + 240, 0, -1, 1, 0},
    };
}

std::vector<BitPicture> stitchTestTiles(int fieldWidth, int fieldHeight)
{
    const TileGrid grid = stitchTestGrid(fieldWidth, fieldHeight);
    std::vector<BitPicture> tiles(4, BitPicture(fieldWidth, fieldHeight));
    // The field's edge, two mirrors wide, in every tile: the overlaps show.
    // Not through a vernier, where a line would cross its bars.
    const std::vector<VernierPlace> verniers = stitchVerniers(fieldWidth, fieldHeight);
    const auto inVernier = [&](int x, int y) {
        for (const VernierPlace &v : verniers) {
            const int p = (x - v.originX) * v.alongX + (y - v.originY) * v.alongY;
            const int q = (x - v.originX) * v.acrossX + (y - v.originY) * v.acrossY;
            if (p >= -kVernierReach && p <= kVernierReach && q >= -kVernierMargin &&
                q < (2 * kVernierBlocks + 1) * kVernierBlockPitch + kVernierMargin) {
                return true;
            }
        }
        return false;
    };
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            BitPicture &tile = tiles[std::size_t(r * grid.columns + c)];
            for (int y = 0; y < fieldHeight; ++y) {
                for (int x = 0; x < fieldWidth; ++x) {
                    if ((x < 2 || y < 2 || x >= fieldWidth - 2 || y >= fieldHeight - 2) &&
                        !inVernier(x + c * grid.strideX(), y + r * grid.strideY())) {
                        tile.setPixel(x, y, true);
                    }
                }
            }
        }
    }
    Painter paint(tiles, grid);
    const int half = kVernierBarWidth / 2;
    const int vernierFrom = kVernierBarLength + kVernierGap;
    for (const VernierPlace &v : verniers) {
        for (int m = -kVernierBlocks; m <= kVernierBlocks; ++m) {
            const int q = (m + kVernierBlocks) * kVernierBlockPitch;
            for (int k = -kVernierBars; k <= kVernierBars; ++k) {
                // Main bar k centred on k pitches; bar 0 reaches 3 mirrors
                // further towards the vernier.
                const int mainLeft = (kVernierPitch * k - half) * 10;
                paint.bar(v, v.earlierRow, v.earlierColumn, mainLeft, q,
                          k == 0 ? kVernierBarLength + 3 : kVernierBarLength);
                // Vernier bar k stands 2·m + k/10 mirrors before main bar k.
                paint.bar(v, v.laterRow, v.laterColumn, mainLeft - 20 * m - k, q + vernierFrom,
                          kVernierBarLength);
            }
            if (m == 0) {
                // Block 0's square, before the main scale.
                paint.bar(v, v.earlierRow, v.earlierColumn,
                          (-kVernierPitch * kVernierBars - 22) * 10, q + 2, 6, 6);
            }
        }
    }
    return tiles;
}

PreparedDesign prepareStitchTest(const DesignTexts &texts, const QString &runFolder, int waitMs)
{
    PreparedDesign prepared;
    prepared.stitchTest = true;
    DesignTexts own = texts;
    own.overlap = QString::number(kStitchOverlapMirrors);
    own.seam = Seam::Straight;
    prepared.error = readDesignSettings(own, &prepared.settings);
    if (!prepared.ok()) {
        return prepared;
    }
    const DesignSettings &s = prepared.settings;
    prepared.grid = stitchTestGrid(s.fieldWidth, s.fieldHeight);
    prepared.tiles = writeTiles(stitchTestTiles(s.fieldWidth, s.fieldHeight), prepared.grid,
                                runFolder);
    if (!prepared.tiles.ok()) {
        prepared.error = prepared.tiles.error;
        return prepared;
    }
    prepared.plan =
        designPlan(prepared.grid, prepared.tiles.empty, prepared.tiles.folder, s, waitMs);
    return prepared;
}

namespace {

// A vector turned by `mrad` (counter-clockwise seen from above).
SamplePointMm turned(double mrad, double x, double y)
{
    const double a = mrad * 1e-3;
    return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}

// The field the offsets on the sample (µm, the stage's axes) show.
FieldCalibration fieldFromOffsets(const FieldCalibration &used, const SamplePointMm &vertical,
                                  const SamplePointMm &horizontal, double ex, double ey)
{
    // The field's real images of one step along its x and down its y.
    const SamplePointMm placedX = through(used, ex, 0);
    const SamplePointMm placedY = through(used, 0, -ey);
    const double ax = (placedX.xMm - vertical.xMm) / ex;
    const double ay = (placedX.yMm - vertical.yMm) / ex;
    const double bx = (placedY.xMm - horizontal.xMm) / ey;
    const double by = (placedY.yMm - horizontal.yMm) / ey;
    // (ax, ay) = (1 + sx)(cos a, sin a); (bx, by) = (1 + sy)(sin a, −cos a).
    const double turnX = std::atan2(ay, ax);
    const double turnY = std::atan2(bx, -by);
    FieldCalibration field;
    // The turn that best closes both seams: a seam's offset grows with its
    // step, so each seam's turn counts with the square of its step.
    field.rotationMrad = (turnX * ex * ex + turnY * ey * ey) / (ex * ex + ey * ey) * 1000;
    field.scaleXppm = (std::hypot(ax, ay) - 1) * 1e6;
    field.scaleYppm = (std::hypot(bx, by) - 1) * 1e6;
    return field;
}

} // namespace

StitchReadings expectedReadings(const FieldCalibration &used, const FieldCalibration &actual,
                                double pitchXum, double pitchYum, int strideX, int strideY)
{
    // The later tile stands where the calibration used puts one step; the
    // earlier tile's own image of that step is where the field really takes it.
    const double ex = strideX * pitchXum;
    const double ey = -strideY * pitchYum;
    const SamplePointMm placedX = through(used, ex, 0), realX = through(actual, ex, 0);
    const SamplePointMm placedY = through(used, 0, ey), realY = through(actual, 0, ey);
    // The scales lie along the real field's axes, and read along them.
    const SamplePointMm v =
        turned(-actual.rotationMrad, placedX.xMm - realX.xMm, placedX.yMm - realX.yMm);
    const SamplePointMm h =
        turned(-actual.rotationMrad, placedY.xMm - realY.xMm, placedY.yMm - realY.yMm);
    return {v.xMm, v.yMm, h.xMm, h.yMm};
}

FieldCalibration calibrationFromReadings(const FieldCalibration &used, const StitchReadings &read,
                                         double pitchXum, double pitchYum, int strideX,
                                         int strideY)
{
    const double ex = strideX * pitchXum;
    const double ey = strideY * pitchYum;
    // The readings are along the real field's axes, turned by the turn they
    // are to give: from the turn used, each round closer (a turn of mrads
    // leaves the offsets' turn wrong by a few nanometres after two rounds).
    FieldCalibration field = used;
    for (int round = 0; round < 3; ++round) {
        const SamplePointMm v =
            turned(field.rotationMrad, read.verticalSeamXum, read.verticalSeamYum);
        const SamplePointMm h =
            turned(field.rotationMrad, read.horizontalSeamXum, read.horizontalSeamYum);
        field = fieldFromOffsets(used, v, h, ex, ey);
    }
    return field;
}

} // namespace design
