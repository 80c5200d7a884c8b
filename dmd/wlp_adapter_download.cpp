/*
 * Moves images from files into the board's memory and sets the frame timing they are shown with.
 * selectFiles stores the paths; download then records a segment for the trigger logic, clears the
 * downloaded flag, and runs initDevice, which stores frame size, gray depth, times and trigger
 * mode and sends them through applySettings and setFrequency, followed by convertAndDownload. That
 * step writes a zeroed black frame at address 0, converts each file to the board's frame format,
 * packs frames into a pass buffer and hands full passes to loadFrames, which checks each block
 * against the board's memory limit. Only a download whose every step succeeds sets the downloaded
 * flag that triggering needs.
 */
#include "dmd/wlp_adapter_internal.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace wlp_adapter_detail;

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
    files = paths;
    // Replacing the list drops the previous file-to-slot map; the next conversion rebuilds it.
    fileSlots.clear();
    SAYF("\n  You have selected %d files \n ", static_cast<int>(files.size()));
    RECORD << "\n\n  You have selected " << files.size() << " files \n\n";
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

    // The segment is stored and appended before any step that can fail, so a failed download still
    // leaves its entry in the list triggerSingle reads; segment also gives triggerPair its frame
    // time.
    segment = Segment{inputTrigger, activeUs, blankUs};
    segmentList.push_back(segment);

    // From here on the board's memory changes: the display of an earlier download may
    // no longer be triggered, and only a download that completes allows it again.
    downloaded = false;
    fileSlots.clear();

    if (!initDevice(activeUs, blankUs, gray, inputTrigger, outputTrigger)) {
        SAY_AND_LOG("\n  Initialize Device Fail .\n ");
        return false;
    }
    // Any nonzero load status inside the conversion, a load truncated at the memory limit
    // included, ends it with false, so downloaded stays false.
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
    RECORD << "\n\n\n\n Let's Start \n\n";
    // Files must be chosen first with selectFiles; an empty list stops before anything is sent to
    // the board.
    if (files.empty()) {
        SAY_AND_LOG("\n  Are you kidding? You havn't seleceted image files. \n");
        return false;
    }

    SAY("\n\n  Init device \n");
    RECORD << "\n\n  Init device \n\n";
    if (device.dmdType == kNoDmdType) {
        SAY_AND_LOG("\n  There is NO DMD , it will does not continue ! \n");
        return false;
    }

    // Types 1, 2 and 3 set the bit-frame size; any other type keeps whatever size is already held.
    if (device.dmdType == 1) {
        bitFrameBytes = kBitFrameType1;
    } else if (device.dmdType == 2 || device.dmdType == 3) {
        bitFrameBytes = kBitFrameType2;
    }
    SAYF("\n  BitFrameSize is 0D%d Bytes = 0X%X Bytes =  %5.2f KB =  %5.2f MB \n",
         static_cast<int>(bitFrameBytes), bitFrameBytes, bitFrameBytes / 1024.0,
         bitFrameBytes / kMb);
    RECORD << "\n\n   BitFrameSize is " << bitFrameBytes << "\n\n";

    // The values are stored in device first, because applySettings sends them from there.
    device.gray = gray;
    SAYF("\n  Gray : %X \n", gray);
    RECORD << "\n\n  Gray :  " << gray << "\n\n";
    device.activeUs = activeUs;
    SAYF("\n  Frame Margin : %d \n", static_cast<int>(activeUs));
    RECORD << "\n\n  Frame Margin : " << activeUs << "\n\n";
    device.blankUs = blankUs;
    SAYF("\n  Frame Interval : %d \n", static_cast<int>(blankUs));
    RECORD << "\n\n  Frame Interval :" << blankUs << "\n\n";

    const char *inputName = nullptr;
    // Only modes 0, 2, 4 and 6 have a name; any other value is still combined into the trigger
    // mode below, just not printed.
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
        SAYF("\n  Input Trigger set:  %s \n", inputName);
        RECORD << "\n\n  Input Trigger set:  " << inputName << " \n\n";
    }
    // Output values 0 and 8 are reported as enabled; any output value is ORed into the mode either
    // way.
    if (outputTrigger == 0 || outputTrigger == 8) {
        SAY("\n  Output Trigger set  Enable \n");
        RECORD << "\n\n   Output Trigger set  Enable \n\n";
    }

    // Example: input 2 and output 8 give 2 | 1 | 8 = 11; bit 0 is set for every mode.
    device.triggerMode = inputTrigger | 1u | outputTrigger;

    if (applySettings() == 0) {
        SAY("\n              ------- Init success.\n\n ");
        RECORD << "\n\n               ------- Init success.\n\n ";
        return true;
    }
    SAY("\n               ------- Init fail.\n\n ");
    RECORD << "\n\n              ------- Init fail.\n\n  ";
    return false;
}

