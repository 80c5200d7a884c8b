#pragma once

// The job's names for the choices of the "Design" and "Dose series" tabs and
// the names the tabs' own code uses for them, side by side, written once.

#include "design/tiling.h"
#include "dose/dose_label.h"
#include "dose/dose_series.h"
#include "job/job.h"

namespace job {

struct SeamPair
{
    Seam job;
    design::Seam tab;
};
inline constexpr SeamPair kSeamPairs[] = {
    {Seam::Straight, design::Seam::Straight},
    {Seam::Interleaved, design::Seam::Interleaved},
};

// The field's index in design::kFieldSizes.
struct FieldPair
{
    Field job;
    int fieldIndex;
};
inline constexpr FieldPair kFieldPairs[] = {
    {Field::Field1920x1080, 0},
    {Field::Field1024x768, 1},
};

struct StepKindPair
{
    StepKind job;
    dose::StepKind tab;
};
inline constexpr StepKindPair kStepKindPairs[] = {
    {StepKind::Add, dose::StepKind::Add},
    {StepKind::Multiply, dose::StepKind::Multiply},
};

struct AlongPair
{
    Along job;
    dose::SeriesOrder tab;
};
inline constexpr AlongPair kAlongPairs[] = {
    {Along::Columns, dose::SeriesOrder::Columns},
    {Along::Rows, dose::SeriesOrder::Rows},
    {Along::WalkingOrder, dose::SeriesOrder::WalkingOrder},
};

struct CornerPair
{
    Corner job;
    dose::Corner tab;
};
inline constexpr CornerPair kCornerPairs[] = {
    {Corner::TopLeft, dose::Corner::TopLeft},
    {Corner::TopRight, dose::Corner::TopRight},
    {Corner::BottomLeft, dose::Corner::BottomLeft},
    {Corner::BottomRight, dose::Corner::BottomRight},
};

// The tab's value for the job's, and back; every value is in its table.
template <typename Pairs, typename Job> auto tabValue(const Pairs &pairs, Job value)
{
    for (const auto &p : pairs) {
        if (p.job == value) {
            return p.tab;
        }
    }
    return pairs[0].tab;
}
template <typename Pairs, typename Tab> auto jobValue(const Pairs &pairs, Tab value)
{
    for (const auto &p : pairs) {
        if (p.tab == value) {
            return p.job;
        }
    }
    return pairs[0].job;
}
inline int fieldIndex(Field field)
{
    for (const FieldPair &p : kFieldPairs) {
        if (p.job == field) {
            return p.fieldIndex;
        }
    }
    return 0;
}
inline Field fieldOfIndex(int index)
{
    for (const FieldPair &p : kFieldPairs) {
        if (p.fieldIndex == index) {
            return p.job;
        }
    }
    return kFieldPairs[0].job;
}

} // namespace job
