/*
 * Drives a display board through a table of library entry points; if the table is incomplete, it
 * substitutes a table of absent stubs. openDevice opens the board and downloads firmware if the
 * board is raw. It then reads the firmware and FPGA versions, the DMD type and, over I2C, the RAM
 * size, and finally resets the board. After selectFiles, download pushes the timing settings
 * through initDevice and convertAndDownload. convertAndDownload writes a black prelude slot and
 * then the converted frames in passes of 100 through loadFrames. startDisplay, triggerSingle and
 * stopDisplay then run the display. All state sits behind one recursive mutex, so methods that
 * call one another lock it again without blocking.
 */
#include "dmd/wlp_adapter.h"

#include "dmd/wlp_codes.h"
#include "platform/sleep.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <glog/logging.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Every step of the adapter is reported twice: on standard output for the operator's
// console and as an INFO record of the running log. The records carry this file and
// the line of the step, so the texts stay inline beside the step that says them.
#define SAY(text) std::fputs(text, stdout)
// The do/while(0) wrapper makes the macro a single statement after an unbraced if. The text is
// evaluated twice, once for each destination.
#define SAY_AND_LOG(text)                                                                          \
    do {                                                                                           \
        std::fputs(text, stdout);                                                                  \
        LOG(INFO) << text;                                                                         \
    } while (0)

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Frame geometry of the boards.
constexpr uint32_t kWidthType1 = 1920;
constexpr uint32_t kHeightType1 = 1080;
constexpr uint32_t kRowBytesType1 = 240;     // one converted row of a type 1 board
constexpr uint32_t kSlotRowBytesType1 = 256; // the same row as the board stores it
constexpr uint32_t kRowMarginType1 = 8;      // zero bytes on each side of a stored row
// 240 bytes per row holds 1920 pixels at 1 bit each, so one bit plane is 1080 × 240 bytes.
constexpr uint32_t kBitFrameType1 = kHeightType1 * kRowBytesType1;      // 259200
// Each stored row is 240 + 2 × 8 = 256 bytes, giving 1080 × 256 bytes per plane.
constexpr uint32_t kSlotPlaneType1 = kHeightType1 * kSlotRowBytesType1; // 276480
constexpr uint32_t kWidthType2 = 1024;
constexpr uint32_t kHeightType2 = 768;
// One bit per pixel: 1024 × 768 / 8.
constexpr uint32_t kBitFrameType2 = kWidthType2 * kHeightType2 / 8; // 98304
// A device.dmdType of this value makes initDevice refuse to continue.
constexpr uint32_t kNoDmdType = 255;
// The number of slots in convertAndDownload's pass buffer, and so the number of frames sent by
// each full loadFrames call.
constexpr uint32_t kFramesPerPass = 100;

// Input trigger mode of a segment once its display has been started by a trigger pair.
constexpr uint32_t kSegmentStarted = 8;

// Export 6 takes 32-bit board addresses and lengths: memory beyond that cannot be
// reached, so a larger module is used up to there and never wraps onto the prelude.
constexpr uint64_t kAddressableBytes = std::numeric_limits<uint32_t>::max();

// Bytes per megabyte, used only for printed sizes.
constexpr double kMb = 1048576.0;

