/*
 * One X-macro list names every entry point of the stage library together with a shape. Each
 * consumer passes its own X to TANGO_ENTRY_POINTS to get declarations, slots, lookups or
 * forwarders. The TANGO_ARGS machinery turns a shape such as (i, d, p) into a parameter list, a
 * list of names or a list of types. The header also declares the C exports and builds a constexpr
 * table of names and stringized shapes. A static_assert pins the count, so adding or removing a
 * line fails the build until the count is updated.
 */
#pragma once

// The stage controller library "Tango_DLL": its entry points, written once.
//
// Every entry point is a plain C function that returns an int and takes the LSID
// (the library's handle of one controller session) first, then the arguments of
// its shape. A shape has one letter per argument:
//   i  32-bit integer (int)
//   d  double
//   b  8-bit value (std::uint8_t)
//   p  pointer handed through unchanged (void *)
//   s  pointer to a zero-terminated 8-bit text (const char *): a p that callers
//      fill with a port name
// The list is in the library's order. The binding (stage/tango_control.h) builds
// its slot table, its lookups and its forwarders from it, and the virtual stage
// (sim/stage) its exports. LSX_CreateLSID and LSX_FreeLSID, which make and free
// the LSID itself, close the library's list; they have no LSID in front and no
// forwarder, so they are declared on their own below.

#include <cstdint>

