/*
 * Turns a dose and an irradiance, both finite and above 0, into the whole-millisecond time the
 * board runs, and a time back into the dose it delivers.
 */
#include "dose/dose_time.h"

#include <cmath>

namespace dose {

DosedTime timeForDose(double doseMjCm2, double irradianceMwCm2)
{
    DosedTime t;
    if (!std::isfinite(doseMjCm2) || doseMjCm2 <= 0) {
        t.error = QStringLiteral("The dose must be a number above 0 mJ/cm².");
        return t;
    }
    if (!std::isfinite(irradianceMwCm2) || irradianceMwCm2 <= 0) {
        t.error = QStringLiteral("There is no irradiance above 0 mW/cm² to work the time out from.");
        return t;
    }
    // Multiplying first keeps exact quotients exact (1000 / 400 is 2.5, not a
    // hair under it), so halves round as written.
    const double ms = doseMjCm2 * 1000.0 / irradianceMwCm2;
    // The limit is checked on the double, before llround, so an overlong or infinite quotient
    // never reaches the int conversion.
    if (!std::isfinite(ms) || ms > kMaxDosedTimeMs) {
        t.error = QStringLiteral("A dose of %1 mJ/cm² at %2 mW/cm² takes longer than %3 s.")
                      .arg(doseMjCm2)
                      .arg(irradianceMwCm2)
                      .arg(kMaxDosedTimeMs / 1000);
        return t;
    }
    const long long rounded = std::llround(ms);
    // Example: 100 mJ/cm² at 40 mW/cm² gives 2500 ms, while 0.4 ms rounds to 0 and is raised to 1.
    t.timeMs = rounded < 1 ? 1 : int(rounded);
    return t;
}

double doseDelivered(double upMs, double irradianceMwCm2)
{
    return upMs * irradianceMwCm2 / 1000.0;
}

} // namespace dose