// The entry points of a board that cannot be opened: used when the board library
// cannot be loaded or lacks an entry point, so every step fails like an absent board
// and nothing calls through a null pointer.
namespace absent {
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
uint8_t *convertImage(const char *, int32_t, int32_t, uint8_t, uint8_t *)
{
    return nullptr;
}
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

// Assigns each member named by WLP_ENTRY_POINTS the absent stub of the same name. A new entry
// point without a matching stub therefore fails to compile.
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
    // Callers pass only nonzero bytes. For example, b = 12 gives ln 12 / ln 2 ≈ 3.58, which
    // truncates to 3.
    return static_cast<int>(std::log(static_cast<double>(b)) / std::log(2.0));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and bring-up
// ---------------------------------------------------------------------------------------

WlpAdapter::WlpAdapter() : WlpAdapter(loadWlpLibrary()) {}

// A library that is not complete is replaced whole by the absent table, so no entry point is ever
// called through a null pointer.
WlpAdapter::WlpAdapter(const WlpLibrary &library)
    : lib(library.complete() ? library : absentBoard())
{
    SAY("\n\n Initialing Google Log ......   \n\n");
    startRunningLog();
    SAY("\n\n SDK Version: 20131016 \n\n");
    LOG(INFO) << "\n\n Program Start: \n\n ";
    LOG(INFO) << "\n\n SDK Version: 20131016 \n\n ";
}

// The lock is held across the close, so the destructor's close cannot interleave with another call
// on this adapter.
WlpAdapter::~WlpAdapter()
{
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
    // call_once runs the setup exactly once, even if adapters are constructed concurrently on
    // several threads.
    std::call_once(once, [] {
        if (!google::IsGoogleLoggingInitialized()) {
            google::InitGoogleLogging("Running_log");
        }
        // This is the prefix of the INFO log files inside RunningLog, written with the platform's
        // separators.
        const QByteArray base =
            QDir::toNativeSeparators(QStringLiteral("RunningLog/Running_log__")).toLocal8Bit();
        google::SetLogDestination(google::GLOG_INFO, base.constData());
    });
}

bool WlpAdapter::openDevice()
{
    Lock lock(mutex);
    SAY("\n");
    // An adapter that is already open returns at once, without reopening the board or repeating
    // the resets.
    if (opened == 1) {
        return true;
    }

    uint8_t firmwareRunning = 0;
    // On success, the open call fills in the handle and reports whether firmware is already
    // running.
    if (lib.open(0, &handle, &firmwareRunning) != 0) {
        return false;
    }
    // A board already running firmware is ready to use. A raw board must first have firmware
    // downloaded and then be reloaded.
    if (firmwareRunning) {
        opened = 1;
        SAY_AND_LOG("\n\n  Load WLP device success.\n\n");
    } else {
        opened = 0;
        SAY_AND_LOG("\n\n  Load RAW device success.\n\n");

        SAY("\n  Start download Firmware :  \n");
        LOG(INFO) << "\n\n  Start download Firmware :  \n\n";
        // Unlike the command entry points, where 0 means success, the firmware download and the
        // reload report failure as 0.
        if (lib.downloadFirmware(handle, 0) == 0) {
            SAY("\n  Download Firmware fail.\n\n");
            LOG(INFO) << "\n\n  Download Firmware fail.\n\n";
            return false;
        }
        SAY("\n  Download Firmware success.\n\n");
        LOG(INFO) << "\n\n  Download Firmware success.\n\n";
        if (lib.reloadDevice(handle) == 0) {
            SAY("\n  ReLoad WLP device fail.\n");
            LOG(INFO) << "\n\n  ReLoad WLP device fail.\n\n";
            return false;
        }
        SAY("\n  ReLoad WLP device success.\n ");
        LOG(INFO) << "\n\n  ReLoad WLP device success.\n\n ";
        opened = 1;
    }

    SAY("\n\n");
    logFirmwareVersion();

    uint32_t fpga = 0;
    if (lib.query(handle, wlp::QueryFpgaVersion, &fpga) != 0) {
        SAY("\n  Get FPGA version fail.\n");
        LOG(INFO) << "\n\n  Get FPGA version fail.\n";
        // When the FPGA or DMD type cannot be read, the device is closed again. This clears the
        // handle and opened.
        closeDevice();
        return false;
    }
    std::printf("\n  Get FPGA version:  %x \n ", fpga);
    LOG(INFO) << "\n\n  Get FPGA version: " << fpga << "\n\n";

    if (lib.query(handle, wlp::QueryDmdType, &device.dmdType) != 0) {
        SAY_AND_LOG("\n\n  Get DMD type fail.\n");
        closeDevice();
        return false;
    }
    // An unrecognised type leaves kind unchanged. readRamSize then reads from the 0xA5 address and
    // computes a size only for kinds 1 to 3.
    switch (device.dmdType) {
    case 1:
        kind = 1;
        SAY("\n  Get DMD type : .95 \n ");
        LOG(INFO) << "\n\n  Get DMD type : .95 \n\n ";
        break;
    case 2:
        kind = 2;
        SAY("\n  Get DMD type : .7 \n ");
        LOG(INFO) << "\n\n  Get DMD type : .7 \n\n";
        break;
    case 3:
        kind = 3;
        SAY("\n  Get DMD type : .55 \n ");
        LOG(INFO) << "\n\n  Get DMD type : .55 \n\n";
        break;
    default:
        SAY("\n Warning! Can't get DMD type, please check if it attached to the board. \n ");
        LOG(INFO)
            << "\n\n Warning! Can't get DMD type, please check if it attached to the board. \n\n ";
        break;
    }

    // A board with no memory found fails the open. The device has already been marked opened at
    // this point.
    if (!readRamSize()) {
        return false;
    }

    uint32_t param = 0;
    SAY("\n  Reset device \n");
    if (lib.command(handle, wlp::CmdResetDevice, &param) != 0) {
        SAY("\n\t\t ----- fail.\n");
        LOG(INFO) << "\n\n  Reset device ----- fail . \n\n";
        return false;
    }
    SAY("\n\t\t ----- success.\n");
    LOG(INFO) << "\n\n  Reset device ----- success. \n\n";
    // Each reset is followed by a 100 ms pause before the next command.
    platform::sleepMs(100);

    param = 0;
    SAY("\n  Reset dmd \n");
    if (lib.command(handle, wlp::CmdResetDmd, &param) != 0) {
        SAY("\n\t\t ----- fail.\n");
        LOG(INFO) << "\n\n  Reset dmd ----- fail . \n\n";
        return false;
    }
    // param is in-out: the command writes a value back. The value kept is the one read after the
    // reset at the end, which replaces this one.
    activeInEffectUs = param;
    SAY("\n\t\t ----- success.\n");
    LOG(INFO) << "\n\n  Reset dmd ----- success . \n\n";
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
    // The handle is copied and cleared before the library close, so the adapter holds no handle
    // even if the close fails.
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
    // The return value is ignored. The absent stub writes nothing, leaving every character zero
    // and the printed version empty.
    lib.firmwareVersion(wide);
    uint8_t raw[sizeof wide];
    // raw[2 * c] is the first byte in memory of each 16-bit character, which is its low byte on a
    // little-endian host.
    std::memcpy(raw, wide, sizeof raw);
    // Sixteen bytes with fifteen filled leaves a terminating zero for the LOG stream.
    char text[16] = {};
    for (int c = 0; c < 15; ++c) {
        text[c] = static_cast<char>(raw[2 * c]);
    }

    SAY("\n\n  Firmware Version:   ");
    for (int c = 0; c < 15; ++c) {
        std::printf("%c", text[c]);
    }
    SAY("\n");
    LOG(INFO) << "\n\n  Firmware Version:  " << text << " \n ";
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
    uint8_t b[18] = {};
    // For each register, the loop issues a request and then reads the result, ignoring both
    // statuses. A result that writes nothing leaves 0 in that byte.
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
    // For kinds 2 and 3, p combines four module bytes, and 2^p / 8 is taken as gigabytes. For
    // example, p = 4 gives 2 GB. A zero byte 6 or 17 leaves the size at 0, which fails at the
    // check below.
    if (kind == 2 || kind == 3) {
        // A ".55" board carries the same kind of module as a ".7" one.
        if (b[6] != 0 && b[17] != 0) {
            const int p = b[3] + b[4] + log2Truncated(b[6]) + log2Truncated(b[17]) - 30;
            sizeGb = std::ldexp(1.0f, p) / 8.0f;
        }
    } else if (kind == 1) {
        // For kind 1, take low nibble of b[4] = 2: 1024 >> 3 = 128. With b[8] & 7 = 3, that
        // becomes 128 × 64 = 8192. With b[7] & 7 = 0, it becomes 8192 / 4 = 2048. With (b[7] >> 3)
        // & 7 = 1, it becomes 2048 × 2 = 4096 MB, which is 4 GB.
        uint32_t m = (256u << (b[4] & 0x0F)) >> 3;
        m = m * (8u << (b[8] & 7));
        m = m / (4u << (b[7] & 7));
        m = m * (((b[7] >> 3) & 7) + 1); // megabytes
        // Integer division keeps only whole gigabytes, so a module of 512 MB becomes 0 and is
        // reported as no memory.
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

    std::printf(" \n\n  RAM size :  %f GB  = %" PRId64 " MB \n ", static_cast<double>(sizeGb),
                megabytes);
    LOG(INFO) << " \n\n  RAM size : " << megabytes << "\n\n";

    // A RAM size of zero also makes download refuse later, since it checks ramBytes as well.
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
    // Any status other than busy or failed counts as success.
    default:
        return true;
    }
}

// The command fills value. Only the busy and failed statuses are reported on the console; every
// status is returned to the caller.
uint32_t WlpAdapter::i2cReadResult(uint32_t &value)
{
    Lock lock(mutex);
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
// Frame conversion and download
// ---------------------------------------------------------------------------------------

void WlpAdapter::selectFiles(const std::vector<std::string> &paths)
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY_AND_LOG("\n\n\n Please open the device first . \n");
        return;
    }
    SAY("\n\n\n Select images to download: \n");
    SAY("\n  Note: The download images number is limited by the DMD's RAM size ! \n");
    // The list is replaced whole. The printed count includes files that may fail conversion later.
    files = paths;
    std::printf("\n  You have selected %d files \n ", static_cast<int>(files.size()));
    LOG(INFO) << "\n\n  You have selected " << files.size() << " files \n\n";
}

