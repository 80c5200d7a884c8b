// The doses of a series, spot by spot in the stage's walking order, for each
// counting order and step kind, and the series that are refused.
#include "dose/dose_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using dose::SeriesOrder;
using dose::StepKind;

// The expected doses are listed in the order the stage visits spots, not row by row.
struct SeriesCase
{
    const char *name;
    int rows, columns;
    dose::DoseSeriesInputs inputs;
    std::vector<double> expected; // in walking order
};

// A 2 x 3 grid is walked (1,1) (1,2) (1,3) (2,3) (2,2) (2,1).
TEST(DoseSeries, DosesOfEverySpotInWalkingOrder)
{
    const SeriesCase cases[] = {
        {"linear along rows", 2, 3, {10, 5, StepKind::Add, SeriesOrder::Rows}, {10, 15, 20, 35, 30, 25}},
        {"linear along columns", 2, 3, {10, 5, StepKind::Add, SeriesOrder::Columns}, {10, 20, 30, 35, 25, 15}},
        {"linear in walking order", 2, 3, {10, 5, StepKind::Add, SeriesOrder::WalkingOrder}, {10, 15, 20, 25, 30, 35}},
        {"falling linear", 1, 5, {100, -20, StepKind::Add, SeriesOrder::Rows}, {100, 80, 60, 40, 20}},
        {"geometric in walking order",
         3,
         3,
         {50, 1.2, StepKind::Multiply, SeriesOrder::WalkingOrder},
         {50, 60, 72, 86.4, 103.68, 124.416, 149.2992, 179.15904, 214.990848}},
        {"geometric along rows", 2, 2, {10, 2, StepKind::Multiply, SeriesOrder::Rows}, {10, 20, 80, 40}},
        {"geometric along columns", 2, 2, {10, 2, StepKind::Multiply, SeriesOrder::Columns}, {10, 40, 80, 20}},
        {"halving", 1, 4, {80, 0.5, StepKind::Multiply, SeriesOrder::Rows}, {80, 40, 20, 10}},
        {"one column: rows and columns agree", 3, 1, {5, 1, StepKind::Add, SeriesOrder::Columns}, {5, 6, 7}},
        {"one spot needs no change", 1, 1, {42, 0, StepKind::Add, SeriesOrder::Rows}, {42}},
    };
    for (const SeriesCase &c : cases) {
        // Only rows and columns matter to the doses; the other grid fields are set to 1, 1 and 0.
        const dose::SeriesDoses doses = dose::seriesDoses(c.inputs, {c.rows, c.columns, 1, 1, 0});
        EXPECT_TRUE(doses.ok()) << c.name << ": " << doses.error.toStdString();
        ASSERT_EQ(doses.dosesMjCm2.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // The tolerance is relative to the expected dose, because repeated multiplying by 1.2
            // is not exact in floating point.
            EXPECT_NEAR(doses.dosesMjCm2[i], c.expected[i], 1e-9 * c.expected[i]) << c.name << ", spot " << i;
        }
    }
}

// Inputs that must be refused, with text that the error has to contain.
struct RefusedCase
{
    const char *name;
    int rows, columns;
    dose::DoseSeriesInputs inputs;
    const char *errorPart;
};

TEST(DoseSeries, SeriesThatCannotBeExposedAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RefusedCase cases[] = {
        {"first dose 0", 2, 2, {0, 5, StepKind::Add, SeriesOrder::Rows}, "The first dose must be a number above 0"},
        {"first dose below 0", 2, 2, {-1, 5, StepKind::Add, SeriesOrder::Rows}, "The first dose must be"},
        {"first dose not a number", 2, 2, {nan, 5, StepKind::Add, SeriesOrder::Rows}, "The first dose must be"},
        {"step not a number", 2, 2, {10, nan, StepKind::Add, SeriesOrder::Rows}, "The step is not a number."},
        {"factor 0", 2, 2, {10, 0, StepKind::Multiply, SeriesOrder::Rows}, "A step to multiply by must be above 0."},
        {"factor below 0", 2, 2, {10, -2, StepKind::Multiply, SeriesOrder::Rows}, "must be above 0."},
        {"adding 0", 2, 2, {10, 0, StepKind::Add, SeriesOrder::Rows}, "The step leaves every spot at the same dose."},
        {"multiplying by 1", 1, 2, {10, 1, StepKind::Multiply, SeriesOrder::Rows}, "at the same dose"},
        {"falls to 0", 1, 5, {100, -25, StepKind::Add, SeriesOrder::Rows},
         "The series reaches 0 mJ/cm² at row 1, column 5"},
        {"falls below 0 along columns", 3, 2, {10, -4, StepKind::Add, SeriesOrder::Columns},
         "The series reaches -2 mJ/cm² at row 1, column 2"},
        {"overflows", 1, 3, {1e300, 1e300, StepKind::Multiply, SeriesOrder::Rows}, "at row 1, column 2"},
    };
    for (const RefusedCase &c : cases) {
        const dose::SeriesDoses doses = dose::seriesDoses(c.inputs, {c.rows, c.columns, 1, 1, 0});
        EXPECT_FALSE(doses.ok()) << c.name;
        EXPECT_TRUE(doses.error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << doses.error.toStdString();
        // A refused series carries no doses at all, not just the ones before the failing spot.
        EXPECT_TRUE(doses.dosesMjCm2.empty()) << c.name;
    }
}

} // namespace
