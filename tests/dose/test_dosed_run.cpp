// What a dosed run takes from the lamp and the table: the irradiance at the
// intensity the lamp reported, or the one box that says what to measure; and
// list and single-mask plans given doses in place of times.
#include "dose/dosed_plan.h"
#include "dose/run_irradiance.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using dose::CalibrationRow;
using dose::IrradianceCalibration;

struct IntensityCase
{
    const char *name;
    std::optional<int> reported;
    QVector<CalibrationRow> rows;
    double irradiance;     // when the run may go
    QStringList refusal;   // parts of the refusal, none when the run may go
};

TEST(RunIrradiance, TheLampsOwnIntensityDecides)
{
    const QDate day(2026, 12, 1);
    const QVector<CalibrationRow> table = {{20, 8, day, ""}, {80, 29, day, ""}};
    const IntensityCase cases[] = {
        {"between rows", 50, table, 18.5, {}},
        {"on a row", 80, table, 29, {}},
        {"no reply", std::nullopt, table, 0, {"The lamp on COM3 did not report its intensity", "under command control"}},
        {"below the table",
         10,
         table,
         0,
         {"The lamp reports an intensity of 10 %, outside the irradiance table (20 % to 80 %).",
          "Measure the irradiance at the sample at 10 %.", "\"Irradiance\" table on the \"Setting\" tab"}},
        {"above the table", 81, table, 0, {"intensity of 81 %", "at the sample at 81 %."}},
        {"no table", 50, {}, 0, {"No irradiance has been measured.", "at the lamp's intensity of 50 %.", "\"Setting\""}},
    };
    for (const IntensityCase &c : cases) {
        const dose::RunIrradiance r =
            dose::irradianceForRun(c.reported, IrradianceCalibration(c.rows), QStringLiteral("COM3"));
        EXPECT_EQ(r.ok(), c.refusal.isEmpty()) << c.name << ": " << r.refusal.toStdString();
        if (c.refusal.isEmpty()) {
            EXPECT_DOUBLE_EQ(r.irradianceMwCm2, c.irradiance) << c.name;
        }
        for (const QString &part : c.refusal) {
            EXPECT_TRUE(r.refusal.contains(part)) << c.name << ": " << r.refusal.toStdString() << "\nmissing "
                                                  << part.toStdString();
        }
    }
}

std::vector<int> times(const run::ExposurePlan &plan)
{
    std::vector<int> t;
    for (const run::PlanSpot &spot : plan.spots) {
        for (const run::PlanExposure &e : spot.exposures) {
            t.push_back(e.timeMs);
        }
    }
    return t;
}

TEST(DosedPlan, EachExposureTakesTheDoseOfItsFrame)
{
    run::ExposurePlan list = run::listPlan({"a.bmp", "b.bmp"}, {1, 1}, {1, 3, 1, 1, 0}, false);
    ASSERT_EQ(dose::applyDoses(list, {50, 100.01}, 20), QString());
    EXPECT_EQ(times(list), (std::vector<int>{2500, 5001, 2500}));
    for (const run::PlanSpot &spot : list.spots) {
        const run::PlanExposure &e = spot.exposures[0];
        EXPECT_EQ(e.doseMjCm2, e.frame == 0 ? 50 : 100.01);
        EXPECT_EQ(e.irradianceMwCm2, 20);
    }

    run::ExposurePlan oneSpot = run::listPlan({"a.bmp", "b.bmp", "c.bmp"}, {1, 1, 1}, {1, 1, 1, 1, 0}, true);
    ASSERT_EQ(dose::applyDoses(oneSpot, {10, 20, 30}, 40), QString());
    EXPECT_EQ(times(oneSpot), (std::vector<int>{250, 500, 750}));
}

// A gray tile's frames (bit planes of weight 128, 64 and 63 at 256 levels)
// take their weight's share of the dose and of its time, to the µs; a whole
// frame beside them the whole dose.
TEST(DosedPlan, AGrayTilesFramesTakeTheirShareOfTheDose)
{
    run::ExposurePlan plan = run::listPlan({"w128.bmp", "w64.bmp", "w63.bmp", "whole.bmp"},
                                           {1, 1, 1, 1}, {1, 1, 1, 1, 0}, true);
    const int weights[] = {128, 64, 63, 0};
    for (int f = 0; f < 4; ++f) {
        plan.frames[std::size_t(f)].levelWeight = weights[f];
        plan.frames[std::size_t(f)].levels = weights[f] > 0 ? 256 : 0;
    }
    // 102 mJ/cm² at 2 mW/cm²: 51 s in all.
    ASSERT_EQ(dose::applyDoses(plan, {102, 102, 102, 102}, 2), QString());
    const std::int64_t wantUs[] = {25600000, 12800000, 12600000, 51000000};
    const double wantDose[] = {102.0 * 128 / 255, 102.0 * 64 / 255, 102.0 * 63 / 255, 102};
    for (int k = 0; k < 4; ++k) {
        const run::PlanExposure &e = plan.spots[0].exposures[std::size_t(k)];
        EXPECT_EQ(e.upUs(), wantUs[k]) << k;
        EXPECT_DOUBLE_EQ(e.doseMjCm2, wantDose[k]) << k;
    }
    // The least plane's share of a short time is refused, plan dosed all the same.
    plan.frames[2].levelWeight = 1;
    EXPECT_EQ(dose::applyDoses(plan, {0.05, 0.05, 0.05, 0.05}, 2),
              QStringLiteral(
                  "The shortest bit plane of 256 gray levels would be up for 98 µs; the board "
                  "cannot show a frame for less than 100 µs. Lengthen the time or use fewer gray "
                  "levels. The exposure does not start."));
}

struct RefusedCase
{
    const char *name;
    run::ExposurePlan plan;
    std::vector<double> doses;
    double irradiance;
    const char *error;
};

TEST(DosedPlan, RefusedDosesLeaveThePlanAlone)
{
    const run::ExposurePlan list = run::listPlan({"a.bmp", "b.bmp"}, {7, 9}, {1, 2, 1, 1, 0}, false);
    const run::ExposurePlan single = run::singlePlan("a.bmp", 7, {1, 2, 1, 1, 0});
    const RefusedCase cases[] = {
        {"a bad dose on the list's second row", list, {50, 0}, 20,
         "Row 2 of the list: The dose must be a number above 0 mJ/cm²."},
        {"no irradiance", list, {50, 60}, 0,
         "Row 1 of the list: There is no irradiance above 0 mW/cm² to work the time out from."},
        {"a single mask names no row", single, {-1}, 20, "The dose must be a number above 0 mJ/cm²."},
        {"doses that do not match the masks", list, {50}, 20, "1 doses for 2 masks."},
    };
    for (const RefusedCase &c : cases) {
        run::ExposurePlan plan = c.plan;
        EXPECT_EQ(dose::applyDoses(plan, c.doses, c.irradiance), QString::fromUtf8(c.error)) << c.name;
        EXPECT_EQ(times(plan), times(c.plan)) << c.name;
        for (const run::PlanSpot &spot : plan.spots) {
            EXPECT_FALSE(spot.exposures[0].isDosed()) << c.name;
        }
    }
}

} // namespace