bool WlpAdapter::download(uint32_t activeUs, uint32_t blankUs, uint32_t gray, uint32_t inputTrigger,
                          uint32_t outputTrigger)
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n  Please open the device first . \n ");
        return false;
    }
    if (ramBytes == 0) {
        SAY_AND_LOG(" \n\n  Can't find Memory on the board, wouldn't download image ! \n ");
        return false;
    }

    // The segment is recorded before any setting is applied, so a download that fails still adds
    // an entry that triggerSingle reads.
    segment = Segment{inputTrigger, activeUs, blankUs};
    segmentList.push_back(segment);

    // From here on the board's memory changes: the display of an earlier download may
    // no longer be triggered, and only a download that completes allows it again.
    downloaded = false;

    if (!initDevice(activeUs, blankUs, gray, inputTrigger, outputTrigger)) {
        SAY_AND_LOG("\n  Initialize Device Fail .\n ");
        return false;
    }
    if (convertAndDownload()) {
        downloaded = true;
        return true;
    }
    return false;
}

bool WlpAdapter::initDevice(uint32_t activeUs, uint32_t blankUs, uint32_t gray,
                            uint32_t inputTrigger, uint32_t outputTrigger)
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return false;
    }

    SAY("\n\n\n\n Let's Start \n");
    LOG(INFO) << "\n\n\n\n Let's Start \n\n";
    if (files.empty()) {
        SAY_AND_LOG("\n  Are you kidding? You havn't seleceted image files. \n");
        return false;
    }

    SAY("\n\n  Init device \n");
    LOG(INFO) << "\n\n  Init device \n\n";
    if (device.dmdType == kNoDmdType) {
        SAY_AND_LOG("\n  There is NO DMD , it will does not continue ! \n");
        return false;
    }

    if (device.dmdType == 1) {
        // A type other than 1 to 3 leaves bitFrameBytes at its previous value.
        bitFrameBytes = kBitFrameType1;
    } else if (device.dmdType == 2 || device.dmdType == 3) {
        bitFrameBytes = kBitFrameType2;
    }
    std::printf("\n  BitFrameSize is 0D%d Bytes = 0X%X Bytes =  %5.2f KB =  %5.2f MB \n",
                static_cast<int>(bitFrameBytes), bitFrameBytes, bitFrameBytes / 1024.0,
                bitFrameBytes / kMb);
    LOG(INFO) << "\n\n   BitFrameSize is " << bitFrameBytes << "\n\n";

    device.gray = gray;
    std::printf("\n  Gray : %X \n", gray);
    LOG(INFO) << "\n\n  Gray :  " << gray << "\n\n";
    device.activeUs = activeUs;
    std::printf("\n  Frame Margin : %d \n", static_cast<int>(activeUs));
    LOG(INFO) << "\n\n  Frame Margin : " << activeUs << "\n\n";
    device.blankUs = blankUs;
    std::printf("\n  Frame Interval : %d \n", static_cast<int>(blankUs));
    LOG(INFO) << "\n\n  Frame Interval :" << blankUs << "\n\n";

    const char *inputName = nullptr;
    switch (inputTrigger) {
    case 0:
        inputName = "SINGLE_FRAME";
        break;
    case 2:
        inputName = "FRAME";
        break;
    case 4:
        inputName = "FRAME and AUTOSTOP";
        break;
    case 6:
        inputName = "LOOP";
        break;
    default:
        break;
    }
    if (inputName != nullptr) {
        std::printf("\n  Input Trigger set:  %s \n", inputName);
        LOG(INFO) << "\n\n  Input Trigger set:  " << inputName << " \n\n";
    }
    if (outputTrigger == 0 || outputTrigger == 8) {
        SAY("\n  Output Trigger set  Enable \n");
        LOG(INFO) << "\n\n   Output Trigger set  Enable \n\n";
    }

    // The three trigger fields are combined by OR with bit 0 always set. For example, input 6 and
    // output 8 give 15.
    device.triggerMode = inputTrigger | 1u | outputTrigger;

    if (applySettings() == 0) {
        SAY("\n              ------- Init success.\n\n ");
        LOG(INFO) << "\n\n               ------- Init success.\n\n ";
        return true;
    }
    SAY("\n               ------- Init fail.\n\n ");
    LOG(INFO) << "\n\n              ------- Init fail.\n\n  ";
    return false;
}

