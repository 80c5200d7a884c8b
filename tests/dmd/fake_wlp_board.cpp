/*
 * Implements the fake board library. Each entry point takes the board mutex, appends a Call to the
 * one global Board with the arguments it received, and answers from the Board's configured
 * statuses and replies. table() hands these functions to the adapter as a WlpLibrary, and callsOf
 * and callCount read the record back under the same mutex. board() builds the board lazily with a
 * type 2 module and takes no lock itself, because the entry points already hold it when they call
 * it.
 */
#include "tests/dmd/fake_wlp_board.h"

#include "dmd/wlp_codes.h"

#include <bitset>
#include <cstring>

namespace fakeboard {

namespace {

Board *theBoard = nullptr;

// The returned reference lives in the calls vector, so callers fill it in before anything else
// appends; callers hold boardMutex.
Call &record(int exportNumber)
{
    Board &b = board();
    b.calls.emplace_back();
    Call &call = b.calls.back();
    call.exportNumber = exportNumber;
    call.at = std::chrono::steady_clock::now();
    call.thread = std::this_thread::get_id();
    return call;
}

uint32_t open(int32_t, int64_t *handle, uint8_t *firmwareRunning)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    record(1);
    Board &b = board();
    if (b.openStatus != 0) {
        return b.openStatus;
    }
    *handle = b.handleValue;
    *firmwareRunning = b.firmwareRunning ? 1 : 0;
    return 0;
}

uint32_t command(int64_t handle, uint32_t code, uint32_t *param)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(3);
    call.handle = handle;
    call.code = code;
    call.param = *param;
    Board &b = board();

    uint32_t status = 0;
    // A queued status for the code is used once, ahead of the fixed commandStatus; with neither
    // configured the status is 0.
    auto queued = b.statusQueue.find(code);
    if (queued != b.statusQueue.end() && !queued->second.empty()) {
        status = queued->second.front();
        queued->second.pop_front();
    } else if (b.commandStatus.count(code) != 0) {
        status = b.commandStatus[code];
    }

    // The top byte of the request word is the device address: with the default spdAddress 0xA5, a
    // word 0xA5030000 passes, while any other address fails whatever status was configured.
    if (code == wlp::CmdI2cRequest && status == 0) {
        b.i2cWord = *param;
        const uint32_t address = *param >> 24;
        if (address != b.spdAddress) {
            return wlp::StatusI2cFailed;
        }
    }
    if (code == wlp::CmdI2cResult && status == 0) {
        // The register is bits 16 to 23 of the last request word, so 0xA5030000 reads spd[3], the
        // row bits; registers 18 and above read 0.
        const uint32_t reg = (b.i2cWord >> 16) & 0xFF;
        *param = reg < 18 ? b.spd[reg] : 0;
        return 0;
    }
    // A reply is written into the parameter only on success.
    if (status == 0 && b.commandReply.count(code) != 0) {
        *param = b.commandReply[code];
    }
    return status;
}

uint32_t query(int64_t handle, uint32_t what, uint32_t *value)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(4);
    call.handle = handle;
    call.code = what;
    Board &b = board();
    // Only these two queries are answered; any other is refused and leaves the value untouched.
    if (what == wlp::QueryFpgaVersion) {
        *value = b.fpgaVersion;
        return b.fpgaStatus;
    }
    if (what == wlp::QueryDmdType) {
        *value = b.dmdType;
        return b.typeStatus;
    }
    return wlp::StatusRefused;
}

uint32_t close(int64_t handle)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    record(5).handle = handle;
    return 0;
}

uint32_t loadFrames(int64_t handle, const uint8_t *buffer, uint32_t start, uint32_t length)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(6);
    call.handle = handle;
    call.start = start;
    call.length = length;
    Board &b = board();
    // The bytes are copied before a queued failure status is returned, so failed loads are kept
    // too.
    if (b.keepLoadedBytes) {
        b.loaded.emplace_back(buffer, buffer + length);
    }
    if (!b.loadStatusQueue.empty()) {
        const uint32_t status = b.loadStatusQueue.front();
        b.loadStatusQueue.pop_front();
        return status;
    }
    return 0;
}

