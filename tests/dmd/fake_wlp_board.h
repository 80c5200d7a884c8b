#pragma once

// A board library made of plain functions over one global fake board: it answers the
// adapter as a board would and records every call, so tests can check what the
// adapter sent, in which order, from which thread and when.

#include "dmd/wlp_adapter.h"
#include "dmd/wlp_library.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fakeboard {

struct Call
{
    int exportNumber = 0;
    uint32_t code = 0;  // command code (export 3) or query (export 4)
    uint32_t param = 0; // command parameter as sent
    int64_t handle = 0;
    uint32_t start = 0; // export 6
    uint32_t length = 0;
    std::string path; // export 15
    int32_t width = 0;
    int32_t height = 0;
    uint8_t bitMask = 0;
    uint32_t gray = 0; // export 25
    uint32_t activeUs = 0;
    uint32_t blankUs = 0;
    int32_t delayTicks = 0; // export 30
    uint8_t flag = 0;
    uint32_t widthTicks = 0;
    int32_t frameCount = 0;
    std::chrono::steady_clock::time_point at;
    std::thread::id thread;
};

struct Board
{
    // How the board answers.
    uint32_t openStatus = 0;
    bool firmwareRunning = true;
    int64_t handleValue = 0x5EED;
    int32_t firmwareDownloadResult = 1;
    int32_t reloadResult = 1;
    std::u16string firmware = u"WLP FW 3.1";
    uint32_t fpgaStatus = 0;
    uint32_t fpgaVersion = 0x2013;
    uint32_t typeStatus = 0;
    uint32_t dmdType = 2;
    uint32_t spdAddress = 0xA5;                           // device address of the memory module
    uint8_t spd[18] = {};                                 // its serial-presence bytes
    std::map<uint32_t, uint32_t> commandStatus;           // by command code, every call
    std::map<uint32_t, std::deque<uint32_t>> statusQueue; // by command code, one per call first
    std::map<uint32_t, uint32_t> commandReply;            // written into the parameter
    std::deque<uint32_t> loadStatusQueue;                 // export 6, one per call, then 0
    std::set<std::string> unconvertible;                  // export 15 returns null for these
    bool keepLoadedBytes = true;                          // copy each block export 6 gets
    uint32_t frequencyStatus = 0;
    uint32_t triggerExtensionStatus = 0;

    // What the board saw.
    std::vector<Call> calls;
    std::vector<std::vector<uint8_t>> loaded; // one per export 6 call, when kept
    uint32_t i2cWord = 0;
    int conversions = 0;
};

// The board every fake entry point works on, guarded by boardMutex().
Board &board();
std::mutex &boardMutex();

// A fresh board: type 2 (".7"), 2 GB module, firmware running.
void reset();

// Serial-presence bytes of the modules the tests use.
void setModuleType2(uint8_t rowBits, uint8_t columnBits, uint8_t b6, uint8_t b17);
void setModuleType1(uint8_t b4, uint8_t b7, uint8_t b8);

// The fake entry points as a table for WlpAdapter.
WlpLibrary table();

// Calls of one export (and command code, when given).
std::vector<Call> callsOf(int exportNumber, int code = -1);
std::size_t callCount();

// The byte export 15 writes at `offset` of the converted frame of the n-th file that
// converted (n counting from 1): never zero, different per file and per row.
uint8_t patternByte(int n, uint64_t offset);

} // namespace fakeboard

// Reaches into the adapter where a test needs a state no real board produces.
struct WlpAdapterTestPeer
{
    static void setRamSize(WlpAdapter &adapter, uint64_t bytes) { adapter.ramBytes = bytes; }
    static bool holdsDownloadBuffer(const WlpAdapter &adapter)
    {
        return adapter.downloadBuffer != nullptr;
    }
    // loadFrames as a download calls it, with a one-byte buffer the fake board does
    // not read (set keepLoadedBytes to false).
    static uint32_t loadWithScratchBuffer(WlpAdapter &adapter, uint64_t start, uint64_t length,
                                          uint32_t pass, uint32_t frames, uint64_t frameBytes)
    {
        adapter.downloadBuffer.reset(static_cast<uint8_t *>(std::calloc(1, 1)));
        const uint32_t status = adapter.loadFrames(start, length, pass, frames, frameBytes);
        adapter.downloadBuffer.reset();
        return status;
    }
};
