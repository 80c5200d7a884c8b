#pragma once

// The virtual DMD controller board: our stand-in for the board maker's library,
// built as libwlp_dll.so with the entry points of dmd/wlp_library.h and the
// command codes of dmd/wlp_codes.h. The board adapter loads it by name exactly as
// it loads the real library. Its settings (DMD type, memory size, firmware,
// failures to inject) and its journal are described in the README's section
// "Virtual DMD board".
//
// Image conversion (export 15)
// ----------------------------
// Takes uncompressed Windows bitmap files of 1, 4, 8, 24 or 32 bits per pixel
// (BITMAPCOREHEADER, BITMAPINFOHEADER, V2/V3, V4 and V5 headers; rows stored
// bottom-up or top-down; colour tables in any order, of any length up to the
// full one; 32-bit pixels as B, G, R, unused or with BI_BITFIELDS masks) whose
// size is exactly the requested width x height. Anything else returns null and
// leaves the output buffer untouched: another size, run-length or other
// compression, 16 bits per pixel, a file shorter than its headers say, a file
// that is no bitmap, a path that cannot be read, a bit mask of 0.
//
// Each pixel's 8-bit luminance is (299 R + 587 G + 114 B + 500) / 1000, so a grey
// keeps its value; a colour index beyond the table reads as black.
//
// Output: one bit plane per set bit of the bit mask, taken from the top bit down,
// the planes one after another. Plane p of the masks the adapter passes (the top
// `gray` bits: 0x80, 0xC0, ..., 0xFF) holds bit 7 - p of each luminance; a 1-bit
// black and white mask gives one plane of 1 for white. Within a plane the rows
// run top to bottom, each ceil(width / 8) bytes, 8 pixels a byte with the
// leftmost pixel in the most significant bit; pad bits right of the last pixel
// are 0. One plane of 1920 x 1080 is 259200 bytes, of 1024 x 768 98304 bytes.
//
// Board memory and display
// ------------------------
// Memory of the configured size reads as zero until written (export 6; a load
// outside it is refused whole). A frame slot is gray x 276480 bytes on a type 1
// board (1080 rows of 256 bytes a plane) and gray x 98304 bytes on the others;
// slot k starts at k x slot size. The display window starts at command 25's
// address (megabytes) and holds command 26's length / slot size whole slots;
// command 10 starts it with nothing shown, command 9 stops it. Each single
// trigger (command 19, parameter 1) shows the next slot of the window, beginning
// with slot 0; the trigger after the last slot shows slot 1 again (slot 0 holds
// the black prelude), or slot 0 when the window has only that one.

#include <cstdint>

// Entry points for tests and benchmarks; the board library has none of them.
// Slots are counted from address 0 with the slot size in effect.
extern "C" {
// FNV-1a 64 of `length` bytes, the checksum the journal writes.
uint64_t wlp_sim_checksum(const uint8_t *data, uint64_t length);
// Copies board memory; 0 = done, else a status below.
uint32_t wlp_sim_read_memory(int64_t handle, uint64_t address, uint8_t *out, uint64_t length);
// Checksum of the bytes of one slot; 0 = done.
uint32_t wlp_sim_slot_checksum(int64_t handle, uint32_t slot, uint64_t *sum);
// Slot of the display window now shown; -1 when none (stopped, or not triggered yet).
int32_t wlp_sim_shown_slot(int64_t handle);
// Bytes of the machine's memory the board memory holds; 0 for an unknown handle.
uint64_t wlp_sim_resident_bytes(int64_t handle);
}

namespace wlpsim {

// Statuses of the virtual board. The I2C statuses are those of the real board;
// the others stay clear of the values the adapter makes up itself.
enum : uint32_t
{
    StatusOk = 0,
    StatusNoBoard = 0x80000001,        // no board at that index
    StatusBadHandle = 0x80000002,      // not the handle of the open board
    StatusBusy = 0x80000003,           // the board is open already
    StatusBadSettings = 0x80000004,    // an environment setting it cannot use
    StatusNotRunning = 0x80000005,     // firmware not running
    StatusBadArgument = 0x80000006,    // null pointer or value out of its range
    StatusOutOfRange = 0x80000007,     // outside board memory
    StatusDisplayStopped = 0x80000008, // trigger without a started display
    StatusUnknownCode = 0x80000009,    // command or query code it does not know
    StatusInjected = 0x8000000A,       // default status of an injected failure
    StatusNoMemory = 0x8000000B,       // the machine has no memory for a page
    StatusI2cBusy = 0x80000020,
    StatusI2cFailed = 0x80000021, // no chip at that address, or nothing to read
};

// Fixed replies of the virtual board.
constexpr uint32_t FpgaVersion = 0x0107;
constexpr uint32_t DefaultActiveUs = 2000; // active time after open and resets
constexpr uint32_t PwmDutyCycle = 100;
constexpr const char *FirmwareText = "WLPSIM FW 1.0.0"; // 15 characters

} // namespace wlpsim