uint32_t WlpAdapter::applySettings()
{
    Lock lock(mutex);
    // Settings are sent in the order gray, active time, blank time, frequency, trigger mode, and
    // the first failure stops the sequence. A gray failure becomes StatusGrayError, a frequency
    // failure becomes StatusRefused, and the other failures pass the library's status through.
    if (lib.command(handle, wlp::CmdGray, &device.gray) != 0) {
        SAY("\n\n\n Set gray ERROR! \n");
        return wlp::StatusGrayError;
    }
    uint32_t status = lib.command(handle, wlp::CmdActiveTime, &device.activeUs);
    if (status != 0) {
        SAY("\n\n\n Set OLD Active Time ERROR ! \n");
        return status;
    }
    status = lib.command(handle, wlp::CmdBlankTime, &device.blankUs);
    if (status != 0) {
        SAY("\n\n\n Set OLD Blank Time ERROR ! \n");
        return status;
    }
    if (!setFrequency(device.gray, device.activeUs, device.blankUs)) {
        SAY("\n\n\n Set New Frequency ERROR ! \n");
        return wlp::StatusRefused;
    }
    status = lib.command(handle, wlp::CmdTriggerMode, &device.triggerMode);
    if (status != 0) {
        SAY("\n\n\n Set trigger mode ERROR ! \n");
        return status;
    }
    return 0;
}

bool WlpAdapter::setFrequency(uint32_t gray, uint32_t activeUs, uint32_t blankUs)
{
    Lock lock(mutex);
    // The active time is recorded even when the mode check below rejects it.
    activeInEffectUs = activeUs;

    // For example, a kind 2 board at gray 1 has n = 43 and q = 1. Normal mode needs active ≥ 43
    // with blank ≥ 43 or blank 0. Fast clear needs 13.64 ≤ active ≤ 43 with blank ≥ 129. Active 30
    // with blank 200 gives fast clear; active 20 with blank 50 fits neither mode.
    const uint32_t k = kind == 1 ? 43 : 30;
    const uint32_t n = k + 13;
    // 2^gray - 1; beyond float's range it is infinite and no mode fits.
    const int exponent = gray > 200 ? 200 : static_cast<int>(gray);
    const float q = std::ldexp(1.0f, exponent) - 1.0f;
    const float a = static_cast<float>(activeUs);
    const float nq = static_cast<float>(n) * q;

    if ((a >= nq && blankUs >= n) || (blankUs == 0 && a >= nq)) {
        SAY("\n\n  Set Normal Mode !  \n\n");
    } else if (static_cast<double>(activeUs) >= 13.64 * static_cast<double>(q) &&
               static_cast<double>(activeUs) <= static_cast<double>(n) * static_cast<double>(q) &&
               static_cast<double>(blankUs) >= 3.0 * n) {
        SAY_AND_LOG("\n\n  Set Fast clear Mode !  \n\n");
    } else {
        SAY("\n\n  Neither Mode ! \n\n  Improper ActiveTime / BlankTime setting !  \n");
        SAY("  For more detail, please refer to the board maker's document on the DMD "
            "functions .\n\n\n\n\n\n\n\n");
        LOG(INFO) << "\n\n  Neither Mode !  \n\n";
        return false;
    }

    if (lib.setFrequency(handle, gray, activeUs, blankUs) == 0) {
        return true;
    }
    SAY(" Set Frequency Error ! ");
    LOG(INFO) << "\n\n  Set Frequency Error !  \n\n";
    return false;
}

