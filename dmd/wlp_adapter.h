#pragma once

// The board adapter: the one object that talks to the DMD controller board through
// the board library "wlp_dll". It opens the board (firmware, FPGA version, DMD type,
// memory size read over I2C, resets), converts image files into the board's bit-plane
// frames and downloads them behind an all-black prelude frame, and runs the display
// (trigger pulse, display window, single triggers, stop).
//
// Every step reports twice: a text on standard output and an INFO record in the
// running log (glog, files "RunningLog/Running_log__*" under the working directory).
// Both are written by the process's background writer, on its own thread, in the
// order the steps said them (see platform/background_writer.h).
//
// All operations are serialised by the adapter's own mutex, held for the whole
// operation: the facade calls in from the GUI thread and from its exposure timer's
// thread, and a run in batches downloads from a thread of its own
// (run/THREADS.md). The mutex inherits priority (see dmd/REALTIME.md).

#include "dmd/wlp_library.h"
#include "platform/pi_mutex.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class WlpAdapter
{
public:
    struct DeviceSettings
    {
        uint32_t dmdType = 0;     // reply of the DMD type query: 1, 2, 3 or another value
        uint32_t activeUs = 0;    // active time of a frame
        uint32_t blankUs = 0;     // blank time of a frame
        uint32_t gray = 0;        // bit planes per frame, 1 to 16
        uint32_t triggerMode = 0; // trigger mode word
    };

    struct Segment
    {
        // Input trigger mode of the download; also the display's start marker:
        // 0 = not started by a trigger pair yet, 8 = started.
        uint32_t inputTrigger = 0;
        uint32_t activeUs = 0;
        uint32_t blankUs = 0;
    };

    struct I2cRequest
    {
        uint8_t op = 0;
        uint32_t count = 0;
        uint32_t deviceAddress = 0;
        uint32_t reg = 0;
    };

    // Loads the board library "wlp_dll". A library that cannot be loaded, or that
    // lacks an entry point, is a board that cannot be opened.
    WlpAdapter();
    // Uses the given entry points (tests hand in fakes). An incomplete table is a
    // board that cannot be opened.
    explicit WlpAdapter(const WlpLibrary &library);
    ~WlpAdapter();

    WlpAdapter(const WlpAdapter &) = delete;
    WlpAdapter &operator=(const WlpAdapter &) = delete;

    // Device bring-up.
    bool openDevice();
    void closeDevice();
    bool readRamSize();
    void logFirmwareVersion();
    bool i2cRequest(const I2cRequest &request);
    uint32_t i2cReadResult(uint32_t &value);

    // Frame conversion and download.
    void selectFiles(const std::vector<std::string> &paths);
    bool download(uint32_t activeUs, uint32_t blankUs, uint32_t gray, uint32_t inputTrigger,
                  uint32_t outputTrigger);
    bool initDevice(uint32_t activeUs, uint32_t blankUs, uint32_t gray, uint32_t inputTrigger,
                    uint32_t outputTrigger);
    uint32_t applySettings();
    bool setFrequency(uint32_t gray, uint32_t activeUs, uint32_t blankUs);
    bool convertAndDownload();
    // Loads `length` bytes of the download buffer at board address `start`; only
    // meaningful while a download holds its buffer.
    uint32_t loadFrames(uint64_t start, uint64_t length, uint32_t pass, uint32_t frames,
                        uint64_t frameBytes);

    // Display control.
    bool setTriggerExtension(int32_t delayUs, uint8_t flag, uint32_t widthUs, int32_t frameCount);
    void startDisplay();
    // What runs at once when a step of the open board fails or is refused,
    // before any text about it is said: it must be quick and safe on any
    // thread (the shutter's close, from the exposure timer's thread).
    using FailureAction = void (*)() noexcept;
    uint32_t triggerSingle(FailureAction onFailure = nullptr);
    void stopDisplay();
    uint32_t readPwmDutyCycle(uint32_t &value);

    // Read-only state.
    bool isOpened() const;        // the board runs its firmware
    int64_t deviceHandle() const; // -1 = none
    DeviceSettings deviceSettings() const;
    uint32_t activeTimeInEffectUs() const;
    uint64_t ramSize() const;      // board memory in bytes, 0 = none found
    int imageCount() const;        // frames of the last download, prelude not counted
    uint32_t bitFrameSize() const; // bytes of one converted bit plane
    uint64_t slotSize() const;     // bytes of one frame slot in board memory
    // How many frames (prelude not counted) a download of `gray` bit planes can
    // put on the open board: every load must end below the memory's end and
    // within 32-bit addresses. 0 with no board, no memory or no DMD.
    int frameCapacity(uint32_t gray) const;
    int dmdKind() const;           // 0 none, 1 ".95", 2 ".7", 3 ".55"
    bool isDownloaded() const;
    // When the last triggerSingle's step onto its slot returned from the board
    // library (the pair's second trigger); the epoch when it sent none.
    std::chrono::steady_clock::time_point lastTriggerAt() const;
    // When the last triggerSingle called the board library for that step; the
    // epoch when it sent none.
    std::chrono::steady_clock::time_point lastTriggerCalledAt() const;
    std::vector<std::string> fileList() const;
    // The index in fileList() of the first file that the last download did not
    // put on the board (it did not convert, or the memory or a load ended
    // before it); -1 when all are on it, or when the download failed before it
    // came to the files (a board fault, not a file's).
    int firstFileNotOnBoard() const;
    Segment currentSegment() const;
    std::vector<Segment> segments() const;
    std::size_t segmentCount() const;

private:
    friend struct WlpAdapterTestPeer;

    struct FreeBuffer
    {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    using Buffer = std::unique_ptr<uint8_t[], FreeBuffer>;

    void startRunningLog();
    // Runs the running trigger's failure action, once.
    void stepFailed();
    uint32_t singleTrigger();
    uint32_t triggerPair(bool oneSegment);

    WlpLibrary lib;
    mutable platform::PiMutex mutex{platform::PiMutex::Kind::Recursive};

    int64_t handle = -1;
    int32_t opened = 0;
    DeviceSettings device;
    uint32_t activeInEffectUs = 0;
    uint64_t ramBytes = 0;
    int32_t images = 0;
    uint32_t bitFrameBytes = 0;
    std::vector<std::string> files;
    // The board slot (from 0, prelude not counted) each file of the last
    // download went to, -1 for none; empty until a download reached the files.
    std::vector<int> fileSlots;
    Buffer downloadBuffer;
    Segment segment;
    std::vector<Segment> segmentList;
    bool downloaded = false;
    int32_t kind = 0;
    std::chrono::steady_clock::time_point lastTrigger{};
    std::chrono::steady_clock::time_point lastTriggerCall{};
    FailureAction failureAction = nullptr; // the running triggerSingle's, run once
};