// X(name without "LSX_", (shape))
#define TANGO_ENTRY_POINTS(X)                                                                      \
    X(Connect, ())                                                                                 \
    X(ConnectSimple, (i, s, i, i))                                                                 \
    X(ConnectEx, (p))                                                                              \
    X(Disconnect, ())                                                                              \
    X(GetDLLVersionString, (p, i))                                                                 \
    X(LoadConfig, (p))                                                                             \
    X(SaveConfig, (p))                                                                             \
    X(MoveAbs, (d, d, d, d, i))                                                                    \
    X(MoveRel, (d, d, d, d, i))                                                                    \
    X(Calibrate, ())                                                                               \
    X(RMeasure, ())                                                                                \
    X(SetPitch, (d, d, d, d))                                                                      \
    X(SetPos, (d, d, d, d))                                                                        \
    X(SetActiveAxes, (i))                                                                          \
    X(SetVel, (d, d, d, d))                                                                        \
    X(SetAccel, (d, d, d, d))                                                                      \
    X(SetReduction, (d, d, d, d))                                                                  \
    X(SetDelay, (i))                                                                               \
    X(SetSwitchPolarity, (i, i, i, i))                                                             \
    X(SetSwitchActive, (i, i, i, i))                                                               \
    X(SetJoystickOn, (i, i))                                                                       \
    X(SetJoystickOff, ())                                                                          \
    X(SoftwareReset, ())                                                                           \
    X(SetDigitalOutput, (i, i))                                                                    \
    X(GetDigitalInputs, (p))                                                                       \
    X(SetAnalogOutput, (i, i))                                                                     \
    X(GetAnalogInput, (i, p))                                                                      \
    X(GetHdiKeys, (p, p, p, p))                                                                    \
    X(SetLimit, (i, d, d))                                                                         \
    X(SetLimitControl, (i, i))                                                                     \
    X(GetPos, (p, p, p, p))                                                                        \
    X(GetStatus, (p, i))                                                                           \
    X(GetEncoderMask, (p))                                                                         \
    X(StopAxes, ())                                                                                \
    X(SetAbortFlag, ())                                                                            \
    X(MoveRelSingleAxis, (i, d, i))                                                                \
    X(MoveAbsSingleAxis, (i, d, i))                                                                \
    X(SetControlPars, ())                                                                          \
    X(SetMotorCurrent, (d, d, d, d))                                                               \
    X(SetVelSingleAxis, (i, d))                                                                    \
    X(SetAccelSingleAxis, (i, d))                                                                  \
    X(CalibrateEx, (i))                                                                            \
    X(RMeasureEx, (i))                                                                             \
    X(SetShowProt, (i))                                                                            \
    X(GetAnalogInputs2, (p, p, p))                                                                 \
    X(SendString, (p, p, i, i, i))                                                                 \
    X(SetSpeedPoti, (i))                                                                           \
    X(SetTVRMode, (i, i, i, i))                                                                    \
    X(SetAutoStatus, (i))                                                                          \
    X(GetStatusAxis, (p, i))                                                                       \
    X(SetDigIO_Off, (i))                                                                           \
    X(SetDigIO_Polarity, (i, i))                                                                   \
    X(SetDigIO_EmergencyStop, (i))                                                                 \
    X(SetDigIO_Distance, (i, i, d, i))                                                             \
    X(SetDimensions, (i, i, i, i))                                                                 \
    X(MoveRelShort, ())                                                                            \
    X(SetEncoderPeriod, (d, d, d, d))                                                              \
    X(SetJoystickDir, (i, i, i, i))                                                                \
    X(SetEncoderMask, (i))                                                                         \
    X(SetGear, (d, d, d, d))                                                                       \
    X(SetHandWheelOn, (i, i))                                                                      \
    X(SetHandWheelOff, ())                                                                         \
    X(SetFactorTVR, (d, d, d, d))                                                                  \
    X(SetTargetWindow, (d, d, d, d))                                                               \
    X(SetController, (i, i, i, i))                                                                 \
    X(SetControllerCall, (i))                                                                      \
    X(SetControllerSteps, (d, d, d, d))                                                            \
    X(SetControllerFactor, (d, d, d, d))                                                           \
    X(SetControllerTWDelay, (i))                                                                   \
    X(SetEncoderRefSignal, (i, i, i, i))                                                           \
    X(SetEncoderPosition, (i))                                                                     \
    X(GetVersionStr, (p, i))                                                                       \
    X(GetError, (p))                                                                               \
    X(GetPosSingleAxis, (i, p))                                                                    \
    X(SetDistance, (d, d, d, d))                                                                   \
    X(GetPosEx, (p, p, p, p, i))                                                                   \
    X(SetShowCmdList, (i))                                                                         \
    X(SetWriteLogText, (i))                                                                        \
    X(SetControllerTimeout, (i))                                                                   \
    X(SetEncoderActive, (i))                                                                       \
    X(GetSnapshotCount, (p))                                                                       \
    X(GetSnapshotPos, (p, p, p, p))                                                                \
    X(SetCorrTblOff, ())                                                                           \
    X(SetCorrTblOn, (p))                                                                           \
    X(SetFactorMode, (i, d, d, d, d))                                                              \
    X(SetSnapshot, (i))                                                                            \
    X(SetSnapshotPar, (i, i))                                                                      \
    X(SetTrigger, (i))                                                                             \
    X(SetTriggerPar, (i, i, i, d))                                                                 \
    X(SetLanguage, (p))                                                                            \
    X(GetSwitches, (p))                                                                            \
    X(GetSerialNr, (p, i))                                                                         \
    X(SetCalibOffset, (d, d, d, d))                                                                \
    X(SetRMOffset, (d, d, d, d))                                                                   \
    X(GetSnapshotPosArray, (i, p, p, p, p))                                                        \
    X(SetAxisDirection, (i, i, i, i))                                                              \
    X(SetCalibrateDir, (i, i, i, i))                                                               \
    X(LStepSave, ())                                                                               \
    X(SetBPZ, (i))                                                                                 \
    X(SetBPZTrackballFactor, (d))                                                                  \
    X(SetBPZTrackballBackLash, (d, d, d, d))                                                       \
    X(SetBPZJoyspeed, (i, d))                                                                      \
    X(SetJoystickWindow, (i))                                                                      \
    X(SetCurrentDelay, (i, i, i, i))                                                               \
    X(MoveEx, (d, d, d, d, i, i, i))                                                               \
    X(WaitForAxisStop, (i, i, p))                                                                  \
    X(SetProcessMessagesProc, (p))                                                                 \
    X(SendStringPosCmd, (p, p, i, i, i))                                                           \
    X(SetDigitalOutputs, (i))                                                                      \
    X(SetWriteLogTextFN, (i, p))                                                                   \
    X(SetDigitalOutputsE, (i))                                                                     \
    X(GetDigitalInputsE, (p))                                                                      \
    X(EnableCommandRetry, (i))                                                                     \
    X(SetXYAxisComp, (i))                                                                          \
    X(GetVersionStrDet, (p, i))                                                                    \
    X(SetCommandTimeout, (i, i, i))                                                                \
    X(SetExtValue, (i, i))                                                                         \
    X(FlushBuffer, (i))                                                                            \
    X(GetEEPRomValue, (b, p))                                                                      \
    X(SetEEPRomValue, (b, b))                                                                      \
    X(GetXYAxisComp, (p))                                                                          \
    X(GetDimensions, (p, p, p, p))                                                                 \
    X(GetPitch, (p, p, p, p))                                                                      \
    X(GetGear, (p, p, p, p))                                                                       \
    X(GetVel, (p, p, p, p))                                                                        \
    X(GetAccel, (p, p, p, p))                                                                      \
    X(SetVelFac, (d, d, d, d))                                                                     \
    X(GetVelFac, (p, p, p, p))                                                                     \
    X(GetSpeedPoti, (p))                                                                           \
    X(GetMotorCurrent, (p, p, p, p))                                                               \
    X(GetReduction, (p, p, p, p))                                                                  \
    X(GetCurrentDelay, (p, p, p, p))                                                               \
    X(SetOutFuncLev, (d, d, d, d))                                                                 \
    X(GetOutFuncLev, (p, p, p, p))                                                                 \
    X(GetActiveAxes, (p))                                                                          \
    X(GetAxisDirection, (p, p, p, p))                                                              \
    X(GetCalibOffset, (p, p, p, p))                                                                \
    X(GetRMOffset, (p, p, p, p))                                                                   \
    X(GetCalibrateDir, (p, p, p, p))                                                               \
    X(SetCalibBackSpeed, (i))                                                                      \
    X(GetCalibBackSpeed, (p))                                                                      \
    X(SetRefSpeed, (i))                                                                            \
    X(GetRefSpeed, (p))                                                                            \
    X(SetPowerAmplifier, (i))                                                                      \
    X(GetPowerAmplifier, (p))                                                                      \
    X(SetMotorTablePatch, (i))                                                                     \
    X(GetMotorTablePatch, (p))                                                                     \
    X(SetJoystickFilter, (i))                                                                      \
    X(GetJoystickFilter, (p))                                                                      \
    X(SetStopPolarity, (i))                                                                        \
    X(GetStopPolarity, (p))                                                                        \
    X(SetVLevel, (i, d, d))                                                                        \
    X(GetVLevel, (i, p, p))                                                                        \
    X(SetStopAccel, (d, d, d, d))                                                                  \
    X(GetStopAccel, (p, p, p, p))                                                                  \
    X(GetVersionStrInfo, (p, i))                                                                   \
    X(GetStatusLimit, (p, i))                                                                      \
    X(GetSecurityErr, (p))                                                                         \
    X(GetSecurityStatus, (p))                                                                      \
    X(GetDelay, (p))                                                                               \
    X(GetDistance, (p, p, p, p))                                                                   \
    X(ClearPos, (i))                                                                               \
    X(SetDigJoySpeed, (d, d, d, d))                                                                \
    X(GetDigJoySpeed, (p, p, p, p))                                                                \
    X(GetJoystickDir, (p, p, p, p))                                                                \
    X(GetJoystick, (p, p, p, p))                                                                   \
    X(GetJoystickWindow, (p))                                                                      \
    X(GetHandWheel, (p, p, p))                                                                     \
    X(GetBPZ, (p))                                                                                 \
    X(GetBPZTrackballFactor, (p))                                                                  \
    X(GetBPZTrackballBackLash, (p, p, p, p))                                                       \
    X(GetBPZJoyspeed, (i, p))                                                                      \
    X(GetLimitControl, (i, p))                                                                     \
    X(SetAutoLimitAfterCalibRM, (i))                                                               \
    X(GetAutoLimitAfterCalibRM, (p))                                                               \
    X(GetSwitchPolarity, (p, p, p, p))                                                             \
    X(GetSwitchActive, (p, p, p, p))                                                               \
    X(GetTVRMode, (p, p, p, p))                                                                    \
    X(GetFactorTVR, (p, p, p, p))                                                                  \
    X(SetTVROutMode, (i, i, i, i))                                                                 \
    X(GetTVROutMode, (p, p, p, p))                                                                 \
    X(SetTVROutResolution, (i, i, i, i))                                                           \
    X(GetTVROutResolution, (p, p, p, p))                                                           \
    X(SetTVROutPitch, (d, d, d, d))                                                                \
    X(GetTVROutPitch, (p, p, p, p))                                                                \
    X(SetVelTVRO, (d, d, d, d))                                                                    \
    X(GetVelTVRO, (p, p, p, p))                                                                    \
    X(SetAccelTVRO, (d, d, d, d))                                                                  \
    X(GetAccelTVRO, (p, p, p, p))                                                                  \
    X(SetVelSingleAxisTVRO, (i, d))                                                                \
    X(SetAccelSingleAxisTVRO, (i, d))                                                              \
    X(SetPosTVRO, (d, d, d, d))                                                                    \
    X(GetPosTVRO, (p, p, p, p))                                                                    \
    X(MoveAbsTVRO, (d, d, d, d, i))                                                                \
    X(MoveRelTVRO, (d, d, d, d, i))                                                                \
    X(MoveRelTVROSingleAxis, (i, d, i))                                                            \
    X(MoveAbsTVROSingleAxis, (i, d, i))                                                            \
    X(GetStatusTVRO, (p, i))                                                                       \
    X(GetTargetWindow, (p, p, p, p))                                                               \
    X(GetEncoderPeriod, (p, p, p, p))                                                              \
    X(GetEncoderRefSignal, (p, p, p, p))                                                           \
    X(GetEncoderPosition, (p))                                                                     \
    X(GetEncoderActive, (p))                                                                       \
    X(GetController, (p, p, p, p))                                                                 \
    X(GetControllerCall, (p))                                                                      \
    X(GetControllerSteps, (p, p, p, p))                                                            \
    X(GetControllerFactor, (p, p, p, p))                                                           \
    X(GetControllerTWDelay, (p))                                                                   \
    X(GetControllerTimeout, (p))                                                                   \
    X(SetCtrFastMoveOn, ())                                                                        \
    X(SetCtrFastMoveOff, ())                                                                       \
    X(GetCtrFastMove, (p))                                                                         \
    X(ClearCtrFastMoveCounter, ())                                                                 \
    X(GetCtrFastMoveCounter, (p, p, p, p))                                                         \
    X(ClearEncoder, (i))                                                                           \
    X(GetEncoder, (p, p, p, p))                                                                    \
    X(GetTrigger, (p))                                                                             \
    X(GetTriggerPar, (p, p, p, p))                                                                 \
    X(GetSnapshot, (p))                                                                            \
    X(SetSnapshotFilter, (i))                                                                      \
    X(GetSnapshotFilter, (p))                                                                      \
    X(GetSnapshotPar, (p, p))                                                                      \
    X(GetLimit, (i, p, p))