bool WlpAdapter::convertAndDownload()
{
    Lock lock(mutex);
    // The download buffer lives only while this download runs.
    struct ReleaseOnExit
    {
        // The guard resets the download buffer on every return path. As a result, loadFrames finds
        // no buffer outside a running download.
        Buffer &buffer;
        ~ReleaseOnExit() { buffer.reset(); }
    } release{downloadBuffer};
    // Every buffer is zero-filled and at least 1 byte long. Slot bytes that are not copied into,
    // such as the kind 1 row margins, stay zero.
    auto allocZeroed = [](uint64_t bytes) {
        return Buffer(static_cast<uint8_t *>(std::calloc(bytes > 0 ? bytes : 1, 1)));
    };

    images = 0;

    SAY("\n\n\n  Calculating for downloading images :  \n");
    LOG(INFO) << "\n\n\n  Calculating for downloading images :  \n\n";

    const uint32_t gray = device.gray;
    // For example, a type 2 board at gray 8 has 98304 × 8 = 786432 bytes per converted frame.
    const uint64_t frameBytes = uint64_t{bitFrameBytes} * gray; // F: one converted frame
    // A type 1 board at gray 8 has slots of 276480 × 8 = 2211840 bytes. On other boards, a slot
    // equals the converted frame size.
    const uint64_t slot = slotSize();                           // S: one frame on the board
    uint32_t width = 0;
    uint32_t height = 0;
    if (device.dmdType == 1) {
        width = kWidthType1;
        height = kHeightType1;
    } else if (device.dmdType == 2 || device.dmdType == 3) {
        width = kWidthType2;
        height = kHeightType2;
    }
    std::printf("\n  Width: %d ; Height: %d \n", static_cast<int>(width), static_cast<int>(height));
    LOG(INFO) << "\n\n  Width :" << width << " Height: " << height << "\n\n";

    // The top `gray` bits of an 8-bit word (gray 1 to 8) or a 16-bit word (9 to 16).
    uint32_t mask = 0;
    // For example, gray 3 gives 0xFF << 5 masked to 0xE0, and gray 10 gives 0xFFC0. Gray 0 or
    // above 16 leaves the mask at 0. Only the low byte reaches the converter.
    if (gray >= 1 && gray <= 8) {
        mask = (0xFFu << (8 - gray)) & 0xFFu;
    } else if (gray >= 9 && gray <= 16) {
        mask = (0xFFFFu << (16 - gray)) & 0xFFFFu;
    }
    std::printf("\n  Bitmask: %X \n", mask);
    LOG(INFO) << "\n\n  Bitmask: " << mask << "\n\n";

    SAY("\n   _____________________________________ \n");
    SAY("\n   Firstly, The black image prelude .  Add on 2013.09.25  \n");
    LOG(INFO) << "\n\n\n Firstly, The black image prelude .  Add on 2013.09.25 \n\n";

    // The prelude is one all-zero slot at address 0, and the real frames start right after it.
    // startDisplay counts the prelude in the display length.
    downloadBuffer = allocZeroed(slot);
    if (!downloadBuffer) {
        SAY("\n\n\n  *** Can't alloc memory for The black image prelude !!! *** \n\n\n");
        LOG(INFO) << "\n\n\n  *** Can't alloc memory !!! *** \n\n\n";
        return false;
    }
    // A frame count of 0 leaves images unchanged by the prelude.
    if (loadFrames(0, slot, 0, 0, slot) != 0) {
        SAY(" \n\n               ------- The black image prelude fail ! \n  ");
        LOG(INFO) << " \n\n  The black image prelude fail ! \n\n  ";
        return false;
    }
    SAY(" \n\n               ------- The black image prelude OK !  \n  ");
    LOG(INFO) << " \n\n  The black image prelude OK ! \n\n ";
    // The prelude buffer is freed before the larger pass buffer is allocated.
    downloadBuffer.reset();

    SAY("\n\n\n  OK , Let's download the real images:  \n");
    // For example, on a type 2 board at gray 1, 100 slots of 98304 bytes make 9830400 bytes.
    const uint64_t passBytes = slot * kFramesPerPass;
    downloadBuffer = allocZeroed(passBytes);
    if (!downloadBuffer) {
        SAY_AND_LOG("\n\n\n  *** Can't alloc memory !!! *** \n\n\n");
        return false;
    }
    std::printf("\n\n  You determine to download %5d pictures one time. \n\n",
                static_cast<int>(kFramesPerPass));
    LOG(INFO) << "\n\n  You determine to download " << kFramesPerPass << " pictures one time. \n\n";
    std::printf("  Alloc Memory for download : %10.5f M  \n", passBytes / kMb);
    images = 0;

    SAY("\n  Convert image file to the format that proper for downloading \n ");
    LOG(INFO) << "\n  Convert image file to the format that proper for downloading \n";
    const Buffer converted = allocZeroed(frameBytes);
    if (!converted) {
        SAY_AND_LOG("\n\n\n  *** Can't alloc memory !!! *** \n\n\n");
        return false;
    }

    // The first pass is written just past the prelude slot.
    uint64_t start = slot;
    uint32_t pass = 0;
    uint32_t inBuffer = 0;
    uint32_t convertedFiles = 0;
    const uint8_t maskByte = static_cast<uint8_t>(mask & 0xFF);
    for (const std::string &path : files) {
        if (lib.convertImage(path.c_str(), static_cast<int32_t>(width),
                             static_cast<int32_t>(height), maskByte, converted.get()) == nullptr) {
            SAY(" error! ");
            // A file that fails to convert is neither counted nor given a slot, so later files
            // close the gap.
            continue; // the file takes no slot
        }
        ++convertedFiles;
        ++inBuffer;
        // inBuffer counts from 1, so the first file of a pass lands at offset 0.
        uint8_t *const slotStart = downloadBuffer.get() + (inBuffer - 1) * slot;
        if (kind == 1) {
            // The board stores each 240-byte row as a 256-byte row with 8 zero bytes
            // on each side.
            for (uint64_t r = 0; r < uint64_t{gray} * kHeightType1; ++r) {
                std::memcpy(slotStart + r * kSlotRowBytesType1 + kRowMarginType1,
                            converted.get() + r * kRowBytesType1, kRowBytesType1);
            }
        } else {
            // Here the slot equals frameBytes, so indexing by frameBytes lands on the same slot
            // start.
            std::memcpy(downloadBuffer.get() + (inBuffer - 1) * frameBytes, converted.get(),
                        frameBytes);
        }

        // Progress output: a numbered line every 50 files, a dot per file, and a space after every
        // 10.
        if ((inBuffer - 1) % 50 == 0) {
            std::printf(" \n  %5d  ", static_cast<int>((inBuffer - 1) / 50 + 1));
        }
        SAY(".");
        if (inBuffer % 10 == 0) {
            SAY("  ");
        }

        // A full pass is loaded at start. The next pass follows directly after it, and the buffer
        // is cleared before being refilled. Any nonzero status, including a truncated load, ends
        // the download as failed.
        if (inBuffer == kFramesPerPass) {
            if (loadFrames(start, passBytes, pass, kFramesPerPass, slot) != 0) {
                SAY(" Download fail ! ");
                LOG(INFO) << " Download fail !  ";
                return false;
            }
            start += passBytes;
            ++pass;
            inBuffer = 0;
            std::memset(downloadBuffer.get(), 0, passBytes);
        }
    }

    // Without any converted file, only the prelude would be on the board.
    if (convertedFiles == 0) {
        // Nothing but the prelude would be on the board: no display to run.
        SAY_AND_LOG("\n\n\n *** No file Converted properly , Download will stop ! *** \n\n\n ");
        return false;
    }
    // The remaining partial pass is loaded with just its own length. A nonzero status here,
    // truncation included, also fails the download.
    if (inBuffer > 0 && loadFrames(start, inBuffer * slot, pass, inBuffer, slot) != 0) {
        return false;
    }
    return true;
}

