// The virtual DMD controller board's entry points (see virtual_board.h and the
// README's "Virtual DMD board").

// Only the entry points leave the library; everything else stays hidden.
#pragma GCC visibility push(default)
#include "sim/board/virtual_board.h"
#include "dmd/wlp_library.h"
#pragma GCC visibility pop

#include "dmd/wlp_codes.h"
#include "sim/board/bmp_planes.h"
#include "sim/board/board_memory.h"
#include "sim/board/journal.h"
#include "sim/board/pi_mutex.h"
#include "sim/board/settings.h"
#include "sim/board/spd.h"
#include "sim/board/view_publisher.h"

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace wlpsim {

namespace {

constexpr uint64_t Mib = uint64_t(1) << 20;
constexpr uint64_t Type1PlaneSlotBytes = 276480; // 1080 rows of 256 bytes
constexpr uint64_t PlaneSlotBytes = 98304;       // 768 rows of 128 bytes

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

std::string sumText(uint64_t sum)
{
    return format("%016" PRIx64, sum);
}

struct Board
{
    Board(const Settings &s, int64_t h) : settings(s), handle(h), memory(s.memoryMb * Mib)
    {
        encodeSpd(s.typeCode, s.memoryMb, spd);
        spdAddr = spdAddress(s.typeCode);
        firmwareRunning = s.firmwareRunning;
    }

    Settings settings;
    int64_t handle;
    BoardMemory memory;
    uint8_t spd[SpdBytes] = {};
    uint8_t spdAddr = 0;
    bool firmwareRunning = false;
    bool firmwareLoaded = false; // downloaded, waiting for the reload

    // Display settings.
    uint32_t gray = 1;
    uint32_t activeUs = DefaultActiveUs;
    uint32_t blankUs = 0;
    uint32_t triggerMode = 0;
    int32_t extensionDelay = 0;
    uint8_t extensionFlag = 0;
    uint32_t extensionWidth = 0;
    int32_t extensionFrames = 0;

    // I2C: the byte the last good request read.
    bool i2cReady = false;
    uint8_t i2cData = 0;

    // Display window and the slot shown.
    uint32_t windowStartMb = 0;
    uint32_t windowLength = 0;
    bool running = false;
    uint64_t windowAddress = 0;
    uint64_t windowSlotSize = 0;
    uint64_t windowSlots = 0;
    int64_t shown = -1;

    // Set for the length of a trigger call: its lines go to the journal's ring.
    bool inTrigger = false;
    // Checksums of slots already computed for the journal, by slot address, for
    // slots of `sumSlotSize` bytes; dropped where memory is written.
    uint64_t sumSlotSize = 0;
    std::map<uint64_t, uint64_t> slotSums;

    // The live view's picture; declared after the memory it reads, so it stops first.
    ViewPublisher view;

    uint64_t slotSize() const
    {
        return uint64_t(gray) * (settings.typeCode == 1 ? Type1PlaneSlotBytes : PlaneSlotBytes);
    }

    void stopDisplay()
    {
        running = false;
        shown = -1;
        view.shown(-1, 0, false);
    }

    void resetSettings()
    {
        stopDisplay();
        gray = 1;
        activeUs = DefaultActiveUs;
        blankUs = 0;
        triggerMode = 0;
        extensionDelay = 0;
        extensionFlag = 0;
        extensionWidth = 0;
        extensionFrames = 0;
        i2cReady = false;
        windowStartMb = 0;
        windowLength = 0;
    }

    uint64_t slotChecksum(uint64_t address, uint64_t size)
    {
        if (size != sumSlotSize) {
            slotSums.clear();
            sumSlotSize = size;
        }
        auto it = slotSums.find(address);
        if (it != slotSums.end())
            return it->second;
        const uint64_t sum = memory.checksum(address, size);
        slotSums.emplace(address, sum);
        return sum;
    }

    void forgetSums(uint64_t address, uint64_t length)
    {
        if (slotSums.empty())
            return;
        const uint64_t from = address >= sumSlotSize ? address - sumSlotSize + 1 : 0;
        slotSums.erase(slotSums.lower_bound(from), slotSums.lower_bound(address + length));
    }

    // The first of `rules` due for this call. Every matching rule counts the
    // call, so that each counts the calls since the open, whichever rule acted.
    static const FailRule *dueRule(std::vector<FailRule> &rules, FailRule::Kind kind,
                                   uint32_t code)
    {
        const FailRule *first = nullptr;
        for (FailRule &rule : rules) {
            if (rule.kind != kind || rule.code != code)
                continue;
            ++rule.calls;
            const bool due =
                rule.afterNth ? rule.calls > rule.nth : (rule.nth == 0 || rule.calls == rule.nth);
            if (due && first == nullptr)
                first = &rule;
        }
        return first;
    }

    // A matching WLP_SIM_HANG rule holds the call here, with the board's lock,
    // as a library stuck in its driver would: for its milliseconds, or for ever.
    void hangIfDue(FailRule::Kind kind, uint32_t code)
    {
        const FailRule *hanging = dueRule(settings.hangs, kind, code);
        if (hanging == nullptr)
            return;
        const std::string ms = hanging->status == 0 ? std::string("forever")
                                                    : std::to_string(hanging->status);
        log(format("HANG call=%s ms=%s", hanging->name().c_str(), ms.c_str()));
        if (hanging->status == 0) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(hanging->status));
    }

    // Status of an injected failure for this call, or 0; a hang comes first.
    uint32_t injected(FailRule::Kind kind, uint32_t code)
    {
        hangIfDue(kind, code);
        const FailRule *failing = dueRule(settings.failures, kind, code);
        if (failing == nullptr)
            return 0;
        log(format("FAIL call=%s status=0x%08X", failing->name().c_str(), failing->status));
        return failing->status;
    }

    void log(const std::string &text) { logAt(monotonicMicros(), text); }

    void logAt(uint64_t us, const std::string &text);
};

// One journal per process, like the one board; it outlives a closed board, so
// that a call can write out its lines after letting go of the board's lock.
Journal journal;

// Held for every call, as briefly as the call allows: loads and checksums of
// frames run under it, but those come before a display is stepped.
PiMutex boardMutex;
std::unique_ptr<Board> board;

void Board::logAt(uint64_t us, const std::string &text)
{
    if (inTrigger)
        journal.noteStep(us, text.c_str());
    else
        journal.note(us, text);
}

// Writes out the journal when the call ends, after the board's lock is let go
// (so it is declared before the lock): nobody waits for the file while holding
// it. A trigger call writes nothing out; the journal's writer does.
struct WriteOutJournal
{
    bool enabled = true;
    ~WriteOutJournal()
    {
        if (enabled)
            journal.flush();
    }
};

int64_t nextHandle = 0x5100;

Board *find(int64_t handle)
{
    return (board && board->handle == handle) ? board.get() : nullptr;
}

void warn(const std::string &text)
{
    std::fprintf(stderr, "wlp_dll (virtual board): %s\n", text.c_str());
}

// Command 19: show the next slot of the window.
uint32_t step(Board &b)
{
    if (b.shown < 0)
        b.shown = 0;
    else if (uint64_t(b.shown) + 1 < b.windowSlots)
        ++b.shown;
    else
        b.shown = b.windowSlots > 1 ? 1 : 0; // slot 0 is the black prelude: masks start again
    if (journal.enabled()) {
        const uint64_t address = b.windowAddress + uint64_t(b.shown) * b.windowSlotSize;
        char line[Journal::kStepText + 1];
        std::snprintf(line, sizeof line, "STEP slot=%" PRId64 " sum=%016" PRIx64, b.shown,
                      b.slotChecksum(address, b.windowSlotSize));
        // The line is made first and stamped last, so the stamp falls as close
        // as it can to the moment the step returns to the caller; the journal's
        // writer puts it into the file.
        journal.noteStep(monotonicMicros(), line);
    }
    b.view.shown(b.shown, b.windowAddress + uint64_t(b.shown) * b.windowSlotSize, true);
    return StatusOk;
}

uint32_t command(Board &b, uint32_t code, uint32_t *param)
{
    switch (code) {
    case wlp::CmdStopDisplay:
        b.stopDisplay();
        return StatusOk;
    case wlp::CmdStartDisplay: {
        // The parameter word is taken as given and left unchanged.
        const uint64_t size = b.slotSize();
        const uint64_t address = uint64_t(b.windowStartMb) * Mib;
        const uint64_t slots = b.windowLength / size;
        if (slots == 0)
            return StatusBadArgument;
        if (!b.memory.contains(address, slots * size))
            return StatusOutOfRange;
        b.running = true;
        b.shown = -1;
        b.windowAddress = address;
        b.windowSlotSize = size;
        b.windowSlots = slots;
        b.view.shown(-1, 0, true);
        return StatusOk;
    }
    case wlp::CmdResetDmd:
        b.stopDisplay();
        *param = b.activeUs;
        return StatusOk;
    case wlp::CmdResetDevice:
        b.resetSettings();
        return StatusOk;
    case wlp::CmdGray:
        if (*param < 1 || *param > 16)
            return StatusBadArgument;
        b.gray = *param;
        return StatusOk;
    case wlp::CmdTriggerMode:
        b.triggerMode = *param;
        return StatusOk;
    case wlp::CmdSingleTrigger:
        if (*param != 1)
            return StatusBadArgument;
        if (!b.running)
            return StatusDisplayStopped;
        return step(b);
    case wlp::CmdDisplayStartMb:
        if (uint64_t(*param) * Mib >= b.memory.size())
            return StatusOutOfRange;
        b.windowStartMb = *param;
        return StatusOk;
    case wlp::CmdDisplayLength:
        if (*param == 0)
            return StatusBadArgument;
        if (*param > b.memory.size())
            return StatusOutOfRange;
        b.windowLength = *param;
        return StatusOk;
    case wlp::CmdI2cRequest: {
        // Word, low byte first: op, count, register, device address.
        const uint32_t op = *param & 0xFF;
        const uint32_t count = (*param >> 8) & 0xFF;
        const uint32_t reg = (*param >> 16) & 0xFF;
        const uint32_t address = *param >> 24;
        b.i2cReady = false;
        if (address != b.spdAddr || op != 1 || count != 1)
            return StatusI2cFailed; // no chip there, or not a one-byte read
        b.i2cData = reg < SpdBytes ? b.spd[reg] : 0;
        b.i2cReady = true;
        return StatusOk;
    }
    case wlp::CmdI2cResult:
        if (!b.i2cReady)
            return StatusI2cFailed;
        *param = b.i2cData;
        return StatusOk;
    case wlp::CmdActiveTime:
        if (*param == 0)
            return StatusBadArgument;
        b.activeUs = *param;
        return StatusOk;
    case wlp::CmdBlankTime:
        b.blankUs = *param;
        return StatusOk;
    case wlp::CmdPwmDutyCycle:
        *param = PwmDutyCycle;
        return StatusOk;
    case wlp::CmdReadAfterReset:
        *param = b.activeUs;
        return StatusOk;
    default:
        return StatusUnknownCode;
    }
}

// Commands that only read the board leave no journal line.
bool readsOnly(uint32_t code)
{
    return code == wlp::CmdI2cRequest || code == wlp::CmdI2cResult ||
           code == wlp::CmdPwmDutyCycle || code == wlp::CmdReadAfterReset;
}

} // namespace

} // namespace wlpsim