// Argument machinery. TANGO_ARGS(M, shape) expands M(letter, n) for the n-th
// argument (n from 1) of a shape, separated by commas; TANGO_MORE_ARGS(M, shape)
// puts a comma in front of each one, for argument lists that follow the LSID.
// Shapes hold up to seven arguments; an unknown letter or an eighth argument
// does not compile.
#define TANGO_TYPE_i int
// Each letter is pasted onto TANGO_TYPE_ to form its C type, so these five macros are the only
// letters that can name a type.
#define TANGO_TYPE_d double
// In the list, b appears only in the EEPROM getter and setter, which pass 8-bit values.
#define TANGO_TYPE_b std::uint8_t
// A p is passed through as an untyped pointer. Getters such as GetPos take several of them for the
// library to write into, so their pointee types are not fixed here.
#define TANGO_TYPE_p void *
// In the list, only ConnectSimple's second argument uses s. It is a typed text pointer, where p
// would leave it untyped.
#define TANGO_TYPE_s const char *

// Trace: TANGO_ARGS(TANGO_PARAM, (i, s)) unparenthesises the shape and pads it with eight empty
// arguments. a1 = i and a2 = s, and slots 3 to 8 are empty. This gives TANGO_FIRST_i(M,1)
// TANGO_NEXT_s(M,2) followed by empty TANGO_NEXT_(M,n) and TANGO_NO_EIGHTH_, i.e. "int a1 , const
// char * a2". The padding keeps a1 to a8 bound for any shape of up to seven letters.
#define TANGO_ARGS(M, shape) TANGO_ARGS_I(TANGO_FIRST_, M, TANGO_UNPAREN shape, , , , , , , , )
// Starts with TANGO_NEXT_ as well, so even the first argument gets a leading comma. (d, i) with
// TANGO_ARG_NAME gives ", a1 , a2", which can follow lsid directly. An empty shape gives nothing,
// leaving just the lsid.
#define TANGO_MORE_ARGS(M, shape) TANGO_ARGS_I(TANGO_NEXT_, M, TANGO_UNPAREN shape, , , , , , , , )
// Strips the shape's parentheses, so (d, d) becomes the two tokens d and d separated by a comma.
#define TANGO_UNPAREN(...) __VA_ARGS__
// This extra level is what makes the split work. In TANGO_ARGS, TANGO_UNPAREN (i, s) reaches here
// as a single argument, its comma still inside parentheses. It is macro-expanded while
// substituting __VA_ARGS__, so TANGO_ARGS_II sees the letters as separate arguments.
#define TANGO_ARGS_I(first, M, ...) TANGO_ARGS_II(first, M, __VA_ARGS__)
// The ## pastes act on the raw letters, giving TANGO_FIRST_d or TANGO_NEXT_p. An empty slot pastes
// to the bare prefix, which expands to nothing. A letter in the eighth slot forms an undefined
// TANGO_NO_EIGHTH_ name, and any other unknown letter forms an undefined TANGO_FIRST_ or
// TANGO_NEXT_ name. Either is left as an identifier followed by (M, n) and fails to compile.
// Anything beyond the eighth slot, including the leftover padding, falls into the ignored rest.
#define TANGO_ARGS_II(first, M, a1, a2, a3, a4, a5, a6, a7, a8, ...)                               \
    first##a1(M, 1) TANGO_NEXT_##a2(M, 2) TANGO_NEXT_##a3(M, 3) TANGO_NEXT_##a4(M, 4)              \
        TANGO_NEXT_##a5(M, 5) TANGO_NEXT_##a6(M, 6) TANGO_NEXT_##a7(M, 7) TANGO_NO_EIGHTH_##a8
