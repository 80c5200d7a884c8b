#pragma once

// What the virtual stage's calls return besides 0. The README's "Virtual stage"
// section says which call returns which.

namespace tangosim {

// No connection is open: the call changes nothing.
inline constexpr int kNotConnected = 4;
// A failure asked for through TANGO_SIM_FAIL_*.
inline constexpr int kInjectedFailure = 5;
// A waiting move that LSX_StopAxes ended early: the axes stay where they got to.
inline constexpr int kStoppedByStopAxes = 6;
// A move called while another one is under way: the controller drives one move at a time.
inline constexpr int kMoveUnderWay = 7;

} // namespace tangosim