using namespace wlpsim;

extern "C" {

uint32_t wlp_export_1(int32_t index, int64_t *handle, uint8_t *firmwareRunning)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    if (handle == nullptr || firmwareRunning == nullptr)
        return StatusBadArgument;
    if (index != 0)
        return StatusNoBoard;
    if (board)
        return StatusBusy;
    Settings settings;
    std::string error;
    if (!readSettings(settings, error)) {
        warn(error);
        return StatusBadSettings;
    }
    std::unique_ptr<Board> b;
    try {
        b = std::make_unique<Board>(settings, nextHandle++);
    } catch (const std::bad_alloc &) {
        return StatusNoMemory;
    }
    if (!journal.open(settings.journalPath)) {
        warn("cannot append to the journal " + settings.journalPath);
        return StatusBadSettings;
    }
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 1)) {
        journal.close(); // no board, no journal
        return st;
    }
    std::string viewError; // the view is for the eye: the board works on without it
    if (!b->view.open(std::getenv("WLP_SIM_VIEW"), settings.typeCode, b->memory, viewError,
                      settings.samplePath, settings.stageViewPath, settings.field))
        warn("no live view: " + viewError);
    b->log(format("OPEN handle=%" PRId64 " type=%u memory_mb=%" PRIu64 " firmware=%d", b->handle,
                  settings.typeCode, settings.memoryMb, settings.firmwareRunning ? 1 : 0));
    *handle = b->handle;
    *firmwareRunning = settings.firmwareRunning ? 1 : 0;
    board = std::move(b);
    return StatusOk;
}