// Sends gray, active time, blank time, the frequency check and the trigger mode in that order and
// returns at the first failure; steps already sent are not undone.
uint32_t WlpAdapter::applySettings()
{
    Lock lock(mutex);
    // A gray failure is reported as StatusGrayError in place of the library's own status.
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
    // Updated before the mode check, so setTriggerExtension measures against this active time even
    // when the check below refuses it.
    activeInEffectUs = activeUs;

    // n is 56 when kind is 1 and 43 otherwise; both modes compare the active time with n × q,
    // where q = 2^gray − 1.
    const uint32_t k = kind == 1 ? 43 : 30;
    const uint32_t n = k + 13;
    // 2^gray - 1; beyond float's range it is infinite and no mode fits.
    const int exponent = gray > 200 ? 200 : static_cast<int>(gray);
    const float q = std::ldexp(1.0f, exponent) - 1.0f;
    const float a = static_cast<float>(activeUs);
    const float nq = static_cast<float>(n) * q;

    // Normal mode needs active ≥ n × q and a blank of at least n or exactly 0. Example with kind 1
    // and gray 8: q = 255 and n × q = 14280, so active 15000 with blank 100 is normal.
    if ((a >= nq && blankUs >= n) || (blankUs == 0 && a >= nq)) {
        SAY("\n\n  Set Normal Mode !  \n\n");
    } else if (static_cast<double>(activeUs) >= 13.64 * static_cast<double>(q) &&
               static_cast<double>(activeUs) <= static_cast<double>(n) * static_cast<double>(q) &&
               static_cast<double>(blankUs) >= 3.0 * n) {
        // Reached when 13.64 × q ≤ active ≤ n × q and blank ≥ 3n; with kind 1 and gray 8, active
        // 5000 lies between 3478.2 and 14280 and blank 200 is at least 168.
        SAY_AND_LOG("\n\n  Set Fast clear Mode !  \n\n");
    } else {
        SAY("\n\n  Neither Mode ! \n\n  Improper ActiveTime / BlankTime setting !  \n");
        SAY("  For more detail, please refer to the board maker's document on the DMD "
            "functions .\n\n\n\n\n\n\n\n");
        RECORD << "\n\n  Neither Mode !  \n\n";
        return false;
    }

    // The values reach the library's frequency call only after a mode has been accepted.
    if (lib.setFrequency(handle, gray, activeUs, blankUs) == 0) {
        return true;
    }
    SAY(" Set Frequency Error ! ");
    RECORD << "\n\n  Set Frequency Error !  \n\n";
    return false;
}