uint32_t WlpAdapter::loadFrames(uint64_t start, uint64_t length, uint32_t pass, uint32_t frames,
                                uint64_t frameBytes)
{
    Lock lock(mutex);
    SAY("\n ");
    if (!downloadBuffer) {
        // Only a running download has frames to load.
        SAY_AND_LOG("\n       Load frames fail.\n");
        return wlp::StatusRefused;
    }

    // The usable end is the smaller of the board's RAM and the largest 32-bit address.
    const uint64_t limit = ramBytes < kAddressableBytes ? ramBytes : kAddressableBytes;
    // The comparison is strict, so a block ending exactly at the limit takes the truncating path
    // below.
    if (start + length < limit) {
        std::printf("\n   Download for the %4d time. \n", static_cast<int>(pass + 1));
        SAY("\n       Downloading:  \n");
        std::printf("\n       This time will download %4d pictures, the size is %5f MB \n",
                    static_cast<int>(frames), length / kMb);
        std::printf("\n       Download Start at %5f MB  \n", start / kMb);
        SAY("\n       ``````````````  \n");
        // Both values are below the limit here, so the 32-bit casts keep them intact.
        const uint32_t status =
            lib.loadFrames(handle, downloadBuffer.get(), static_cast<uint32_t>(start),
                           static_cast<uint32_t>(length));
        if (status != 0) {
            SAY_AND_LOG("\n       Load frames fail.\n");
            return status;
        }
        SAY("\n       Download frames success: \n");
        LOG(INFO) << "\n       Load frames success.\n";
        // images counts every frame loaded after the prelude. startDisplay uses it for the display
        // length.
        images += static_cast<int32_t>(frames);
        std::printf("         Have download %6d pictures\n", images);
        std::printf("         The RAM remains %6f MB\n ", (ramBytes - start - length) / kMb);
        SAY("\n   _____________________________________\n");
        return 0;
    }

    // The block reaches the end of the board's memory: load what still fits.
    SAY("\n  Warming : the image data to download is exceed the DDR RAM size , the download size "
        "will be truncated \n");
    std::printf("\n   Download for the %4d time, and the last time .\n",
                static_cast<int>(pass + 1));
    SAY_AND_LOG("\n       Downloading:  \n");
    // For example, with limit 4294967295 and start 4294000000, 967295 bytes remain; at slots of
    // 98304 bytes, 9 frames fit.
    const uint64_t remain = start < limit ? limit - start : 0;
    const uint64_t fitting = frameBytes > 0 ? remain / frameBytes : 0;
    std::printf("\n       The remain RAM size %5f MB , which is only available for about %4d "
                "pictures, \n",
                static_cast<double>(remain / 1048576), static_cast<int>(fitting));
    std::printf("\n       Download Start at %5f MB  \n", start / kMb);
    SAY("\n       ``````````````  \n");
    // The whole remaining space is loaded from the buffer start. Even on success, the caller gets
    // StatusMemoryTruncated, not 0.
    if (lib.loadFrames(handle, downloadBuffer.get(), static_cast<uint32_t>(start),
                       static_cast<uint32_t>(remain)) != 0) {
        SAY_AND_LOG("\n       Load frames fail.\n");
        return wlp::StatusRefused;
    }
    SAY_AND_LOG("\n       Load frames success.\n");
    images += static_cast<int32_t>(fitting);
    std::printf("\n       Have download %6d pictures\n ", images);
    SAY("\n   _____________________________________\n");
    return wlp::StatusMemoryTruncated;
}

