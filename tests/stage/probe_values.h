#pragma once

// The argument values the probe passes to every forwarder, by shape letter and
// position (n from 1): distinct per position, with signs and high bits set where
// a type could lose them, so that a changed, dropped or swapped argument shows in
// the virtual stage's journal.

#include <cstdint>

namespace probe {

inline int value_i(int n)
{
    return (n % 2 ? -1 : 1) * (1000 * n + 7);
}
inline double value_d(int n)
{
    return n * 1.25 - 3.0;
}
inline std::uint8_t value_b(int n)
{
    return std::uint8_t(200 + n);
}
inline void *value_p(int n)
{
    return reinterpret_cast<void *>(std::uintptr_t(0x1000 * n + 0x10));
}
inline const char *value_s(int)
{
    return "COM7";
}

} // namespace probe
