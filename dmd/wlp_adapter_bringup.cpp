/*
 * Builds the adapter around a table of board-library entry points, falling back to a table whose
 * entry points refuse every step when the given one is incomplete. It brings the board up in a
 * fixed order: open, firmware download and reload if the board is raw, firmware and FPGA version,
 * DMD type into kind, memory size over I2C, then device reset, DMD reset and a final read into
 * activeInEffectUs. readRamSize depends on opened and kind, which openDevice sets before calling
 * it. Every member takes the recursive mutex, so members that call each other relock it, and
 * readers on other threads wait for a running operation.
 */
#include "dmd/wlp_adapter_internal.h"

#include "platform/sleep.h"

#include <glog/logging.h>

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cinttypes>
#include <cmath>
#include <cstring>

using namespace wlp_adapter_detail;

namespace {

// The entry points of a board that cannot be opened: used when the board library
// cannot be loaded or lacks an entry point, so every step fails like an absent board
// and nothing calls through a null pointer.
namespace absent {
// Returns a refusal without writing the handle, so openDevice fails at its first step and handle
// keeps -1.
uint32_t open(int32_t, int64_t *, uint8_t *)
{
    return wlp::StatusRefused;
}
uint32_t command(int64_t, uint32_t, uint32_t *)
{
    return wlp::StatusRefused;
}
uint32_t query(int64_t, uint32_t, uint32_t *)
{
    return wlp::StatusRefused;
}
uint32_t close(int64_t)
{
    return wlp::StatusRefused;
}
uint32_t loadFrames(int64_t, const uint8_t *, uint32_t, uint32_t)
{
    return wlp::StatusRefused;
}
// Returns no converted frame for any file.
uint8_t *convertImage(const char *, int32_t, int32_t, uint8_t, uint8_t *)
{
    return nullptr;
}
// 0 is what openDevice takes as a failed firmware download; reloadDevice below works the same way.
int32_t downloadFirmware(int64_t, int32_t)
{
    return 0;
}
int32_t reloadDevice(int64_t)
{
    return 0;
}
int32_t firmwareVersion(uint16_t *)
{
    return 0;
}
uint32_t setFrequency(int64_t, uint32_t, uint32_t, uint32_t)
{
    return wlp::StatusRefused;
}
uint32_t triggerExtension(int64_t, int32_t, uint8_t, uint32_t, int32_t)
{
    return wlp::StatusRefused;
}
} // namespace absent

// The macro expands once per entry point named by WLP_ENTRY_POINTS, assigning absent::member of
// the same name, so a member without a matching function here does not compile.
WlpLibrary absentBoard()
{
    WlpLibrary table;
#define WLP_ABSENT_MEMBER(number, member, result, parameters) table.member = absent::member;
    WLP_ENTRY_POINTS(WLP_ABSENT_MEMBER)
#undef WLP_ABSENT_MEMBER
    return table;
}

// ⌊ln b / ln 2⌋ as the memory module's size rule takes it, truncated toward zero.
int log2Truncated(uint8_t b)
{
    // Example: b = 6 gives 2.58, truncated to 2. Callers skip 0, where the logarithm is minus
    // infinity.
    return static_cast<int>(std::log(static_cast<double>(b)) / std::log(2.0));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and bring-up
// ---------------------------------------------------------------------------------------

WlpAdapter::WlpAdapter() : WlpAdapter(loadWlpLibrary()) {}

// An incomplete table is swapped whole, never mixed with the given entry points. The first text is
// said before the running log is started, so it reaches standard output only.
WlpAdapter::WlpAdapter(const WlpLibrary &library)
    : lib(library.complete() ? library : absentBoard())
{
    SAY("\n\n Initialing Google Log ......   \n\n");
    startRunningLog();
    SAY("\n\n SDK Version: 20131016 \n\n");
    RECORD << "\n\n Program Start: \n\n ";
    RECORD << "\n\n SDK Version: 20131016 \n\n ";
}

WlpAdapter::~WlpAdapter()
{
    // Closes only while a handle is held; closeDevice relocks the same mutex, which the recursive
    // kind allows.
    Lock lock(mutex);
    if (handle != -1) {
        closeDevice();
    }
}

void WlpAdapter::startRunningLog()
{
    // glog takes its program name and destinations once per process; every adapter
    // after the first writes into the same running log.
    static std::once_flag once;
    // Runs once per process however many adapters are built, and skips initialisation when glog
    // was already initialised elsewhere in the process.
    std::call_once(once, [] {
        if (!google::IsGoogleLoggingInitialized()) {
            google::InitGoogleLogging("Running_log");
        }
        const QByteArray base =
            QDir::toNativeSeparators(QStringLiteral("RunningLog/Running_log__")).toLocal8Bit();
        google::SetLogDestination(google::GLOG_INFO, base.constData());
    });
}

bool WlpAdapter::openDevice()
{
    Lock lock(mutex);
    SAY("\n");
    // A second call on an open board returns at once without querying the board again.
    if (opened == 1) {
        return true;
    }

    uint8_t firmwareRunning = 0;
    if (lib.open(0, &handle, &firmwareRunning) != 0) {
        return false;
    }
    // A nonzero flag means the board already runs its firmware; otherwise the firmware is
    // downloaded and the device reloaded before opened becomes 1.
    if (firmwareRunning) {
        opened = 1;
        SAY_AND_LOG("\n\n  Load WLP device success.\n\n");
    } else {
        opened = 0;
        SAY_AND_LOG("\n\n  Load RAW device success.\n\n");

        SAY("\n  Start download Firmware :  \n");
        RECORD << "\n\n  Start download Firmware :  \n\n";
        if (lib.downloadFirmware(handle, 0) == 0) {
            SAY("\n  Download Firmware fail.\n\n");
            RECORD << "\n\n  Download Firmware fail.\n\n";
            return false;
        }
        SAY("\n  Download Firmware success.\n\n");
        RECORD << "\n\n  Download Firmware success.\n\n";
        if (lib.reloadDevice(handle) == 0) {
            SAY("\n  ReLoad WLP device fail.\n");
            RECORD << "\n\n  ReLoad WLP device fail.\n\n";
            return false;
        }
        SAY("\n  ReLoad WLP device success.\n ");
        RECORD << "\n\n  ReLoad WLP device success.\n\n ";
        opened = 1;
    }

    SAY("\n\n");
    logFirmwareVersion();

    uint32_t fpga = 0;
    // A failed FPGA or DMD type query closes the board before returning false; the failures after
    // readRamSize return without closing.
    if (lib.query(handle, wlp::QueryFpgaVersion, &fpga) != 0) {
        SAY("\n  Get FPGA version fail.\n");
        RECORD << "\n\n  Get FPGA version fail.\n";
        closeDevice();
        return false;
    }
    SAYF("\n  Get FPGA version:  %x \n ", fpga);
    RECORD << "\n\n  Get FPGA version: " << fpga << "\n\n";

    if (lib.query(handle, wlp::QueryDmdType, &device.dmdType) != 0) {
        SAY_AND_LOG("\n\n  Get DMD type fail.\n");
        closeDevice();
        return false;
    }
    // A reply other than 1, 2 or 3 leaves kind unchanged; with kind 0, readRamSize finds no memory
    // and the open fails.
    switch (device.dmdType) {
    case 1:
        kind = 1;
        SAY("\n  Get DMD type : .95 \n ");
        RECORD << "\n\n  Get DMD type : .95 \n\n ";
        break;
    case 2:
        kind = 2;
        SAY("\n  Get DMD type : .7 \n ");
        RECORD << "\n\n  Get DMD type : .7 \n\n";
        break;
    case 3:
        kind = 3;
        SAY("\n  Get DMD type : .55 \n ");
        RECORD << "\n\n  Get DMD type : .55 \n\n";
        break;
    default:
        SAY("\n Warning! Can't get DMD type, please check if it attached to the board. \n ");
        RECORD
            << "\n\n Warning! Can't get DMD type, please check if it attached to the board. \n\n ";
        break;
    }

    // Must follow the DMD type query: readRamSize picks the I2C address and size rule from kind.
    if (!readRamSize()) {
        return false;
    }

    uint32_t param = 0;
    SAY("\n  Reset device \n");
    if (lib.command(handle, wlp::CmdResetDevice, &param) != 0) {
        SAY("\n\t\t ----- fail.\n");
        RECORD << "\n\n  Reset device ----- fail . \n\n";
        return false;
    }
    SAY("\n\t\t ----- success.\n");
    RECORD << "\n\n  Reset device ----- success. \n\n";
    platform::sleepMs(100);

    param = 0;
    SAY("\n  Reset dmd \n");
    if (lib.command(handle, wlp::CmdResetDmd, &param) != 0) {
        SAY("\n\t\t ----- fail.\n");
        RECORD << "\n\n  Reset dmd ----- fail . \n\n";
        return false;
    }
    // Overwritten below, so the value in effect after a successful open is the one read after the
    // reset.
    activeInEffectUs = param;
    SAY("\n\t\t ----- success.\n");
    RECORD << "\n\n  Reset dmd ----- success . \n\n";
    platform::sleepMs(100);

    param = 0;
    if (lib.command(handle, wlp::CmdReadAfterReset, &param) != 0) {
        return false;
    }
    activeInEffectUs = param;
    SAY(" \n  *****************************************");
    return true;
}

void WlpAdapter::closeDevice()
{
    Lock lock(mutex);
    // Clears handle and opened before closing, so the adapter reads as closed whatever close
    // returns; called on a closed adapter, it passes -1 to the library.
    const int64_t closing = handle;
    handle = -1;
    opened = 0;
    lib.close(closing);
}

void WlpAdapter::logFirmwareVersion()
{
    Lock lock(mutex);
    // The library fills 15 16-bit characters; the version text is their low bytes.
    uint16_t wide[15] = {};
    // The returned value is not checked; an untouched buffer prints as empty text. text[15] stays
    // 0, so the log record ends there.
    lib.firmwareVersion(wide);
    uint8_t raw[sizeof wide];
    std::memcpy(raw, wide, sizeof raw);
    char text[16] = {};
    for (int c = 0; c < 15; ++c) {
        text[c] = static_cast<char>(raw[2 * c]);
    }

    SAY("\n\n  Firmware Version:   ");
    for (int c = 0; c < 15; ++c) {
        SAYF("%c", text[c]);
    }
    SAY("\n");
    RECORD << "\n\n  Firmware Version:  " << text << " \n ";
}

bool WlpAdapter::readRamSize()
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return false;
    }