// ---------------------------------------------------------------------------------------
// Display control
// ---------------------------------------------------------------------------------------

bool WlpAdapter::setTriggerExtension(int32_t delayUs, uint8_t flag, uint32_t widthUs,
                                     int32_t frameCount)
{
    Lock lock(mutex);
    // The output pulse must end before the active time of a frame is over.
    if (static_cast<uint32_t>(delayUs) + widthUs >= activeInEffectUs) {
        SAY("\n\t Improper trigger setting !\t \n");
        LOG(INFO) << "\n\n   Improper trigger setting !  \n";
        return false;
    }
    // The board counts in ticks of 1/48 µs, the delay from 7 µs before the frame.
    const int64_t delayTicks = delayUs == -7 ? 12 : (int64_t{delayUs} + 7) * 48;
    const uint32_t widthTicks = widthUs * 48u;
    if (lib.triggerExtension(handle, static_cast<int32_t>(delayTicks), flag, widthTicks,
                             frameCount) == 0) {
        SAY("\n\t Set Trigger Extension\t ----- success.\n");
        LOG(INFO) << "\n\n  Set Trigger Extension ----- success. \n\n";
        return true;
    }
    SAY("\n\t Set Trigger Extension\t ----- fail.\n");
    LOG(INFO) << "\n\n  Set Trigger Extension ----- fail . \n\n";
    return false;
}

void WlpAdapter::startDisplay()
{
    Lock lock(mutex);
    // One parameter word for the three commands: the start takes whatever the length
    // command left in it.
    uint32_t param = 0;
    SAY("\n   Set DMD display start Addr at: ");
    // The start command gets param 0 and writes back the start, which is printed in MB.
    if (lib.command(handle, wlp::CmdDisplayStartMb, &param) == 0) {
        std::printf("\n\t                          %d MB \n", static_cast<int>(param));
        LOG(INFO) << "\n\n   Set DMD display start Addr at:" << param << "\n\n ";
    } else {
        SAY_AND_LOG("\n                          Set FAIL! ");
    }

    SAY("\n   Set DMD display length: ");
    SAY("\n\n               -------  include the black image prelude ! ");
    // The +1 covers the prelude slot. For example, 10 images on a type 2 board at gray 1 give 11 ×
    // 98304 = 1081344 bytes.
    const uint32_t length =
        static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(images)} + 1) * slotSize());
    param = length;
    if (lib.command(handle, wlp::CmdDisplayLength, &param) == 0) {
        std::printf("\n\t                    %10" PRIu32 " B = %6f MB \n", length, length / kMb);
        LOG(INFO) << "\n\n   Set DMD display length: " << length << "\n\n ";
    } else {
        SAY("\n                          Set FAIL! ");
        LOG(INFO) << "\n                          Set FAIL!  ";
    }

    SAY("\n   Start dmd \n\n");
    // The start command receives param as the length command left it.
    if (lib.command(handle, wlp::CmdStartDisplay, &param) == 0) {
        SAY("               ------- Start dmd success.\n\n\n");
        LOG(INFO) << "\n\n               ------- Start dmd success.\n\n\n";
        platform::sleepMs(100);
        SAY(" Please 'trigger' to roll the picturs....\n\n\n\n\n");
    } else {
        SAY("               ------- Start dmd fail.\n\n\n");
        LOG(INFO) << "\n\n               ------- Start dmd fail.\n\n\n";
    }
}

// singleTrigger and triggerPair take no lock of their own and are called with triggerSingle's lock
// held. lastTrigger is updated after the command whether or not it succeeded.
uint32_t WlpAdapter::singleTrigger()
{
    uint32_t param = 1;
    const uint32_t status = lib.command(handle, wlp::CmdSingleTrigger, &param);
    lastTrigger = std::chrono::steady_clock::now();
    if (status == 0) {
        SAY("  TriSingle ; \n");
        LOG(INFO) << "TriSingle ; \n";
    } else {
        SAY(" \nTriger Single fail.\n ");
        LOG(INFO) << "\nTriger Single fail.\n ";
    }
    return status;
}

