#pragma once

// What the virtual instruments publish for the live view (veldra_station_view).
// Each instrument keeps its state in a small file mapped into memory (on the
// virtual station, in a folder on tmpfs) and rewrites it as it changes; the view
// maps the same file read-only. Nothing goes the other way: the view never
// reaches an instrument or the program, and an instrument never waits for it.
//
// Every file starts with a Header. Its sequence counter is odd while the one
// writer is changing the file and even again after; a reader copies the whole
// state and keeps the copy only when the counter was even and unchanged around
// it (a sequence lock), so a torn copy is never shown. All numbers are in the
// machine's own byte order; times are CLOCK_MONOTONIC microseconds, the clock of
// the instruments' journals, so the three files can be read side by side (a
// Windows build of the board and stage stamps with sim/journal/journal_clock.h,
// the view reads that clock too).

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace published {

static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the sequence counter is shared between processes");

constexpr uint32_t Version = 1;

struct Header
{
    char magic[8];             // which instrument: BoardMagic, StageMagic or LampMagic
    uint32_t version;          // Version
    uint32_t bytes;            // size of the whole state
    std::atomic<uint32_t> seq; // odd while the writer is at work
    uint32_t reserved;
};

// --- The virtual DMD board -------------------------------------------------
// The picture its DMD shows, decoded from the board's own memory (the top bit
// plane of the slot shown), and the last picture that was not all black (a mask
// of a few milliseconds is gone before the eye sees it).

constexpr char BoardMagic[8] = {'V', 'L', 'D', 'R', 'B', 'R', 'D', '\0'};
// One bit plane of the largest DMD, 1920 x 1080.
constexpr uint32_t MaxFrameBytes = 240 * 1080;
// Times of the latest mask steps, kept for the view's plan of the stage.
constexpr uint32_t MaskTimeSlots = 4096;

struct BoardFrame
{
    int64_t slot;  // slot of the display window; -1: nothing (display stopped)
    uint64_t step; // how many triggers the board had taken with this one
    uint64_t us;   // when the trigger reached the board
};

struct BoardState
{
    Header header;
    uint32_t open;    // a board is open
    uint32_t running; // its display is started
    uint32_t width;   // DMD pixels; 0 when no DMD is attached
    uint32_t height;
    uint32_t rowBytes; // bytes of one row of a picture below: width / 8, rounded up
    uint32_t reserved;
    uint64_t steps; // triggers taken since the open
    BoardFrame shown;
    BoardFrame lastMask;            // slot -1 until a picture that is not all black was shown
    uint64_t maskCount;             // masks shown since the open; the latest are in maskUs
    uint64_t maskUs[MaskTimeSlots]; // mask n (from 0) at maskUs[n % MaskTimeSlots]
    // Rows top to bottom, 8 pixels a byte with the leftmost in the top bit; a
    // set bit is a mirror that sends the light on to the sample.
    uint8_t shownPicture[MaxFrameBytes];
    uint8_t lastMaskPicture[MaxFrameBytes];
};

// --- The virtual stage -----------------------------------------------------
// Its position and the path it took: every move and every new origin (SetPos)
// as a segment.

constexpr char StageMagic[8] = {'V', 'L', 'D', 'R', 'S', 'T', 'G', '\0'};
constexpr uint32_t SegmentSlots = 4096;

enum SegmentKind : uint32_t
{
    SegmentMove = 1,   // the stage travelled from (x0, y0) to (x1, y1)
    SegmentOrigin = 2, // the position was declared to be (x1, y1); nothing moved
};

struct StageSegment
{
    uint32_t kind;
    uint32_t reserved;
    uint64_t beginUs; // a move: when it started; ends at endUs (its planned end while moving)
    uint64_t endUs;
    double x0, y0, x1, y1; // millimetres
};

struct StageState
{
    Header header;
    uint32_t connected;
    uint32_t moving; // `current` is a move under way
    StageSegment current;
    double x, y;                         // position after the last call
    uint64_t segmentCount;               // segments since the library was loaded
    StageSegment segments[SegmentSlots]; // segment n (from 0) at segments[n % SegmentSlots]
};

// --- The virtual UV source -------------------------------------------------

constexpr char LampMagic[8] = {'V', 'L', 'D', 'R', 'L', 'M', 'P', '\0'};

enum Shutter : uint32_t
{
    ShutterClosed = 0,
    ShutterOpen = 1,
    ShutterClosing = 2, // "S0" taken, "INP00" not yet reported
};

struct LampState
{
    Header header;
    uint32_t running;        // the lamp's program runs
    uint32_t commandControl; // "CNT1" taken
    uint32_t lampOn;         // "L1" taken
    uint32_t shutter;        // a Shutter
    int32_t intensity;       // percent
    uint32_t reserved;
    uint64_t commands;  // commands received
    uint64_t changedUs; // when any of the above last changed
};

static_assert(std::is_standard_layout<BoardState>::value, "shared between processes");
static_assert(std::is_standard_layout<StageState>::value, "shared between processes");
static_assert(std::is_standard_layout<LampState>::value, "shared between processes");

} // namespace published