    // Serial-presence-detect bytes 0 to 17 of the memory module.
    const uint32_t address = kind == 1 ? 0xA7 : 0xA5;
    // One request and one result read per register; statuses are not checked, and a read that
    // leaves value untouched stores 0.
    uint8_t b[18] = {};
    for (uint32_t r = 0; r < 18; ++r) {
        I2cRequest request;
        request.op = 1;
        request.count = 1;
        request.deviceAddress = address;
        request.reg = r;
        i2cRequest(request);
        uint32_t value = 0;
        i2cReadResult(value);
        b[r] = static_cast<uint8_t>(value & 0xFF);
    }

    float sizeGb = 0.0f;
    if (kind == 2 || kind == 3) {
        // A ".55" board carries the same kind of module as a ".7" one.
        if (b[6] != 0 && b[17] != 0) {
            // Example: b[3] = 15, b[4] = 15, b[6] = 6, b[17] = 6 gives p = 15 + 15 + 2 + 2 - 30 =
            // 4, so 2^4 / 8 = 2 GB.
            const int p = b[3] + b[4] + log2Truncated(b[6]) + log2Truncated(b[17]) - 30;
            sizeGb = std::ldexp(1.0f, p) / 8.0f;
        }
    } else if (kind == 1) {
        // Example: b[4] = 2, b[8] = 3, b[7] = 1: 1024 >> 3 = 128, times 64 is 8192, divided by 8
        // is 1024, times 1 is 1024 MB, so 1 GB. Integer division makes anything under 1024 MB
        // count as 0 GB.
        uint32_t m = (256u << (b[4] & 0x0F)) >> 3;
        m = m * (8u << (b[8] & 7));
        m = m / (4u << (b[7] & 7));
        m = m * (((b[7] >> 3) & 7) + 1); // megabytes
        sizeGb = static_cast<float>(m / 1024);
    }

