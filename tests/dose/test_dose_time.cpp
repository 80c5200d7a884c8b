// Times from doses: dose / irradiance rounded to the nearest whole ms (halves
// up), never below 1 ms, and refused when either value is no value or the time
// is absurdly long.
#include "dose/dose_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct TimeCase
{
    const char *name;
    double doseMjCm2;
    double irradianceMwCm2;
    // A time of 0 marks a case that must be refused.
    int timeMs; // 0: refused
    const char *errorPart;
};

TEST(DoseTime, RoundedToWholeMilliseconds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1 / 400 is 2.5 ms, which rounds up to 3; 1 / 800 is 1.25, giving 1; 3 / 1600 is 1.875,
    // giving 2. 0.4 ms is raised to 1. 3600 mJ at 1 mW/cm² is 3600 s, the longest allowed. An
    // irradiance of 1e-320 makes the time overflow and is refused as too long.
    const TimeCase cases[] = {
        {"exact", 50, 20, 2500, ""},
        {"series step", 60, 20, 3000, ""},
        {"a decimal dose", 86.4, 20, 4320, ""},
        {"rounded down", 103.68, 20, 5184, ""},
        {"rounded up", 124.416, 20, 6221, ""},
        {"a half rounds up", 1, 400, 3, ""},
        {"below a half rounds down", 1, 800, 1, ""},
        {"above a half rounds up", 3, 1600, 2, ""},
        {"under a millisecond is 1 ms", 0.0004, 1, 1, ""},
        {"a tenth of a millisecond is 1 ms", 0.1, 1000, 1, ""},
        {"the longest time", 3600, 1, 3600000, ""},
        {"longer than an hour", 3600.001, 1, 0, "takes longer than 3600 s"},
        {"dose 0", 0, 20, 0, "The dose must be a number above 0"},
        {"dose below 0", -50, 20, 0, "The dose must be a number above 0"},
        {"dose not a number", nan, 20, 0, "The dose must be a number above 0"},
        {"dose infinite", inf, 20, 0, "The dose must be a number above 0"},
        {"irradiance 0", 50, 0, 0, "no irradiance above 0"},
        {"irradiance below 0", 50, -20, 0, "no irradiance above 0"},
        {"irradiance not a number", 50, nan, 0, "no irradiance above 0"},
        {"irradiance so small the time overflows", 50, 1e-320, 0, "takes longer"},
    };
    for (const TimeCase &c : cases) {
        const dose::DosedTime t = dose::timeForDose(c.doseMjCm2, c.irradianceMwCm2);
        if (c.timeMs > 0) {
            EXPECT_TRUE(t.ok()) << c.name << ": " << t.error.toStdString();
            EXPECT_EQ(t.timeMs, c.timeMs) << c.name;
        } else {
            EXPECT_FALSE(t.ok()) << c.name;
            EXPECT_TRUE(t.error.contains(QString::fromUtf8(c.errorPart))) << c.name << ": " << t.error.toStdString();
        }
    }
}

TEST(DoseTime, DeliveredDoseIsTimeTimesIrradiance)
{
    // The time is in ms and may be fractional: 2500 ms at 20 mW/cm² gives 2500 x 20 / 1000 = 50,
    // and 2500.012 ms gives 50.00024.
    EXPECT_DOUBLE_EQ(dose::doseDelivered(2500, 20), 50);
    EXPECT_NEAR(dose::doseDelivered(2500.012, 20), 50.00024, 1e-12);
    EXPECT_DOUBLE_EQ(dose::doseDelivered(0, 20), 0);
}

} // namespace