bool WlpAdapter::convertAndDownload()
{
    Lock lock(mutex);
    // The download buffer lives only while this download runs.
    struct ReleaseOnExit
    {
        Buffer &buffer;
        ~ReleaseOnExit() { buffer.reset(); }
    } release{downloadBuffer};
    // calloc returns zeroed memory; a request of 0 bytes asks for 1, so a null result can only
    // mean the allocation failed.
    auto allocZeroed = [](uint64_t bytes) {
        return Buffer(static_cast<uint8_t *>(std::calloc(bytes > 0 ? bytes : 1, 1)));
    };

    // images counts frames placed on the board; loadFrames adds to it and startDisplay derives the
    // display length from it.
    images = 0;

    SAY("\n\n\n  Calculating for downloading images :  \n");
    RECORD << "\n\n\n  Calculating for downloading images :  \n\n";

    const uint32_t gray = device.gray;
    // Example: at gray 8 one converted frame is 8 bit frames of bitFrameBytes each.
    const uint64_t frameBytes = uint64_t{bitFrameBytes} * gray; // F: one converted frame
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
    SAYF("\n  Width: %d ; Height: %d \n", static_cast<int>(width), static_cast<int>(height));
    RECORD << "\n\n  Width :" << width << " Height: " << height << "\n\n";

    // The top `gray` bits of an 8-bit word (gray 1 to 8) or a 16-bit word (9 to 16).
    uint32_t mask = 0;
    // A gray outside 1 to 16 leaves the mask at 0.
    if (gray >= 1 && gray <= 8) {
        // Example: gray 3 gives 0xFF << 5 = 0x1FE0, masked to 0xE0; gray 12 below gives 0xFFF0.
        mask = (0xFFu << (8 - gray)) & 0xFFu;
    } else if (gray >= 9 && gray <= 16) {
        mask = (0xFFFFu << (16 - gray)) & 0xFFFFu;
    }
    SAYF("\n  Bitmask: %X \n", mask);
    RECORD << "\n\n  Bitmask: " << mask << "\n\n";

    SAY("\n   _____________________________________ \n");
    SAY("\n   Firstly, The black image prelude .  Add on 2013.09.25  \n");
    RECORD << "\n\n\n Firstly, The black image prelude .  Add on 2013.09.25 \n\n";

    // The prelude is one zero-filled slot loaded at address 0 with a frame count of 0, so a normal
    // load does not count it in images.
    downloadBuffer = allocZeroed(slot);
    if (!downloadBuffer) {
        SAY("\n\n\n  *** Can't alloc memory for The black image prelude !!! *** \n\n\n");
        RECORD << "\n\n\n  *** Can't alloc memory !!! *** \n\n\n";
        return false;
    }
    if (loadFrames(0, slot, 0, 0, slot) != 0) {
        SAY(" \n\n               ------- The black image prelude fail ! \n  ");
        RECORD << " \n\n  The black image prelude fail ! \n\n  ";
        return false;
    }
    SAY(" \n\n               ------- The black image prelude OK !  \n  ");
    RECORD << " \n\n  The black image prelude OK ! \n\n ";
    // Freed before the pass buffer is taken, so the two are never held together.
    downloadBuffer.reset();

    SAY("\n\n\n  OK , Let's download the real images:  \n");
    const uint64_t passBytes = slot * kFramesPerPass;
    // One buffer of kFramesPerPass slots, zeroed and reused for every pass.
    downloadBuffer = allocZeroed(passBytes);
    if (!downloadBuffer) {
        SAY_AND_LOG("\n\n\n  *** Can't alloc memory !!! *** \n\n\n");
        return false;
    }
    SAYF("\n\n  You determine to download %5d pictures one time. \n\n",
         static_cast<int>(kFramesPerPass));
    RECORD << "\n\n  You determine to download " << kFramesPerPass << " pictures one time. \n\n";
    SAYF("  Alloc Memory for download : %10.5f M  \n", passBytes / kMb);
    images = 0;

    SAY("\n  Convert image file to the format that proper for downloading \n ");
    RECORD << "\n  Convert image file to the format that proper for downloading \n";
    // Holds one frame as the library produces it, before it is laid out in a slot.
    const Buffer converted = allocZeroed(frameBytes);
    if (!converted) {
        SAY_AND_LOG("\n\n\n  *** Can't alloc memory !!! *** \n\n\n");
        return false;
    }

    // Real frames start one slot in, right after the prelude.
    uint64_t start = slot;
    uint32_t pass = 0;
    uint32_t inBuffer = 0;
    uint32_t convertedFiles = 0;
    // For gray 9 to 16 only the low byte of the mask reaches the library, e.g. 0xF0 for gray 12.
    const uint8_t maskByte = static_cast<uint8_t>(mask & 0xFF);
    // Maps each file index to its frame's index among converted files; a file that fails to
    // convert keeps −1.
    fileSlots.assign(files.size(), -1);
    // A file named more than once (the black frame behind every mask) is
    // converted once: its frame is kept and copied for the others. A few such
    // files at most are kept.
    std::map<std::string, int> named;
    // Counts how often each path appears, so only repeated paths are cached below.
    for (const std::string &path : files) {
        ++named[path];
    }
    std::map<std::string, std::vector<uint8_t>> convertedOnce;
    constexpr std::size_t kKeptFrames = 4;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::string &path = files[f];
        const auto kept = convertedOnce.find(path);
        if (kept != convertedOnce.end()) {
            std::memcpy(converted.get(), kept->second.data(), frameBytes);
        } else if (lib.convertImage(path.c_str(), static_cast<int32_t>(width),
                                    static_cast<int32_t>(height), maskByte,
                                    converted.get()) == nullptr) {
            SAY(" error! ");
            // A failed file is not cached, so a later copy of the same path is converted again.
            continue; // the file takes no slot
        } else if (named[path] > 1 && convertedOnce.size() < kKeptFrames) {
            // Caching stops once four paths are kept; repeated paths after that are converted each
            // time.
            convertedOnce[path].assign(converted.get(), converted.get() + frameBytes);
        }
        fileSlots[f] = static_cast<int>(convertedFiles);
        ++convertedFiles;
        ++inBuffer;
        // inBuffer was just incremented, so the slot index is inBuffer − 1: the third frame of a
        // pass starts at 2 × slot.
        uint8_t *const slotStart = downloadBuffer.get() + (inBuffer - 1) * slot;
        if (kind == 1) {
            // The board stores each 240-byte row as a 256-byte row with 8 zero bytes
            // on each side.
            for (uint64_t r = 0; r < uint64_t{gray} * kHeightType1; ++r) {
                // Each of the gray × kHeightType1 rows lands kRowMarginType1 bytes into its slot
                // row; the bytes around it stay zero from calloc or from the memset after each
                // pass.
                std::memcpy(slotStart + r * kSlotRowBytesType1 + kRowMarginType1,
                            converted.get() + r * kRowBytesType1, kRowBytesType1);
            }
        } else {
            // Other kinds pack frames back to back at a stride of frameBytes.
            std::memcpy(downloadBuffer.get() + (inBuffer - 1) * frameBytes, converted.get(),
                        frameBytes);
        }

        // Progress marks: a numbered line every 50 frames of a pass and a gap every 10.
        if ((inBuffer - 1) % 50 == 0) {
            SAYF(" \n  %5d  ", static_cast<int>((inBuffer - 1) / 50 + 1));
        }
        SAY(".");
        if (inBuffer % 10 == 0) {
            SAY("  ");
        }

        // A full pass is loaded at start, which then advances by the pass size; zeroing the buffer
        // keeps margins and unused slots of the next pass free of earlier frames.
        if (inBuffer == kFramesPerPass) {
            if (loadFrames(start, passBytes, pass, kFramesPerPass, slot) != 0) {
                SAY(" Download fail ! ");
                RECORD << " Download fail !  ";
                return false;
            }
            start += passBytes;
            ++pass;
            inBuffer = 0;
            std::memset(downloadBuffer.get(), 0, passBytes);
        }
    }

    if (convertedFiles == 0) {
        // Nothing but the prelude would be on the board: no display to run.
        SAY_AND_LOG("\n\n\n *** No file Converted properly , Download will stop ! *** \n\n\n ");
        return false;
    }
    // A partial last pass loads only its inBuffer slots; any nonzero status here, a truncated load
    // included, fails the download.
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

    const uint64_t limit = ramBytes < kAddressableBytes ? ramBytes : kAddressableBytes;
    // The block loads whole only when it ends strictly below the limit; one ending exactly at the
    // limit takes the truncated path, with remain equal to its length.
    if (start + length < limit) {
        SAYF("\n   Download for the %4d time. \n", static_cast<int>(pass + 1));
        SAY("\n       Downloading:  \n");
        SAYF("\n       This time will download %4d pictures, the size is %5f MB \n",
             static_cast<int>(frames), length / kMb);
        SAYF("\n       Download Start at %5f MB  \n", start / kMb);
        SAY("\n       ``````````````  \n");
        const uint32_t status =
            lib.loadFrames(handle, downloadBuffer.get(), static_cast<uint32_t>(start),
                           static_cast<uint32_t>(length));
        if (status != 0) {
            SAY_AND_LOG("\n       Load frames fail.\n");
            return status;
        }
        SAY("\n       Download frames success: \n");
        RECORD << "\n       Load frames success.\n";
        // images grows by the frame count passed in, which is 0 for the prelude.
        images += static_cast<int32_t>(frames);
        SAYF("         Have download %6d pictures\n", images);
        // The remaining RAM shown is measured against ramBytes, not against the addressable limit.
        SAYF("         The RAM remains %6f MB\n ", (ramBytes - start - length) / kMb);
        SAY("\n   _____________________________________\n");
        return 0;
    }

    // The block reaches the end of the board's memory: load what still fits.
    SAY("\n  Warming : the image data to download is exceed the DDR RAM size , the download size "
        "will be truncated \n");
    SAYF("\n   Download for the %4d time, and the last time .\n", static_cast<int>(pass + 1));
    SAY_AND_LOG("\n       Downloading:  \n");
    // Example: limit 64 MB, start 60 MB and 1 MB slots give remain 4 MB and fitting 4 frames, and
    // only the first 4 MB of the buffer are written; a start at or past the limit gives remain 0.
    const uint64_t remain = start < limit ? limit - start : 0;
    const uint64_t fitting = frameBytes > 0 ? remain / frameBytes : 0;
    SAYF("\n       The remain RAM size %5f MB , which is only available for about %4d "
         "pictures, \n",
         static_cast<double>(remain / 1048576), static_cast<int>(fitting));
    SAYF("\n       Download Start at %5f MB  \n", start / kMb);
    SAY("\n       ``````````````  \n");
    if (lib.loadFrames(handle, downloadBuffer.get(), static_cast<uint32_t>(start),
                       static_cast<uint32_t>(remain)) != 0) {
        SAY_AND_LOG("\n       Load frames fail.\n");
        return wlp::StatusRefused;
    }
    SAY_AND_LOG("\n       Load frames success.\n");
    images += static_cast<int32_t>(fitting);
    SAYF("\n       Have download %6d pictures\n ", images);
    SAY("\n   _____________________________________\n");
    // Returned even when the library load succeeded, so the caller sees a nonzero status and stops
    // the download.
    return wlp::StatusMemoryTruncated;
}
