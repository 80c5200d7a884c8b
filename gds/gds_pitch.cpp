/*
 * Converts a pitch in picometres and a database unit in attometres into the exact fraction pitchPm
 * * 1e6 / dbUnitAm. Common factors are divided out first, so the final multiplication overflows
 * only when the reduced numerator itself is too large.
 */
#include "gds/gds_pitch.h"

#include <numeric>

namespace gds {

bool pitchInDbUnits(std::int64_t pitchPm, std::int64_t dbUnitAm, Pitch &pitch)
{
    if (pitchPm <= 0 || dbUnitAm <= 0)
        return false;
    constexpr std::int64_t kAmPerPm = 1'000'000;
    // pitchPm * 1e6 / dbUnitAm, reduced before multiplying so it fits.
    const std::int64_t g1 = std::gcd(pitchPm, dbUnitAm);
    std::int64_t num = pitchPm / g1;
    std::int64_t den = dbUnitAm / g1;
    const std::int64_t g2 = std::gcd(kAmPerPm, den);
    den /= g2;
    if (__builtin_mul_overflow(num, kAmPerPm / g2, &num))
        return false;
    pitch = Pitch{num, den};
    return true;
}

} // namespace gds
