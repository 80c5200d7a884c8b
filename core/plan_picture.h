#pragma once

// The picture of an exposure plan: the spots as they lie on the sample, seen
// from above (+X to the right, +Y up in the stage's axes). The stage carries the
// sample, so an exposure made with the stage at X = -8 mm lies 8 mm towards +X
// of the first one: a spot's place is the opposite of the stage's offset. Each
// spot shows the thumbnails of its masks (as the board gets them, after the
// flips) with their times, its number in walking order, and the path between
// spots; before a run the plan alone, during a run what is done, under way and
// left, after it the outcome. The same drawing is the window's central plan and
// the run record's map.png, so it is a pure function of plain data: no widget,
// drawable on any thread and checked pixel by pixel.

#include "design/field_calibration.h"
#include "run/exposure_plan.h"
#include "run/run_progress.h"

#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

class QPainter;

// Where a run stands against its plan.
struct PlanRunState
{
    enum Phase
    {
        Planned, // no run yet: the plan alone
        Running, // `progress` says where the run is
        Ended,   // the outcome: spots not reached grey
    };
    Phase phase = Planned;
    run::RunProgress progress;
    // What became of each exposure, by its index over the plan; missing entries
    // are pending.
    std::vector<run::ExposureResult> results;
    // Ended: how many spots the run reached, counted along the walk (it reaches
    // them in order, so they are the first ones).
    int spotsReached = 0;
    // A spot the run failed at as a whole (a move that did not arrive), or -1.
    int faultSpot = -1;
    QString faultLabel;
};

struct PlanPicture
{
    QString title;    // first line above the grid
    QString subtitle; // second line
    run::ExposurePlan plan;
    // One per plan frame: its picture as the board shows it, ideally already
    // small (planThumbnail); null draws an empty tile.
    QVector<QImage> thumbnails;
    PlanRunState state;
    // A design's field calibration (setPlanFieldCalibration()): its tiles are
    // drawn where it places them, off the nominal grid by as much as it moves
    // them (at the picture's scale, a step being a cell), and turned about
    // their centres by its rotation. The plan's positions are placed with it.
    design::FieldCalibration field;
    // Names it on a line of its own under the subtitle; empty for none.
    QString fieldNote;
};

namespace planpicture {

// Colours a reader (or a test) can look for.
constexpr QRgb Background = 0xfff4f4f0;
constexpr QRgb Planned = 0xffffffff;    // a spot before the run, and one reached
constexpr QRgb Left = 0xffe6ebf2;       // during a run: not reached yet
constexpr QRgb UnderWay = 0xfffff1a8;   // during a run: the spot the run is at
constexpr QRgb NotReached = 0xffc8c8c8; // after the run
constexpr QRgb Fault = 0xffe03c32;      // a failed spot or mask
constexpr QRgb Highlight = 0xffff8c00;  // the frame round the spot and mask under way
constexpr QRgb Unused = 0xffe07800;     // the masks no spot shows, named under the plan
constexpr QRgb Path = 0xff3a5ba0;       // the walk from spot to spot

// Up to this many spots a side the picture is drawn at full size, readable at
// 100 %; a larger grid is scaled down to the same size.
constexpr int FullSizeSpots = 20;
// Thumbnails are kept at most this size; the picture scales them to its tiles.
inline constexpr QSize ThumbnailSize(216, 176);

inline const char *const OrientationNote = "as on the sample, seen from above: +X \u2192, +Y \u2191";

} // namespace planpicture

// A mask picture as the board gets it (mirrored as the flips say) and reduced
// to at most planpicture::ThumbnailSize. A null picture stays null.
QImage planThumbnail(const QImage &mask, bool nsFlip, bool weFlip);

// Where a spot (an index into the plan's spots) lies on the picture's grid:
// x counted from the left, y from the top.
QPoint planGridCell(const run::ExposurePlan &plan, int spot);
// The picture's size and where the centre of a spot's pictures lies on it.
QSize planPictureSize(const PlanPicture &picture);
QPoint planSpotCentre(const PlanPicture &picture, int spot);
// The same for the spot at (row, column), counted from 1, of any plan over this
// grid (the layout depends on the grid alone).
QPoint planSpotCentre(const run::GridInputs &grid, int row, int column);
// Where the thumbnail of a spot's k-th exposure is drawn, in picture pixels. A
// bit plane of a gray tile is drawn gray: its mirrors as bright as its share of
// the tile's time.
QRect planThumbnailRect(const PlanPicture &picture, int spot, int k);

// The files of the plan that no spot shows, by their names, for the line under
// the plan.
QStringList unusedMaskNames(const run::ExposurePlan &plan);

// "100 ms", "12 s"; a cut exposure: "cut at 12 ms".
QString planTimeText(int ms);
// Under a thumbnail: a dosed exposure's dose and, on a second line, its time
// ("86.4 mJ/cm²\n4320 ms", "time unknown" before an irradiance gave one);
// another's time.
QString planExposureText(const run::PlanExposure &exposure);
QString planCutText(double upMs);

// A design plan's picture takes the field calibration its tiles were placed
// with: their places and turn, and its name on a line of the header ("Field
// calibration +0.4 mrad, X -120 ppm, Y +85 ppm, measured 2026-12-10"). Other
// plans keep the grid as typed and are left as they are.
void setPlanFieldCalibration(PlanPicture &picture, const design::FieldCalibration &field);
// The calibration a design's record (run.json's "design") names; all 0 when
// it names none.
design::FieldCalibration fieldCalibrationOfRecord(const QJsonObject &designRecord);

// How many spots a run has reached, from what it reported last.
int spotsReachedBy(const run::RunProgress &progress,
                   const std::vector<run::ExposureResult> &results);

QImage drawPlanPicture(const PlanPicture &picture);
// Draws at the painter's origin, in the painter's own scale; the size drawn is
// planPictureSize(). Texts too small to be read at the painter's scale are left
// out (a spot then shows as a cell of its colour), and so are thumbnails of a
// pixel or two.
void drawPlanPicture(QPainter &painter, const PlanPicture &picture);
// The same for the part of the picture within `only` (picture pixels) alone,
// clipped to it: what lies there is drawn again over what was there, so that a
// cached picture follows a run a few spots at a time.
void drawPlanPicture(QPainter &painter, const PlanPicture &picture, const QRect &only);
// A picture too large to be read at 100 % (more than FullSizeSpots spots a
// side) in parts at full size, for the run record: the spots whose cells lie
// in `cells` (x across from the left, y down from the top, as planGridCell),
// drawn as on the picture, without its header. `cells` is cut to the grid.
QImage drawPlanPicturePart(const PlanPicture &picture, const QRect &cells);
// Which of the plan's frames (by index) have a thumbnail drawn when the
// picture is drawn at `device` device pixels per picture pixel: a thumbnail
// of a pixel or two is left out, and its file need not be read.
std::vector<bool> planFramesDrawn(const PlanPicture &picture, double device);
// The part of the picture a spot's drawing covers, in picture pixels (with the
// path's arrows that reach into it); empty for no such spot.
QRect planSpotArea(const PlanPicture &picture, int spot);
