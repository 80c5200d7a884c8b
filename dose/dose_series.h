#pragma once

// A dose series: one mask at every spot of the grid, the dose changing from
// spot to spot by a fixed step (added, or multiplied for a geometric series),
// so that one run finds a resist's dose.
//
// The k-th dose of the series (k from 0) goes to the k-th spot counted
// "along" one of three orders:
// - "rows": row by row as read on the grid, each row from column 1;
// - "columns": column by column, each column from row 1;
// - "walking order": the order the stage walks (run::serpentine).

#include "run/exposure_plan.h"

#include <QString>

#include <vector>

namespace dose {

enum class StepKind
{
    Add,
    Multiply,
};

enum class SeriesOrder
{
    Rows,
    Columns,
    WalkingOrder,
};

// The combo boxes' texts, written once.
struct StepKindName
{
    StepKind kind;
    const char *text;
};
constexpr StepKindName kStepKindNames[] = {
    {StepKind::Add, "add"},
    {StepKind::Multiply, "multiply"},
};

struct SeriesOrderName
{
    SeriesOrder order;
    const char *text;
};
constexpr SeriesOrderName kSeriesOrderNames[] = {
    {SeriesOrder::Columns, "columns"},
    {SeriesOrder::Rows, "rows"},
    {SeriesOrder::WalkingOrder, "walking order"},
};

struct DoseSeriesInputs
{
    double firstMjCm2 = 0;
    double step = 0; // mJ/cm² to add, or the factor
    StepKind stepKind = StepKind::Add;
    SeriesOrder along = SeriesOrder::Rows;
};

struct SeriesDoses
{
    // One dose per spot of run::serpentine(grid), in that walking order.
    std::vector<double> dosesMjCm2;
    QString error; // why there is no series; empty when the doses hold

    bool ok() const { return error.isEmpty(); }
};

// Where a spot (row and column from 1) stands in the series' counting order;
// walkIndex is its place in the walking order.
int seriesIndex(SeriesOrder along, int row, int column, int rows, int columns, int walkIndex);

// Refuses a first dose that is not above 0, a step that is not a number, a
// factor not above 0, a series that reaches 0 or less or overflows, and a
// step that leaves every spot of a grid of more than one spot at one dose.
SeriesDoses seriesDoses(const DoseSeriesInputs &inputs, const run::GridInputs &grid);

} // namespace dose