uint8_t *convertImage(const char *path, int32_t width, int32_t height, uint8_t bitMask,
                      uint8_t *out)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(15);
    call.path = path;
    call.width = width;
    call.height = height;
    call.bitMask = bitMask;
    Board &b = board();
    if (b.unconvertible.count(path) != 0) {
        return nullptr;
    }
    // Only successful conversions advance the count, so a file in unconvertible takes no pattern
    // number.
    const int n = ++b.conversions;
    const uint64_t planes = std::bitset<8>(bitMask).count();
    // For example, 1024 by 768 with bitMask 0x01 is one plane of 98304 bytes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) / 8 * planes;
    for (uint64_t o = 0; o < bytes; ++o) {
        out[o] = patternByte(n, o);
    }
    return out;
}

int32_t downloadFirmware(int64_t handle, int32_t)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    record(19).handle = handle;
    return board().firmwareDownloadResult;
}

int32_t reloadDevice(int64_t handle)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    record(20).handle = handle;
    return board().reloadResult;
}

int32_t firmwareVersion(uint16_t *text)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    record(23);
    const std::u16string &firmware = board().firmware;
    // At most 15 code units are copied, with no terminator written.
    for (std::size_t c = 0; c < firmware.size() && c < 15; ++c) {
        text[c] = firmware[c];
    }
    return 1;
}

uint32_t setFrequency(int64_t handle, uint32_t gray, uint32_t activeUs, uint32_t blankUs)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(25);
    call.handle = handle;
    call.gray = gray;
    call.activeUs = activeUs;
    call.blankUs = blankUs;
    return board().frequencyStatus;
}

uint32_t triggerExtension(int64_t handle, int32_t delayTicks, uint8_t flag, uint32_t widthTicks,
                          int32_t frameCount)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    Call &call = record(30);
    call.handle = handle;
    call.delayTicks = delayTicks;
    call.flag = flag;
    call.widthTicks = widthTicks;
    call.frameCount = frameCount;
    return board().triggerExtensionStatus;
}

} // namespace

Board &board()
{
    if (theBoard == nullptr) {
        theBoard = new Board;
        // This nested board() call returns theBoard, which is already set, and installs rows 15,
        // columns 10.
        setModuleType2(15, 10, 64, 8);
    }
    return *theBoard;
}

std::mutex &boardMutex()
{
    static std::mutex mutex;
    return mutex;
}

void reset()
{
    std::lock_guard<std::mutex> lock(boardMutex());
    delete theBoard;
    theBoard = nullptr;
    // The board is rebuilt while the mutex is still held, so no entry point sees it missing.
    board();
}

void setModuleType2(uint8_t rowBits, uint8_t columnBits, uint8_t b6, uint8_t b17)
{
    Board &b = board();
    std::memset(b.spd, 0, sizeof b.spd);
    b.spd[0] = 0x92; // bytes the size rule does not read stay plausible but unused
    b.spd[2] = 0x0B;
    b.spd[3] = rowBits;
    b.spd[4] = columnBits;
    b.spd[6] = b6;
    b.spd[17] = b17;
    // Type 2 answers at 0xA5 and type 1 at 0xA7; command fails I2C requests to any other address.
    b.spdAddress = 0xA5;
}

void setModuleType1(uint8_t b4, uint8_t b7, uint8_t b8)
{
    Board &b = board();
    std::memset(b.spd, 0, sizeof b.spd);
    b.spd[0] = 0x92;
    b.spd[2] = 0x0B;
    b.spd[4] = b4;
    b.spd[7] = b7;
    b.spd[8] = b8;
    b.spdAddress = 0xA7;
}

WlpLibrary table()
{
    WlpLibrary t;
// Each entry point becomes an assignment of the same-named function here, so every table member
// needs a fake of that name.
#define FAKE_MEMBER(number, member, result, parameters) t.member = member;
    WLP_ENTRY_POINTS(FAKE_MEMBER)
#undef FAKE_MEMBER
    return t;
}

std::vector<Call> callsOf(int exportNumber, int code)
{
    std::lock_guard<std::mutex> lock(boardMutex());
    std::vector<Call> result;
    for (const Call &call : board().calls) {
        // A negative code matches every call of the export.
        if (call.exportNumber == exportNumber && (code < 0 || call.code == uint32_t(code))) {
            result.push_back(call);
        }
    }
    return result;
}

std::size_t callCount()
{
    std::lock_guard<std::mutex> lock(boardMutex());
    return board().calls.size();
}

uint8_t patternByte(int n, uint64_t offset)
{
    // For n = 1, offsets 0 to 239 give 2 and offset 240 gives 3; the modulo keeps results in 1 to
    // 255.
    return static_cast<uint8_t>(1 + (uint64_t(n) + offset / 240) % 255);
}

} // namespace fakeboard
