#pragma once

// Command codes of the board library's command entry point (export 3), its query
// codes (export 4) and the status values the adapter tells apart.

#include <cstdint>

namespace wlp {

enum Command : uint32_t
{
    CmdStopDisplay = 9,
    CmdStartDisplay = 10,
    CmdResetDmd = 11,
    CmdResetDevice = 13,
    CmdGray = 15,
    CmdTriggerMode = 18,
    CmdSingleTrigger = 19,
    CmdDisplayStartMb = 25,
    CmdDisplayLength = 26,
    CmdI2cRequest = 28,
    CmdI2cResult = 30,
    CmdActiveTime = 31,
    CmdBlankTime = 32,
    CmdPwmDutyCycle = 33,
    CmdReadAfterReset = 34,
};

enum Query : uint32_t
{
    QueryDmdType = 5,
    QueryFpgaVersion = 6,
};

enum Status : uint32_t
{
    StatusOk = 0,
    StatusGrayError = 0x8000000E,
    StatusMemoryTruncated = 0x8000001F,
    StatusI2cBusy = 0x80000020,
    StatusI2cFailed = 0x80000021,
    StatusRefused = 0x8000FFFF,
};

} // namespace wlp
