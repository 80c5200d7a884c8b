/*
 * Builds exposure plans from the operator's inputs and answers questions about them. The anonymous
 * walk() lays out the serpentine of spots for every action. listPlan and singlePlan then add the
 * frames and each spot's exposures, while previewPlan leaves the spots empty. The plan's queries
 * each go over every exposure of every spot. Times are held as whole ms plus an optional µs value,
 * and the queries read them through upUs().
 */
#include "run/exposure_plan.h"

#include <algorithm>

namespace run {

int ExposurePlan::exposureCount() const
{
    int n = 0;
    for (const PlanSpot &spot : spots) {
        n += int(spot.exposures.size());
    }
    return n;
}

std::int64_t ExposurePlan::exposureMs() const
{
    std::int64_t ms = 0;
    for (const PlanSpot &spot : spots) {
        for (const PlanExposure &e : spot.exposures) {
            ms += e.upUs();
        }
    }
    // Rounds the total in µs to the nearest ms, halves up: 1500 µs gives 2 ms and 1499 µs gives 1
    // ms.
    return (ms + 500) / 1000;
}

void PlanExposure::setUpUs(std::int64_t us)
{
    // For 157 µs this gives timeMs 0 and timeUs 157; for 20000 µs it gives timeMs 20 and timeUs 0,
    // so upUs() reads 20 * 1000.
    timeMs = int((us + 500) / 1000);
    timeUs = us % 1000 == 0 ? 0 : us;
}

QString msText(std::int64_t us)
{
    // 20000 µs gives "20", 157 µs gives "0.157" and 1500 µs gives "1.500".
    if (us % 1000 == 0) {
        return QString::number(us / 1000);
    }
    return QString::number(double(us) / 1000.0, 'f', 3);
}

QString tooShortFrameText(const ExposurePlan &plan)
{
    std::int64_t shortest = 0;
    int levels = 0;
    for (const PlanSpot &spot : plan.spots) {
        for (const PlanExposure &e : spot.exposures) {
            // A shortest of 0 means none has been found yet; exposures of no time are never
            // counted as the shortest.
            if (e.upUs() > 0 && (shortest == 0 || e.upUs() < shortest)) {
                shortest = e.upUs();
                const std::size_t f = std::size_t(e.frame);
                // A frame index outside the frames gives 0 levels, so the text falls back to "The
                // shortest exposure".
                levels = f < plan.frames.size() ? plan.frames[f].levels : 0;
            }
        }
    }
    // Empty when no exposure has a time, or when the shortest is at least kShortestFrameUs.
    if (shortest == 0 || shortest >= kShortestFrameUs) {
        return {};
    }
    const QString what =
        levels > 2 ? QStringLiteral("The shortest bit plane of %1 gray levels").arg(levels)
                   : QStringLiteral("The shortest exposure");
    return QStringLiteral(
               "%1 would be up for %2 µs; the board cannot show a frame for less than %3 µs. "
               "Lengthen the time or use fewer gray levels. The exposure does not start.")
        .arg(what)
        .arg(shortest)
        .arg(kShortestFrameUs);
}

std::vector<int> ExposurePlan::unusedFrames() const
{
    std::vector<bool> used(frames.size(), false);
    for (const PlanSpot &spot : spots) {
        for (const PlanExposure &e : spot.exposures) {
            // Negative or out-of-range frame indices mark nothing.
            if (e.frame >= 0 && std::size_t(e.frame) < used.size()) {
                used[std::size_t(e.frame)] = true;
            }
        }
    }
    std::vector<int> unused;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) {
            unused.push_back(int(i));
        }
    }
    return unused;
}

bool ExposurePlan::isCyclic() const
{
    const int n = int(frames.size());
    int next = 0;
    for (const PlanSpot &spot : spots) {
        for (const PlanExposure &e : spot.exposures) {
            // With 3 frames the exposures must show 0, 1, 2, 0, 1 and so on. A plan without
            // exposures counts as cyclic, but one with exposures and no frames does not.
            if (n == 0 || e.frame != next) {
                return false;
            }
            next = (next + 1) % n;
        }
    }
    return true;
}

std::vector<PlanSpot> serpentine(const GridInputs &grid)
{
    // Rows or columns below 1 count as 1.
    const int rows = std::max(grid.rows, 1);
    const int columns = std::max(grid.columns, 1);
    std::vector<PlanSpot> spots;
    spots.reserve(std::size_t(rows) * std::size_t(columns));
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < columns; ++k) {
            PlanSpot spot;
            spot.row = r + 1;
            // Odd rows run back towards the origin's column.
            spot.column = r % 2 == 0 ? k + 1 : columns - k;
            // Columns go towards -X, rows towards -Y (x and y kept apart so
            // that 0 stays 0, not -0).
            spot.xMm = spot.column == 1 ? 0.0 : -(spot.column - 1) * grid.stepXmm;
            spot.yMm = spot.row == 1 ? 0.0 : -(spot.row - 1) * grid.stepYmm;
            // The first spot has no move. A new row (k == 0) moves one step towards -Y only,
            // because the serpentine keeps the column.
            if (!spots.empty()) {
                if (k == 0) {
                    spot.moveYmm = -grid.stepYmm;
                } else {
                    spot.moveXmm = r % 2 == 0 ? -grid.stepXmm : grid.stepXmm;
                }
            }
            spots.push_back(spot);
        }
    }
    return spots;
}

namespace {

ExposurePlan walk(Action action, const GridInputs &grid)
{
    ExposurePlan plan;
    plan.action = action;
    plan.grid = grid;
    // The stored grid gets the same clamping as the spots, and a negative wait becomes 0.
    plan.grid.rows = std::max(grid.rows, 1);
    plan.grid.columns = std::max(grid.columns, 1);
    plan.waitMs = std::max(grid.waitMs, 0);
    plan.grid.waitMs = plan.waitMs;
    plan.spots = serpentine(grid);
    return plan;
}

} // namespace

ExposurePlan listPlan(const QStringList &masks, const QVector<int> &timesMs, const GridInputs &grid,
                      bool oneSpot)
{
    ExposurePlan plan = walk(Action::List, grid);
    plan.oneSpot = oneSpot;
    const int n = masks.size();
    for (int i = 0; i < n; ++i) {
        plan.frames.push_back({masks[i], i});
    }
    if (n == 0) {
        return plan;
    }
    // Rows without a time get 0, which begin() in exposure_run.cpp refuses.
    const auto timeOf = [&](int row) { return row < timesMs.size() ? timesMs[row] : 0; };
    int next = 0;
    for (PlanSpot &spot : plan.spots) {
        if (oneSpot) {
            for (int row = 0; row < n; ++row) {
                spot.exposures.push_back({row, timeOf(row)});
            }
        } else {
            // With 2 masks over 5 spots this shows frames 0, 1, 0, 1, 0, which keeps the plan
            // cyclic.
            spot.exposures.push_back({next, timeOf(next)});
            next = (next + 1) % n;
        }
    }
    return plan;
}

ExposurePlan singlePlan(const QString &mask, int timeMs, const GridInputs &grid)
{
    ExposurePlan plan = walk(Action::Single, grid);
    // A listRow of -1 marks a frame that did not come from the list.
    plan.frames.push_back({mask, -1});
    for (PlanSpot &spot : plan.spots) {
        spot.exposures.push_back({0, timeMs});
    }
    return plan;
}

ExposurePlan previewPlan(const GridInputs &grid)
{
    // No frames, and spots with no exposures.
    return walk(Action::Preview, grid);
}

} // namespace run