uint32_t WlpAdapter::triggerPair(bool oneSegment)
{
    uint32_t param = 1;
    if (lib.command(handle, wlp::CmdSingleTrigger, &param) == 0) {
        SAY("  TriSingle 1 ; ");
        LOG(INFO) << "TriSingle  1  ; ";
    } else {
        SAY(" \nTriger Single 1 fail.\n ");
        LOG(INFO) << "\nTriger Single 1 fail.\n ";
    }

    // The second trigger waits until the first slot has been shown a whole frame.
    const uint64_t sleptMs = (uint64_t{segment.activeUs} + segment.blankUs) / 1000 + 1;
    platform::sleepMs(static_cast<unsigned>(sleptMs));
    std::printf(" Slept for %d ms .", static_cast<int>(sleptMs));

    param = 1;
    const uint32_t status = lib.command(handle, wlp::CmdSingleTrigger, &param);
    lastTrigger = std::chrono::steady_clock::now();
    if (status == 0) {
        SAY("  TriSingle 2 ; \n");
        if (oneSegment) {
            LOG(INFO) << "TriSingle 2 ;\n ";
        } else {
            LOG(INFO) << "TriSingle 2 ; \n";
        }
    } else {
        SAY(" \nTriger Single 2 fail.\n ");
        LOG(INFO) << "\nTriger Single 2 fail.\n ";
    }
    return status;
}

uint32_t WlpAdapter::triggerSingle()
{
    Lock lock(mutex);
    // Clearing lastTrigger first means a refused or empty call leaves it at the zero time point.
    lastTrigger = {};
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return wlp::StatusRefused;
    }
    if (!downloaded) {
        SAY(" \n\n\n Please download images firstly ! \n\n\n ");
        return wlp::StatusRefused;
    }

    // With no segment there is nothing to trigger, and the call reports success.
    if (segmentList.empty()) {
        return 0;
    }
    Segment &last = segmentList.back();
    // A lone segment with input trigger 0 is started by a pair. It is then marked as started, so
    // later calls take the single-trigger branch.
    if (segmentList.size() == 1) {
        if (last.inputTrigger != 0) {
            return singleTrigger();
        }
        const uint32_t status = triggerPair(true);
        last.inputTrigger = kSegmentStarted;
        return status;
    }

    if (last.inputTrigger != 0) {
        return singleTrigger();
    }
    // A display not yet started: a single trigger suffices only when an earlier
    // display was started by a pair and the board keeps stepping from there.
    uint32_t earlierMarker = 0;
    // The search goes from the newest earlier segment to the oldest and stops at the first one
    // with a nonzero input trigger.
    for (auto it = segmentList.rbegin() + 1; it != segmentList.rend(); ++it) {
        if (it->inputTrigger != 0) {
            earlierMarker = it->inputTrigger;
            break;
        }
    }
    // For example, earlier segments [8] give a single trigger, while [6] or all zeros give a pair.
    // The last segment is marked as started either way.
    const uint32_t status = earlierMarker == kSegmentStarted ? singleTrigger() : triggerPair(false);
    last.inputTrigger = kSegmentStarted;
    return status;
}

void WlpAdapter::stopDisplay()
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return;
    }
    uint32_t param = 0;
    if (lib.command(handle, wlp::CmdStopDisplay, &param) == 0) {
        // downloaded is cleared only when the stop succeeds, but the segment list is emptied
        // either way.
        downloaded = false;
        SAY_AND_LOG("\n\n Stop DMD success.\n\n\n");
    } else {
        SAY_AND_LOG("\n\n Stop DMD fail.\n\n\n");
    }
    segmentList.clear();
}

// value is filled by the command and is meaningful only when the returned status is 0.
uint32_t WlpAdapter::readPwmDutyCycle(uint32_t &value)
{
    Lock lock(mutex);
    if (opened == 0) {
        SAY("\n\n\n Please open the device first . \n");
        return wlp::StatusRefused;
    }
    const uint32_t status = lib.command(handle, wlp::CmdPwmDutyCycle, &value);
    if (status == 0) {
        std::printf("  Get PWM Duty Cycle  %d.\n", static_cast<int>(value));
    } else {
        SAY("  Get fail.\n");
    }
    return status;
}

// ---------------------------------------------------------------------------------------
// Read-only state
// ---------------------------------------------------------------------------------------

bool WlpAdapter::isOpened() const
{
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

// Kind 1 slots use the padded 256-byte rows. Other kinds store the converted frame unchanged.
uint64_t WlpAdapter::slotSize() const
{
    Lock lock(mutex);
    return kind == 1 ? uint64_t{kSlotPlaneType1} * device.gray
                     : uint64_t{bitFrameBytes} * device.gray;
}

int WlpAdapter::dmdKind() const
{
    Lock lock(mutex);
    return kind;
}

// This is the zero time point when the last triggerSingle call triggered nothing.
std::chrono::steady_clock::time_point WlpAdapter::lastTriggerAt() const
{
    Lock lock(mutex);
    return lastTrigger;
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

WlpAdapter::Segment WlpAdapter::currentSegment() const
{
    Lock lock(mutex);
    return segment;
}

std::vector<WlpAdapter::Segment> WlpAdapter::segments() const
{
    Lock lock(mutex);
    return segmentList;
}

std::size_t WlpAdapter::segmentCount() const
{
    Lock lock(mutex);
    return segmentList.size();
}