uint32_t wlp_export_3(int64_t handle, uint32_t code, uint32_t *param)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    // A trigger, refused or not, touches no file on its caller's thread.
    writeOut.enabled = code != wlp::CmdSingleTrigger;
    struct TriggerLines
    {
        Board &b;
        ~TriggerLines() { b.inTrigger = false; }
    } triggerLines{*b};
    b->inTrigger = code == wlp::CmdSingleTrigger;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 3))
        return st;
    if (const uint32_t st = b->injected(FailRule::Kind::Command, code))
        return st;
    uint32_t st = StatusOk;
    if (!b->firmwareRunning)
        st = StatusNotRunning;
    else if (param == nullptr)
        st = StatusBadArgument;
    else
        st = command(*b, code, param);

    if (readsOnly(code) || (code == wlp::CmdSingleTrigger && st == StatusOk))
        return st; // a good trigger has written its STEP line
    std::string line =
        format("CMD code=%u param=%u status=0x%08X", code, param != nullptr ? *param : 0u, st);
    if (code == wlp::CmdStartDisplay && st == StatusOk)
        line += format(" address=%" PRIu64 " slot_size=%" PRIu64 " slots=%" PRIu64,
                       b->windowAddress, b->windowSlotSize, b->windowSlots);
    b->log(line);
    return st;
}

