#pragma once

// The exposure time of a dose: a dose in mJ/cm² over an irradiance in mW/cm²
// is seconds. The board times whole milliseconds, so the time is rounded to
// the nearest one (halves up), and never below 1 ms.

#include <QString>

namespace dose {

// Longer than any resist asks; a longer time means a typing slip (a dose in
// µJ typed as mJ, an irradiance in W typed as mW).
constexpr int kMaxDosedTimeMs = 3600 * 1000;

struct DosedTime
{
    int timeMs = 0;
    QString error; // why no time can be given; empty when timeMs holds

    bool ok() const { return error.isEmpty(); }
};

DosedTime timeForDose(double doseMjCm2, double irradianceMwCm2);

// The dose a time delivers at an irradiance, for the record (up_ms × irradiance).
double doseDelivered(double upMs, double irradianceMwCm2);

} // namespace dose