    // Module bytes are taken as read; a nonsensical module saturates instead of
    // overflowing the conversions.
    const double bytes = static_cast<double>(sizeGb) * 1073741824.0;
    const double maxBytes = 18446744073709549568.0; // the largest double below 2^64
    ramBytes =
        bytes >= maxBytes ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(bytes);
    const double mbExact = static_cast<double>(sizeGb) * 1024.0;
    const int64_t megabytes =
        mbExact >= 9.2e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(mbExact);

    SAYF(" \n\n  RAM size :  %f GB  = %" PRId64 " MB \n ", static_cast<double>(sizeGb), megabytes);
    RECORD << " \n\n  RAM size : " << megabytes << "\n\n";

    // Zero also results from an unrecognised DMD type or from b[6] or b[17] being 0 on a ".7" or
    // ".55" board.
    if (ramBytes == 0) {
        SAY_AND_LOG(" \n\n  Can't find Memory on the board ! \n ");
        return false;
    }
    return true;
}

bool WlpAdapter::i2cRequest(const I2cRequest &request)
{
    Lock lock(mutex);
    // One word, low byte first: op, count, register, device address.
    uint32_t word = request.op + request.count * 256u + request.reg * 65536u +
                    request.deviceAddress * 16777216u;
    const uint32_t status = lib.command(handle, wlp::CmdI2cRequest, &word);
    // Only the two I2C error statuses return false.
    switch (status) {
    case wlp::StatusOk:
        return true;
    case wlp::StatusI2cBusy:
        SAY("  \n\n I2C Bus busy . \n");
        return false;
    case wlp::StatusI2cFailed:
        SAY("  \n\n I2C operate failed.  Perhaps i2c chip does not exist or the chip address is "
            "not right. \n\n ");
        return false;
    default:
        return true;
    }
}