uint32_t wlp_export_4(int64_t handle, uint32_t what, uint32_t *value)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 4))
        return st;
    if (const uint32_t st = b->injected(FailRule::Kind::Query, what))
        return st;
    if (!b->firmwareRunning)
        return StatusNotRunning;
    if (value == nullptr)
        return StatusBadArgument;
    switch (what) {
    case wlp::QueryDmdType:
        *value = b->settings.typeCode;
        return StatusOk;
    case wlp::QueryFpgaVersion:
        *value = FpgaVersion;
        return StatusOk;
    default:
        return StatusUnknownCode;
    }
}

uint32_t wlp_export_5(int64_t handle)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 5))
        return st;
    b->log(format("CLOSE handle=%" PRId64, handle));
    board.reset();
    journal.close();
    return StatusOk;
}

uint32_t wlp_export_6(int64_t handle, const uint8_t *buffer, uint32_t start, uint32_t length)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 6))
        return st;
    uint32_t st = StatusOk;
    if (!b->firmwareRunning)
        st = StatusNotRunning;
    else if (buffer == nullptr && length > 0)
        st = StatusBadArgument;
    else if (!b->memory.contains(start, length))
        st = StatusOutOfRange;
    else {
        try {
            b->forgetSums(start, length);
            const auto viewReads = b->view.lockMemory();
            b->memory.write(start, buffer, length);
        } catch (const std::bad_alloc &) {
            st = StatusNoMemory;
        }
    }
    if (!journal.enabled())
        return st;

    // The checksums of the whole slots the block covers, so that a reader can
    // match the frames it loaded with the STEP lines.
    const uint64_t size = b->slotSize();
    std::string sums;
    uint64_t first = 0;
    uint64_t count = 0;
    if (st == StatusOk) {
        first = (uint64_t(start) + size - 1) / size;
        const uint64_t end = (uint64_t(start) + length) / size;
        for (uint64_t slot = first; slot < end; ++slot, ++count) {
            if (!sums.empty())
                sums += ',';
            sums += sumText(b->slotChecksum(slot * size, size));
        }
    }
    b->log(format("LOAD start=%u length=%u status=0x%08X slot_size=%" PRIu64 " first_slot=%" PRIu64
                  " count=%" PRIu64 " sums=",
                  start, length, st, size, first, count) +
           sums);
    return st;
}

uint8_t *wlp_export_15(const char *path, int32_t width, int32_t height, uint8_t bitMask,
                       uint8_t *out)
{
    {
        WriteOutJournal writeOut;
        std::lock_guard<PiMutex> lock(boardMutex);
        if (board && board->injected(FailRule::Kind::Export, 15))
            return nullptr;
    }
    // The conversion touches no board state: it runs without the board's lock.
    return convertBitmapFile(path, width, height, bitMask, out) ? out : nullptr;
}

