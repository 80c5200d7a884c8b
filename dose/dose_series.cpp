/*
 * Computes one dose per spot. Spots come from run::serpentine in walking order, and each spot's
 * place in the chosen counting order is its index k. The dose is first + k*step, or first*step^k.
 * Inputs are checked before the loop and each dose inside it, and any error leaves no doses.
 */
#include "dose/dose_series.h"

#include <algorithm>
#include <cmath>

namespace dose {

int seriesIndex(SeriesOrder along, int row, int column, int rows, int columns, int walkIndex)
{
    switch (along) {
    case SeriesOrder::Rows:
        // Rows and columns count from 1; with 3 columns, row 2 column 1 gets index 3.
        return (row - 1) * columns + (column - 1);
    case SeriesOrder::Columns:
        return (column - 1) * rows + (row - 1);
    case SeriesOrder::WalkingOrder:
        break;
    }
    // WalkingOrder, and any value outside the enum, uses the spot's place in the walking order.
    return walkIndex;
}

SeriesDoses seriesDoses(const DoseSeriesInputs &inputs, const run::GridInputs &grid)
{
    SeriesDoses out;
    if (!std::isfinite(inputs.firstMjCm2) || inputs.firstMjCm2 <= 0) {
        out.error = QStringLiteral("The first dose must be a number above 0 mJ/cm².");
        return out;
    }
    if (!std::isfinite(inputs.step)) {
        out.error = QStringLiteral("The step is not a number.");
        return out;
    }
    if (inputs.stepKind == StepKind::Multiply && inputs.step <= 0) {
        out.error = QStringLiteral("A step to multiply by must be above 0.");
        return out;
    }
    const std::vector<run::PlanSpot> spots = run::serpentine(grid);
    const int rows = std::max(grid.rows, 1);
    const int columns = std::max(grid.columns, 1);
    // An addend of 0 or a factor of 1 gives the same dose everywhere; this is refused only when
    // there is more than one spot.
    const bool constant = inputs.stepKind == StepKind::Add ? inputs.step == 0 : inputs.step == 1;
    if (constant && spots.size() > 1) {
        out.error = QStringLiteral("The step leaves every spot at the same dose.");
        return out;
    }
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const int k = seriesIndex(inputs.along, spots[i].row, spots[i].column, rows, columns, int(i));
        // Each dose from the first and its index, not from the dose before:
        // no error builds up along a long series.
        const double dose = inputs.stepKind == StepKind::Add ? inputs.firstMjCm2 + k * inputs.step
                                                             : inputs.firstMjCm2 * std::pow(inputs.step, k);
        // Catches a negative addend crossing zero and pow overflowing to infinity. For example,
        // first 10 and step -4 along rows give -2 at k = 3.
        if (!std::isfinite(dose) || dose <= 0) {
            out.error = QStringLiteral("The series reaches %1 mJ/cm² at row %2, column %3; every dose must be "
                                       "a number above 0 mJ/cm².")
                            .arg(dose)
                            .arg(spots[i].row)
                            .arg(spots[i].column);
            out.dosesMjCm2.clear();
            return out;
        }
        out.dosesMjCm2.push_back(dose);
    }
    return out;
}

} // namespace dose