#define TANGO_NO_EIGHTH_
// An empty shape leaves a1 empty, so this expands to nothing and a shape of () adds no arguments.
#define TANGO_FIRST_(M, n)
// The first argument of TANGO_ARGS gets no leading comma, so its list can stand alone between
// parentheses.
#define TANGO_FIRST_i(M, n) M(i, n)
#define TANGO_FIRST_d(M, n) M(d, n)
#define TANGO_FIRST_b(M, n) M(b, n)
#define TANGO_FIRST_p(M, n) M(p, n)
#define TANGO_FIRST_s(M, n) M(s, n)
// Padding slots past the shape's length paste to this and vanish. A three-letter shape leaves
// slots 4 to 7 empty.
#define TANGO_NEXT_(M, n)
// The leading comma separates this argument from the previous one or, in TANGO_MORE_ARGS, from the
// lsid.
#define TANGO_NEXT_i(M, n) , M(i, n)
#define TANGO_NEXT_d(M, n) , M(d, n)
#define TANGO_NEXT_b(M, n) , M(b, n)
#define TANGO_NEXT_p(M, n) , M(p, n)
#define TANGO_NEXT_s(M, n) , M(s, n)

// Ready-made M arguments: "int a1", "a1", "int".
#define TANGO_PARAM(letter, n) TANGO_TYPE_##letter a##n
// Yields the same names a1, a2 that TANGO_PARAM declares, so a forwarder can pass its own
// parameters straight on.
#define TANGO_ARG_NAME(letter, n) a##n
// Yields the type alone, for the slot table's function pointer types, where parameter names are
// not needed.
#define TANGO_ARG_TYPE(letter, n) TANGO_TYPE_##letter