int32_t wlp_export_19(int64_t handle, int32_t zero)
{
    (void)zero;
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return 0;
    if (b->injected(FailRule::Kind::Export, 19))
        return 0;
    if (!b->firmwareRunning)
        b->firmwareLoaded = true;
    b->log("FIRMWARE result=1");
    return 1;
}

int32_t wlp_export_20(int64_t handle)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return 0;
    if (b->injected(FailRule::Kind::Export, 20))
        return 0;
    if (!b->firmwareRunning && !b->firmwareLoaded) {
        b->log("RELOAD result=0");
        return 0; // no firmware to start
    }
    b->firmwareRunning = true;
    b->firmwareLoaded = false;
    b->resetSettings();
    b->log("RELOAD result=1");
    return 1;
}

int32_t wlp_export_23(uint16_t *text)
{
    if (text == nullptr)
        return -1;
    {
        WriteOutJournal writeOut;
        std::lock_guard<PiMutex> lock(boardMutex);
        if (board && board->injected(FailRule::Kind::Export, 23))
            return -1;
    }
    for (int i = 0; i < 15; ++i)
        text[i] = uint16_t(uint8_t(FirmwareText[i]));
    return 0;
}

uint32_t wlp_export_25(int64_t handle, uint32_t gray, uint32_t activeUs, uint32_t blankUs)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 25))
        return st;
    uint32_t st = StatusOk;
    if (!b->firmwareRunning)
        st = StatusNotRunning;
    else if (gray < 1 || gray > 16 || activeUs == 0)
        st = StatusBadArgument;
    else {
        b->gray = gray;
        b->activeUs = activeUs;
        b->blankUs = blankUs;
    }
    b->log(
        format("FREQUENCY gray=%u active=%u blank=%u status=0x%08X", gray, activeUs, blankUs, st));
    return st;
}

uint32_t wlp_export_30(int64_t handle, int32_t delayTicks, uint8_t flag, uint32_t widthTicks,
                       int32_t frameCount)
{
    WriteOutJournal writeOut;
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (const uint32_t st = b->injected(FailRule::Kind::Export, 30))
        return st;
    uint32_t st = StatusOk;
    if (!b->firmwareRunning)
        st = StatusNotRunning;
    else {
        b->extensionDelay = delayTicks;
        b->extensionFlag = flag;
        b->extensionWidth = widthTicks;
        b->extensionFrames = frameCount;
    }
    b->log(format("TRIGGER_EXTENSION delay=%d flag=%u width=%u frames=%d status=0x%08X", delayTicks,
                  unsigned(flag), widthTicks, frameCount, st));
    return st;
}

uint64_t wlp_sim_checksum(const uint8_t *data, uint64_t length)
{
    if (data == nullptr)
        return FnvOffset;
    return fnv1a(FnvOffset, data, length);
}

uint32_t wlp_sim_read_memory(int64_t handle, uint64_t address, uint8_t *out, uint64_t length)
{
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (out == nullptr && length > 0)
        return StatusBadArgument;
    if (!b->memory.contains(address, length))
        return StatusOutOfRange;
    b->memory.read(address, out, length);
    return StatusOk;
}

uint32_t wlp_sim_slot_checksum(int64_t handle, uint32_t slot, uint64_t *sum)
{
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    if (b == nullptr)
        return StatusBadHandle;
    if (sum == nullptr)
        return StatusBadArgument;
    const uint64_t size = b->slotSize();
    if (!b->memory.contains(uint64_t(slot) * size, size))
        return StatusOutOfRange;
    *sum = b->memory.checksum(uint64_t(slot) * size, size);
    return StatusOk;
}

int32_t wlp_sim_shown_slot(int64_t handle)
{
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    return b != nullptr ? int32_t(b->shown) : -1;
}

uint64_t wlp_sim_resident_bytes(int64_t handle)
{
    std::lock_guard<PiMutex> lock(boardMutex);
    Board *b = find(handle);
    return b != nullptr ? b->memory.residentBytes() : 0;
}

} // extern "C"