uint32_t WlpAdapter::i2cReadResult(uint32_t &value)
{
    Lock lock(mutex);
    // Returns the raw status for the caller to check; readRamSize ignores it and uses value alone.
    const uint32_t status = lib.command(handle, wlp::CmdI2cResult, &value);
    if (status == wlp::StatusI2cBusy) {
        SAY("  \n\n I2C Bus busy . \n");
    } else if (status == wlp::StatusI2cFailed) {
        SAY("  \n\n I2C operate failed.  Perhaps i2c chip does not exist or the chip address is "
            "not right. \n\n ");
    }
    return status;
}

// ---------------------------------------------------------------------------------------
// Read-only state
// ---------------------------------------------------------------------------------------

bool WlpAdapter::isOpened() const
{
    // Every reader takes the mutex, so a read from another thread waits until a running operation
    // has finished.
    Lock lock(mutex);
    return opened == 1;
}

int64_t WlpAdapter::deviceHandle() const
{
    Lock lock(mutex);
    return handle;
}

WlpAdapter::DeviceSettings WlpAdapter::deviceSettings() const
{
    Lock lock(mutex);
    return device;
}

uint32_t WlpAdapter::activeTimeInEffectUs() const
{
    Lock lock(mutex);
    return activeInEffectUs;
}

uint64_t WlpAdapter::ramSize() const
{
    Lock lock(mutex);
    return ramBytes;
}

int WlpAdapter::imageCount() const
{
    Lock lock(mutex);
    return images;
}

uint32_t WlpAdapter::bitFrameSize() const
{
    Lock lock(mutex);
    return bitFrameBytes;
}

uint64_t WlpAdapter::slotSize() const
{
    Lock lock(mutex);
    // A ".95" board uses a fixed plane size; other kinds use the plane size of the last
    // conversion, which is 0 before any conversion.
    return kind == 1 ? uint64_t{kSlotPlaneType1} * device.gray
                     : uint64_t{bitFrameBytes} * device.gray;
}

int WlpAdapter::frameCapacity(uint32_t gray) const
{
    Lock lock(mutex);
    uint64_t slot = 0;
    if (kind == 1) {
        slot = uint64_t{kSlotPlaneType1} * gray;
    } else if (kind == 2 || kind == 3) {
        slot = uint64_t{kBitFrameType2} * gray;
    }
    // Example: limit 1000 and slot 100 give 999 / 100 - 1 = 8 frames; the prelude and 8 frames end
    // at 900, while 10 slots would end exactly at 1000.
    const uint64_t limit = ramBytes < kAddressableBytes ? ramBytes : kAddressableBytes;
    if (opened == 0 || slot == 0 || limit <= slot) {
        return 0;
    }
    // The prelude takes the first slot; a load that ends exactly at the limit
    // counts as reaching it (loadFrames), so n frames fit when (n + 1) slots
    // end below it.
    const uint64_t frames = (limit - 1) / slot - 1;
    return frames > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                             : static_cast<int>(frames);
}

int WlpAdapter::dmdKind() const
{
    Lock lock(mutex);
    return kind;
}

std::chrono::steady_clock::time_point WlpAdapter::lastTriggerAt() const
{
    Lock lock(mutex);
    return lastTrigger;
}

std::chrono::steady_clock::time_point WlpAdapter::lastTriggerCalledAt() const
{
    Lock lock(mutex);
    return lastTriggerCall;
}

bool WlpAdapter::isDownloaded() const
{
    Lock lock(mutex);
    return downloaded;
}

std::vector<std::string> WlpAdapter::fileList() const
{
    Lock lock(mutex);
    return files;
}

int WlpAdapter::firstFileNotOnBoard() const
{
    Lock lock(mutex);
    // Bounded by both lists, so an empty fileSlots gives -1; a slot at or past images counts as
    // not on the board.
    for (std::size_t f = 0; f < fileSlots.size() && f < files.size(); ++f) {
        if (fileSlots[f] < 0 || fileSlots[f] >= images) {
            return static_cast<int>(f);
        }
    }
    return -1;
}

WlpAdapter::Segment WlpAdapter::currentSegment() const
{
    Lock lock(mutex);
    return segment;
}

std::vector<WlpAdapter::Segment> WlpAdapter::segments() const
{
    Lock lock(mutex);
    // Returns a copy, so the caller's list does not change with later downloads.
    return segmentList;
}

std::size_t WlpAdapter::segmentCount() const
{
    Lock lock(mutex);
    return segmentList.size();
}
