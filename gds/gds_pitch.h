#pragma once

// The mirror pitch in database units as an exact fraction num/den, from the
// pitch in picometres and the database unit in attometres: no floating point
// between the layout's integers and the mirrors.

#include <cstdint>

namespace gds {

struct Pitch
{
    std::int64_t num = 1;
    std::int64_t den = 1;
};

// False when the pitch is not above zero or the fraction does not fit.
bool pitchInDbUnits(std::int64_t pitchPm, std::int64_t dbUnitAm, Pitch &pitch);

} // namespace gds
