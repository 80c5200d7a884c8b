#pragma once

// An exposure plan: everything a run will do, as plain data, built before the
// run from the operator's inputs (the window's fields today; a design, a dose
// series or a job file later). The run carries out any plan without knowing
// where it came from.
//
// The board steps through its frames in the order they were downloaded, each
// mask followed by the black frame, and starts again at the first mask after
// the last. A plan therefore lists the frames to download and, spot by spot in
// walking order, which frame each exposure shows; the exposures of the whole
// plan step through the frames in that cyclic order (isCyclic()).
//
// At every spot the run shows the spot's exposures in order, then waits
// `waitMs` and moves to the next spot (a relative move of the stage); after the
// last spot it waits `waitMs` once more and the run ends, sending the stage back
// to the origin (where it stood at the start).

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

namespace run {

enum class Action
{
    List,
    Single,
    Preview,
    // "Action" of the "Dose series" tab: one mask (labelled per spot or not)
    // at every spot, each spot with a dose of its own.
    DoseSeries,
    Design, // "Action" of the "Design" tab: one tile of a design at each spot
};

// The grid as the operator set it in the "Stage" box: spots walked (1 or
// more each way), the stage's steps and the wait before each move.
struct GridInputs
{
    int rows = 1;
    int columns = 1;
    double stepXmm = 0;
    double stepYmm = 0;
    int waitMs = 0;
};

// One mask frame of the board, in download order.
struct PlanFrame
{
    QString file;    // the file as the operator chose it
    int listRow = -1; // the list's row it came from, -1 for none
    // A tile of a design: its row and column in the design's tile grid, from 1
    // (row 1 at the design's top, column 1 at its left); 0 for none.
    int tileRow = 0;
    int tileColumn = 0;
    // A frame of a gray tile (design/gray_levels.h): the binary weight of the
    // bit planes it shows, out of `levels` − 1; 0 for a frame shown whole.
    int levelWeight = 0;
    int levels = 0;
};

struct PlanExposure
{
    int frame = 0;  // index into ExposurePlan::frames
    int timeMs = 0; // how long the mask stays up
    // The time to the microsecond, for a frame whose time is not whole ms (a
    // bit plane of a gray tile); 0 when it is timeMs (timeMs is then its
    // rounding, for what counts in ms).
    std::int64_t timeUs = 0;
    // For an exposure given as a dose: the dose asked and the irradiance at the
    // sample its time was worked out from (timeMs = dose / irradiance, rounded
    // to whole ms). Both 0 for an exposure given as a time.
    double doseMjCm2 = 0;
    double irradianceMwCm2 = 0;

    bool isDosed() const { return doseMjCm2 > 0; }
    std::int64_t upUs() const { return timeUs > 0 ? timeUs : std::int64_t(timeMs) * 1000; }
    // Sets the time to the microsecond (timeMs its rounding, timeUs 0 when whole).
    void setUpUs(std::int64_t us);
};

struct PlanSpot
{
    // The spot as the operator counts it, from 1; column 1 and row 1 are where
    // the run began.
    int row = 1;
    int column = 1;
    // The stage's position asked for, relative to the origin, and the relative
    // move that brings it here from the previous spot (none for the first).
    double xMm = 0;
    double yMm = 0;
    double moveXmm = 0;
    double moveYmm = 0;
    std::vector<PlanExposure> exposures;
};

// Frames put on the board together, and the spots that show them, when the
// plan's frames do not fit on the board at once (run/plan_batches.h).
struct PlanBatch
{
    int firstFrame = 0;
    int frameCount = 0;
    int firstSpot = 0;
    int spotCount = 0;
};

struct ExposurePlan
{
    Action action = Action::List;
    GridInputs grid;     // as read at the start, for the record and the picture
    bool oneSpot = false; // "List on one spot"
    std::vector<PlanFrame> frames;
    std::vector<PlanSpot> spots; // walking order; never empty
    int waitMs = 0;              // before each move, and once after the last spot
    // Empty or one: every frame goes on the board before the run starts.
    std::vector<PlanBatch> batches;

    bool isPreview() const { return action == Action::Preview; }
    // A plan of one spot moves nothing and needs no stage.
    bool needsStage() const { return spots.size() > 1; }
    int exposureCount() const;
    std::int64_t exposureMs() const;
    // Frames that no exposure of the plan shows, in frame order.
    std::vector<int> unusedFrames() const;
    // True when the exposures step through the frames in download order,
    // starting with the first, as the board shows them.
    bool isCyclic() const;
};

// The shortest time a frame can be shown for: a trigger to the frame and one
// to the black frame after it, each a call into the board's library, take
// some tens of microseconds between them.
constexpr int kShortestFrameUs = 100;

// The box's text when an exposure of the plan is shorter than the board can
// show (a gray tile's least plane, above all); empty when none is.
QString tooShortFrameText(const ExposurePlan &plan);

// A time in ms as the plan, the record and exposures.csv write it: whole ms
// as a whole number ("20"), anything else to the microsecond ("0.157").
QString msText(std::int64_t us);

// The serpentine over a grid: row by row, even rows (from 0) towards -X and odd
// rows back, each new row one step towards -Y. Spots have no exposures yet.
std::vector<PlanSpot> serpentine(const GridInputs &grid);

// "Action" of the "List" tab: with oneSpot every spot shows every row of the
// list in order; otherwise the k-th spot (walking order, from 0) shows row
// k modulo the list's length. masks and timesMs have one entry per row.
ExposurePlan listPlan(const QStringList &masks, const QVector<int> &timesMs, const GridInputs &grid,
                      bool oneSpot);
// "Action" of the "KE-SL" tab: the one mask at every spot.
ExposurePlan singlePlan(const QString &mask, int timeMs, const GridInputs &grid);
// "Preview": the walk alone.
ExposurePlan previewPlan(const GridInputs &grid);

} // namespace run