// What the library exports.
extern "C" {
// Example: X(MoveAbs, (d, d, d, d, i)) expands to int LSX_MoveAbs(int lsid , double a1 , double a2
// , double a3 , double a4 , int a5). Inside extern "C" the names are not mangled, so they match
// the "LSX_" strings the binding resolves.
#define TANGO_DECLARE_EXPORT(name, shape)                                                          \
    int LSX_##name(int lsid TANGO_MORE_ARGS(TANGO_PARAM, shape));
// Because C-linkage functions cannot be overloaded, a definition elsewhere whose parameters differ
// from its shape conflicts with this declaration and does not compile.
TANGO_ENTRY_POINTS(TANGO_DECLARE_EXPORT)
#undef TANGO_DECLARE_EXPORT
int LSX_CreateLSID(int *lsid);
// CreateLSID writes the new handle through its pointer, and FreeLSID takes it by value. Neither
// has an LSID in front, which is why they stand outside the list and the shape machinery.
int LSX_FreeLSID(int lsid);
}

namespace tango {

// One entry point of the list: its exported name and its shape as written above.
struct EntryPointInfo
{
    // The exported symbol, "LSX_" included, as the library's lookup uses it.
    const char *name;
    // The shape as stringized from the list, parentheses included, e.g. "(d, d, d, d, i)". "()"
    // means no arguments beyond the LSID. The empty "" of the last two entries sets them apart
    // from "()".
    const char *shape;
};

// Every entry point in the library's order, LSX_CreateLSID and LSX_FreeLSID last
// (with an empty shape: they are not called with an LSID in front).
// clang-format off
inline constexpr EntryPointInfo kEntryPoints[] = {
#define TANGO_INFO(name, shape) {"LSX_" #name, #shape},
    TANGO_ENTRY_POINTS(TANGO_INFO)
#undef TANGO_INFO
    {"LSX_CreateLSID", ""},
    {"LSX_FreeLSID", ""},
};
// clang-format on
inline constexpr int kEntryPointCount = int(sizeof kEntryPoints / sizeof kEntryPoints[0]);

// Those with a forwarder: all but LSX_CreateLSID and LSX_FreeLSID.
#define TANGO_COUNT_ONE(name, shape) +1
// Each X line expands to +1, so this is 0 +1 +1 … and equals the number of lines in the list as a
// constant expression.
inline constexpr int kForwardedCount = 0 TANGO_ENTRY_POINTS(TANGO_COUNT_ONE);
#undef TANGO_COUNT_ONE

// Adding or removing an X line changes kForwardedCount and breaks the build until 223 is updated.
// The second clause checks that the table holds exactly the two extra LSID entries on top of the
// list.
static_assert(kForwardedCount == 223 && kEntryPointCount == kForwardedCount + 2,
              "the stage library has 225 entry points, 223 of them forwarded");

} // namespace tango
