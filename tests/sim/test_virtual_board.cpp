// The virtual board on its own: opening with its settings, the memory module's
// bytes, lazy memory, loads, the display window and its triggers, firmware,
// failure injection and the journal.

#include "dmd/wlp_codes.h"
#include "tests/sim/board_library.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

using namespace simtest;

namespace {

// The size is 1024 × 768 pixels at one bit each, so 786432 / 8 = 98304 bytes. With gray 1 it is
// also the size of one display slot, and the window, load and checksum checks below count in it.
constexpr uint32_t Slot = 98304; // one plane of 1024 x 768
// Whole mebibytes, used to turn the MB settings and window starts into byte offsets.
constexpr uint64_t Mib = 1 << 20;
// The status a call returns when an injected failure rule gives no status of its own after "=".
constexpr uint32_t Injected = wlpsim::StatusInjected;

// Shorthand for the entry points of the loaded board library, so each test can call them directly
// with a handle.
const WlpLibrary &wlp()
{
    return library().wlp;
}

// Each test opens its own boards. SetUp stops the test at once with the library's load error when
// the library is missing, so no test runs against missing entry points.
class Board : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(library().loaded()) << library().error; }
};

// Makes a byte pattern that differs between neighbouring 256-byte blocks, so a load that lands at
// the wrong offset shows up in the reads and checksums.
std::vector<uint8_t> filled(std::size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    // Since 7 × 256 wraps to 0 in a byte, only the i >> 8 term moves each block. For example, i =
    // 0 gives seed and i = 256 gives seed + 1.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

// The 18 module bytes as the adapter reads them: one I2C request and one result
// per register.
std::vector<uint8_t> readModule(const OpenBoard &b, uint32_t address)
{
    // Builds the module bytes one register at a time, and checks every request and its result for
    // a status of 0.
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < 18; ++r) {
        // The request word packs four byte fields. From low to high they are: 1 for a read, a
        // count of 1 byte, the register r, and the module address. For r = 2 at 0xA5 that is
        // 0xA5020101.
        const uint32_t word = 1 + 1 * 256 + r * 65536 + address * 16777216;
        EXPECT_EQ(b.send(wlp::CmdI2cRequest, word), 0u) << r;
        uint32_t value = 0;
        EXPECT_EQ(b.command(wlp::CmdI2cResult, value), 0u) << r;
        // The result must fit one byte; a larger value would be lost in the narrowing to uint8_t.
        EXPECT_LE(value, 0xFFu);
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

// Memory size in bytes by the adapter's rules for the module bytes.
uint64_t adapterRamBytes(int kind, const std::vector<uint8_t> &b)
{
    // Stays 0 when a needed byte is zero or the kind is unknown, so such modules report no memory.
    float size = 0;
    if (kind == 2 || kind == 3) {
        // Both bytes go into a logarithm, so a zero in either would give minus infinity.
        if (b[6] != 0 && b[17] != 0) {
            // The log2 terms are truncated to int, so only powers of two add exactly. p = 4 gives
            // 2^4 / 8 = 2, that is 2 GiB, the default 2048 MB board.
            const int p = b[3] + b[4] + int(std::log(double(b[6])) / std::log(2.0)) +
                          int(std::log(double(b[17])) / std::log(2.0)) - 30;
            size = float(std::pow(2.0, p) / 8);
        }
    } else if (kind == 1) {
        int32_t m = (256 << (b[4] & 0x0F)) >> 3;
        m = m * (8 << (b[8] & 7));
        m = m / (4 << (b[7] & 7));
        m = m * (((b[7] >> 3) & 7) + 1);
        size = float(m / 1024);
    }
    // Size is in GiB here. The float holds the powers of two these tests use exactly, so the byte
    // count compares equal.
    return uint64_t(double(size) * 1024 * 1024 * 1024);
}

// Microseconds on the monotonic clock. The journal tests compare journal timestamps with these
// readings, so those timestamps must be on the same scale.
uint64_t nowMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

TEST_F(Board, MemoryModuleDescribesEverySupportedSizeByTheAdaptersRules)
{
    // One board type and the range of module sizes it must describe. Sizes are tried by doubling,
    // so both ends are powers of two.
    struct Type
    {
        uint32_t type;
        uint32_t address;
        int kind; // as the adapter takes the type code
        uint64_t smallestMb, largestMb;
    };
    // The address the module answers at depends on the type. Type 7 is read by the kind-2 rules at
    // 0xA5.
    const Type types[] = {
        {1, 0xA7, 1, 256, 131072},
        {2, 0xA5, 2, 1, 65536},
        {3, 0xA5, 3, 1, 65536},
        {7, 0xA5, 2, 1, 65536}, // no DMD attached: the module still answers at 0xA5
    };
    for (const Type &t : types) {
        // Walks every power of two from the smallest to the largest size. Each step opens a fresh
        // board, because the size is fixed at open.
        for (uint64_t mb = t.smallestMb; mb <= t.largestMb; mb *= 2) {
            SCOPED_TRACE(std::to_string(t.type) + " / " + std::to_string(mb) + " MB");
            OpenBoard b({{"WLP_SIM_TYPE", std::to_string(t.type)},
                         {"WLP_SIM_MEMORY_MB", std::to_string(mb)}});
            ASSERT_EQ(b.status, 0u);
            // A type 1 board counts whole gigabytes: under 1024 MB it has none.
            const uint64_t expected = t.kind == 1 ? mb / 1024 * 1024 : mb;
            EXPECT_EQ(adapterRamBytes(t.kind, readModule(b, t.address)), expected * Mib);

            // Nothing answers at the other module address.
            const uint32_t other = t.address == 0xA7 ? 0xA5 : 0xA7;
            // The other address fails already at the request. The result that follows then fails
            // as well, so no byte from an earlier read leaks through.
            EXPECT_EQ(b.send(wlp::CmdI2cRequest, 1 + 256 + (other << 24)), wlpsim::StatusI2cFailed);
            uint32_t value = 0;
            EXPECT_EQ(b.command(wlp::CmdI2cResult, value), wlpsim::StatusI2cFailed);
        }
        // These are just outside the range. For type 2, smallestMb / 2 is 0 and is skipped by the
        // next check. For type 1 the tried sizes are 128, 262144 and 131073, and every one must
        // refuse the open.
        for (const uint64_t outside : {t.smallestMb / 2, t.largestMb * 2, t.largestMb + 1}) {
            if (outside == 0)
                continue;
            SCOPED_TRACE(std::to_string(t.type) + " / " + std::to_string(outside) + " MB");
            OpenBoard b({{"WLP_SIM_TYPE", std::to_string(t.type)},
                         {"WLP_SIM_MEMORY_MB", std::to_string(outside)}});
            EXPECT_EQ(b.status, wlpsim::StatusBadSettings);
        }
    }
}

TEST_F(Board, I2cTakesOnlyOneByteReadsOfTheModule)
{
    OpenBoard b;
    ASSERT_EQ(b.status, 0u);
    uint32_t value = 0;
    // A result with no request before it fails instead of returning a stale or zero byte.
    EXPECT_EQ(b.command(wlp::CmdI2cResult, value), wlpsim::StatusI2cFailed) << "nothing asked yet";
    // The low byte 0 makes this a write, which the module refuses.
    EXPECT_EQ(b.send(wlp::CmdI2cRequest, 0 + 256 + (0xA5u << 24)), wlpsim::StatusI2cFailed)
        << "a write";
    // A count of 2 in the second byte is refused; only single-byte reads are accepted.
    EXPECT_EQ(b.send(wlp::CmdI2cRequest, 1 + 2 * 256 + (0xA5u << 24)), wlpsim::StatusI2cFailed)
        << "two bytes";
    EXPECT_EQ(b.send(wlp::CmdI2cRequest, 1 + 256 + (2u << 16) + (0xA5u << 24)), 0u);
    EXPECT_EQ(b.command(wlp::CmdI2cResult, value), 0u);
    EXPECT_EQ(value, 0x08u) << "byte 2: DDR2 memory";
}

TEST_F(Board, DefaultsAreAType2BoardWith2GbAndFirmwareRunning)
{
    OpenBoard b;
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(b.firmwareRunning, 1);
    uint32_t type = 0;
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &type), 0u);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(adapterRamBytes(2, readModule(b, 0xA5)), 2048 * Mib);
    // 2048 MiB is 2^31, which still fits the 32-bit offset. So the last byte loads, and the next
    // offset is out of range and not wrapped.
    EXPECT_EQ(b.load({1}, uint32_t(2048 * Mib - 1)), 0u) << "the last byte";
    EXPECT_EQ(b.load({1}, uint32_t(2048 * Mib)), wlpsim::StatusOutOfRange);
}

TEST_F(Board, SettingsItCannotUseRefuseTheOpen)
{
    // Each case changes one setting from the defaults. Every case must fail the open with
    // StatusBadSettings and not fall back to a default. "3000" sits between powers of two, "0" is
    // below every range, and several cases are malformed failure rules.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"WLP_SIM_TYPE", "abc"},
        {"WLP_SIM_TYPE", "-1"},
        {"WLP_SIM_TYPE", "2x"},
        {"WLP_SIM_MEMORY_MB", "3000"},
        {"WLP_SIM_MEMORY_MB", "0"},
        {"WLP_SIM_MEMORY_MB", "131072"}, // beyond a type 2 module
        {"WLP_SIM_MEMORY_MB", "huge"},
        {"WLP_SIM_FIRMWARE", "2"},
        {"WLP_SIM_FIRMWARE", "yes"},
        {"WLP_SIM_FAIL", "bogus"},
        {"WLP_SIM_FAIL", "export:7"},
        {"WLP_SIM_FAIL", "command:"},
        {"WLP_SIM_FAIL", "command:19:0"},
        {"WLP_SIM_FAIL", "command:19:>"},
        {"WLP_SIM_FAIL", "command:19:>x"},
        {"WLP_SIM_FAIL", "export:6=0"},
        {"WLP_SIM_FAIL", "export:6,query:x"},
        {"WLP_SIM_JOURNAL", "/nonexistent-folder/journal.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + "=" + c.second);
        OpenBoard b({c});
        EXPECT_EQ(b.status, wlpsim::StatusBadSettings);
    }
    // 128 MB is half of type 1's smallest size of 256 MB.
    OpenBoard type1Small({{"WLP_SIM_TYPE", "1"}, {"WLP_SIM_MEMORY_MB", "128"}});
    EXPECT_EQ(type1Small.status, wlpsim::StatusBadSettings);
    OpenBoard fine; // nothing stayed open
    EXPECT_EQ(fine.status, 0u);
}

TEST_F(Board, OneBoardAtIndexZeroAndItsHandleOnly)
{
    int64_t h = 0;
    uint8_t fw = 0;
    // Only index 0 exists, and a null handle pointer is refused before any open.
    EXPECT_EQ(wlp().open(1, &h, &fw), wlpsim::StatusNoBoard);
    EXPECT_EQ(wlp().open(0, nullptr, &fw), wlpsim::StatusBadArgument);
    int64_t first = 0;
    {
        OpenBoard b;
        ASSERT_EQ(b.status, 0u);
        first = b.handle;
        EXPECT_NE(b.handle, -1);
        EXPECT_EQ(wlp().open(0, &h, &fw), wlpsim::StatusBusy);

        // Any handle other than the open one must be refused by every entry point.
        const int64_t wrong = b.handle + 1;
        uint32_t word = 0;
        const uint8_t byte = 0;
        EXPECT_EQ(wlp().command(wrong, wlp::CmdGray, &word), wlpsim::StatusBadHandle);
        EXPECT_EQ(wlp().query(wrong, wlp::QueryDmdType, &word), wlpsim::StatusBadHandle);
        EXPECT_EQ(wlp().loadFrames(wrong, &byte, 0, 1), wlpsim::StatusBadHandle);
        EXPECT_EQ(wlp().setFrequency(wrong, 1, 5000, 0), wlpsim::StatusBadHandle);
        EXPECT_EQ(wlp().triggerExtension(wrong, 336, 0, 960, 1), wlpsim::StatusBadHandle);
        EXPECT_EQ(wlp().downloadFirmware(wrong, 0), 0);
        EXPECT_EQ(wlp().reloadDevice(wrong), 0);
        EXPECT_EQ(wlp().close(wrong), wlpsim::StatusBadHandle);
    }
    uint32_t word = 0;
    // After close the old handle is dead, even though no other board is open.
    EXPECT_EQ(wlp().command(first, wlp::CmdGray, &word), wlpsim::StatusBadHandle) << "closed";
    EXPECT_EQ(wlp().close(first), wlpsim::StatusBadHandle);
    OpenBoard again;
    ASSERT_EQ(again.status, 0u);
    // A reopened board gets a new handle, so a handle kept from before cannot reach the new board.
    EXPECT_NE(again.handle, first);
}

TEST_F(Board, QueriesCommandsAndFirmwareText)
{
    OpenBoard b({{"WLP_SIM_TYPE", "3"}});
    ASSERT_EQ(b.status, 0u);
    uint32_t value = 0;
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &value), 0u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryFpgaVersion, &value), 0u);
    EXPECT_EQ(value, wlpsim::FpgaVersion);
    // An undefined query code gets its own status, not a value.
    EXPECT_EQ(wlp().query(b.handle, 9, &value), wlpsim::StatusUnknownCode);
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, nullptr), wlpsim::StatusBadArgument);

    uint16_t text[20];
    // The 0xBEEF fill lets the test see how many units firmwareVersion wrote. No terminator is
    // written after the 15 characters.
    std::fill(std::begin(text), std::end(text), 0xBEEF);
    EXPECT_EQ(wlp().firmwareVersion(text), 0);
    std::string firmware;
    // The text comes as 16-bit units. Each unit is narrowed to a char, which holds for the ASCII
    // text expected here.
    for (int i = 0; i < 15; ++i)
        firmware += char(text[i]);
    EXPECT_EQ(firmware, "WLPSIM FW 1.0.0");
    EXPECT_EQ(text[15], 0xBEEF) << "writes 15 characters, 30 bytes";

    // The active time in effect: reset DMD and read-after-reset report it.
    EXPECT_EQ(b.command(wlp::CmdResetDmd, value = 0), 0u);
    EXPECT_EQ(value, wlpsim::DefaultActiveUs);
    EXPECT_EQ(wlp().setFrequency(b.handle, 1, 5000, 0), 0u);
    EXPECT_EQ(b.command(wlp::CmdReadAfterReset, value = 0), 0u);
    EXPECT_EQ(value, 5000u);
    EXPECT_EQ(b.send(wlp::CmdActiveTime, 4000), 0u);
    EXPECT_EQ(b.command(wlp::CmdResetDmd, value = 0), 0u);
    EXPECT_EQ(value, 4000u);
    EXPECT_EQ(b.send(wlp::CmdResetDevice), 0u);
    EXPECT_EQ(b.command(wlp::CmdReadAfterReset, value = 0), 0u);
    EXPECT_EQ(value, wlpsim::DefaultActiveUs) << "a device reset restores the defaults";
    EXPECT_EQ(b.command(wlp::CmdPwmDutyCycle, value = 0), 0u);
    EXPECT_EQ(value, wlpsim::PwmDutyCycle);

    struct Refused
    {
        uint32_t code, value, status;
    };
    // Each refused command returns its own status. Length and start are checked against the 2048
    // MB memory, so a length one byte over, and a start at 2048 MB, are out of range.
    for (const Refused r :
         {Refused{wlp::CmdGray, 0, wlpsim::StatusBadArgument},
          Refused{wlp::CmdGray, 17, wlpsim::StatusBadArgument},
          Refused{wlp::CmdActiveTime, 0, wlpsim::StatusBadArgument},
          Refused{wlp::CmdDisplayLength, 0, wlpsim::StatusBadArgument},
          Refused{wlp::CmdDisplayLength, uint32_t(2048 * Mib + 1), wlpsim::StatusOutOfRange},
          Refused{wlp::CmdDisplayStartMb, 2048, wlpsim::StatusOutOfRange},
          Refused{99, 0, wlpsim::StatusUnknownCode}}) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(b.send(r.code, r.value), r.status);
    }
    // The value 1 is accepted by each of these settings.
    for (const uint32_t ok : {uint32_t(wlp::CmdGray), uint32_t(wlp::CmdTriggerMode),
                              uint32_t(wlp::CmdBlankTime), uint32_t(wlp::CmdActiveTime)})
        EXPECT_EQ(b.send(ok, 1), 0u) << ok;
    // A null value pointer is refused even for a command that only sets something.
    EXPECT_EQ(wlp().command(b.handle, wlp::CmdGray, nullptr), wlpsim::StatusBadArgument);
    EXPECT_EQ(wlp().setFrequency(b.handle, 0, 5000, 0), wlpsim::StatusBadArgument);
    EXPECT_EQ(wlp().setFrequency(b.handle, 17, 5000, 0), wlpsim::StatusBadArgument);
    EXPECT_EQ(wlp().triggerExtension(b.handle, 336, 0, 960, 10), 0u);
}

TEST_F(Board, MemoryIsTakenOnlyWhereSomethingWasWritten)
{
    // This reads the whole process's resident size, so it also measures memory outside the board
    // library.
    const uint64_t before = residentProcessBytes();
    OpenBoard b; // 2 GB
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(library().residentBytes(b.handle), 0u);

    // Writing zeros into memory that was never written leaves it unbacked, so 10 MiB of zeros
    // takes no pages.
    EXPECT_EQ(b.load(std::vector<uint8_t>(10 * Mib, 0), 0), 0u);
    EXPECT_EQ(library().residentBytes(b.handle), 0u) << "zeros written cost nothing";

    const std::vector<uint8_t> first = filled(Slot, 1);
    const std::vector<uint8_t> last = filled(Slot, 2);
    // This is the last whole slot below 2048 MiB. It lies inside the final 2 MB page, as the first
    // slot lies inside the first page.
    const uint32_t top = uint32_t(2048 * Mib - Slot);
    EXPECT_EQ(b.load(first, Slot), 0u);
    EXPECT_EQ(b.load(last, top), 0u);
    // Two separate 2 MB pages are expected: one for the slot near offset 0 and one for the top
    // slot.
    EXPECT_LE(library().residentBytes(b.handle), 2 * 2 * Mib) << "two pages of 2 MB";
    EXPECT_EQ(b.read(Slot, Slot), first);
    EXPECT_EQ(b.read(top, Slot), last);
    // Memory next to a written area, and memory that was never written, both read back as zeros.
    EXPECT_EQ(b.read(0, Slot), std::vector<uint8_t>(Slot, 0));
    EXPECT_EQ(b.read(1024 * Mib, Slot), std::vector<uint8_t>(Slot, 0)) << "never written";
    // A loose bound. It holds only if the 2 GB board is not backed in full.
    EXPECT_LT(residentProcessBytes() - before, 200 * Mib);

    // Zeros over written bytes do overwrite them.
    EXPECT_EQ(b.load(std::vector<uint8_t>(Slot, 0), Slot), 0u);
    EXPECT_EQ(b.read(Slot, Slot), std::vector<uint8_t>(Slot, 0));
}

TEST_F(Board, AHugeBoardOpensWithoutTakingItsMemory)
{
    const uint64_t before = residentProcessBytes();
    OpenBoard b({{"WLP_SIM_MEMORY_MB", "65536"}});
    ASSERT_EQ(b.status, 0u);
    // The 32-bit offset cannot reach past 4 GiB. This load lands in the last slot below 4 GiB,
    // well inside the 64 GB board.
    EXPECT_EQ(b.load(filled(Slot, 3), uint32_t(4096 * Mib - Slot)), 0u);
    EXPECT_LE(library().residentBytes(b.handle), 2 * Mib) << "one page of 2 MB";
    EXPECT_LT(residentProcessBytes() - before, 200 * Mib);
}

TEST_F(Board, LoadsOutsideMemoryAreRefusedWhole)
{
    OpenBoard b({{"WLP_SIM_MEMORY_MB", "1"}});
    ASSERT_EQ(b.status, 0u);
    // One MiB is both the memory size and the length of the first full load.
    const uint32_t size = uint32_t(Mib);
    std::vector<uint8_t> expected = filled(size, 9);
    ASSERT_EQ(b.load(expected, 0), 0u);

    struct Case
    {
        uint32_t start, length, status;
    };
    // Every case is checked against memory size 1048576. Starts and lengths are added without
    // 32-bit wrap, so 0xFFFFFFFF + 2 is out of range and not 1.
    const Case cases[] = {
        {size - 10, 10, 0},                        // ends exactly at the end
        {size, 0, 0},                              // nothing, at the end
        {size - 10, 11, wlpsim::StatusOutOfRange}, // one byte beyond
        {size, 1, wlpsim::StatusOutOfRange},
        {0xFFFFFFFFu, 2, wlpsim::StatusOutOfRange}, // would wrap in 32 bits
        {1, 0xFFFFFFFFu, wlpsim::StatusOutOfRange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
        // A refused block must be refused before a byte of it is read: blocks
        // longer than the memory get a buffer of just memory size + 1 bytes.
        std::vector<uint8_t> data(std::min<uint64_t>(c.length, size + 1u), 0x77);
        EXPECT_EQ(
            wlp().loadFrames(b.handle, data.empty() ? nullptr : data.data(), c.start, c.length),
            c.status);
        if (c.status == 0)
            std::fill_n(expected.begin() + c.start, c.length, 0x77);
        EXPECT_EQ(b.read(0, size), expected);
    }
    EXPECT_EQ(wlp().loadFrames(b.handle, nullptr, 0, 1), wlpsim::StatusBadArgument);
}

TEST_F(Board, TriggersStepThroughTheWindowAndWrapToTheFirstFrame)
{
    // Each case sets the slot size through the board type and gray, and the window length. It
    // lists the slot expected after each trigger.
    struct Case
    {
        const char *name;
        uint32_t type;
        uint32_t gray;
        uint32_t length;
        std::vector<int> shown; // after each trigger
    };
    // Slot 0 is shown once, and the wrap then goes back to slot 1. For example, 4 slots give
    // 0,1,2,3,1,2,3,1. 3.5 slots count as 3. Gray 2 doubles the slot to 2 × 98304, so 4 × Slot
    // holds two slots. Type 1 slots are 276480 bytes each, so 3 × 276480 holds three.
    const std::vector<Case> cases = {
        {"prelude and three frames", 2, 1, 4 * Slot, {0, 1, 2, 3, 1, 2, 3, 1}},
        {"prelude and one frame", 2, 1, 2 * Slot, {0, 1, 1, 1}},
        {"prelude only", 2, 1, Slot, {0, 0, 0}},
        {"a partial slot does not count", 2, 1, 3 * Slot + Slot / 2, {0, 1, 2, 1}},
        {"two planes a frame", 2, 2, 4 * Slot, {0, 1, 1}},
        {"type 1 slots", 1, 1, 3 * 276480, {0, 1, 2, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenBoard b({{"WLP_SIM_TYPE", std::to_string(c.type)}});
        ASSERT_EQ(b.status, 0u);
        ASSERT_EQ(b.send(wlp::CmdGray, c.gray), 0u);
        // A trigger before the display starts is refused, and does not start the display.
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), wlpsim::StatusDisplayStopped) << "not started";
        uint32_t start = 0;
        EXPECT_EQ(b.command(wlp::CmdDisplayStartMb, start), 0u);
        EXPECT_EQ(start, 0u);
        // The length is passed by reference and must come back unchanged, so the same variable can
        // feed the start command.
        uint32_t length = c.length;
        ASSERT_EQ(b.command(wlp::CmdDisplayLength, length), 0u);
        EXPECT_EQ(length, c.length) << "left as given, for the start command";
        ASSERT_EQ(b.command(wlp::CmdStartDisplay, length), 0u);
        // Starting the display shows nothing. Only a trigger brings up slot 0.
        EXPECT_EQ(library().shownSlot(b.handle), -1) << "nothing before the first trigger";
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
            EXPECT_EQ(library().shownSlot(b.handle), c.shown[i]) << "trigger " << i + 1;
        }
        // A SingleTrigger value other than 1 is refused.
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 2), wlpsim::StatusBadArgument);

        // Stopping clears the shown slot, and later triggers are refused until a new start.
        EXPECT_EQ(b.send(wlp::CmdStopDisplay), 0u);
        EXPECT_EQ(library().shownSlot(b.handle), -1);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), wlpsim::StatusDisplayStopped);
        // After the restart the count starts again at slot 0, not at the slot shown before the
        // stop.
        ASSERT_EQ(b.send(wlp::CmdStartDisplay, c.length), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        EXPECT_EQ(library().shownSlot(b.handle), 0) << "a restart begins at slot 0";
    }
}

TEST_F(Board, AWindowMustHoldASlotInsideMemory)
{
    OpenBoard b({{"WLP_SIM_MEMORY_MB", "4"}});
    ASSERT_EQ(b.status, 0u);
    // A length under one slot is accepted as a setting; it is only refused when the display
    // starts.
    ASSERT_EQ(b.send(wlp::CmdDisplayLength, Slot - 1), 0u);
    EXPECT_EQ(b.send(wlp::CmdStartDisplay), wlpsim::StatusBadArgument) << "no whole slot";
    // A 3 MB start with a 2 MiB length ends at 5 MiB, past the 4 MiB memory. A start of 4 MB is
    // itself past the last byte.
    ASSERT_EQ(b.send(wlp::CmdDisplayStartMb, 3), 0u);
    ASSERT_EQ(b.send(wlp::CmdDisplayLength, 2 * Mib), 0u);
    EXPECT_EQ(b.send(wlp::CmdStartDisplay), wlpsim::StatusOutOfRange) << "past the end";
    EXPECT_EQ(b.send(wlp::CmdDisplayStartMb, 4), wlpsim::StatusOutOfRange);
    // 3145728 + 10 × 98304 = 4128768 bytes, which is within 4194304.
    ASSERT_EQ(b.send(wlp::CmdDisplayLength, 10 * Slot), 0u);
    EXPECT_EQ(b.send(wlp::CmdStartDisplay), 0u) << "3 MB + 10 slots fits";
    EXPECT_EQ(b.send(wlp::CmdResetDmd), 0u);
    EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), wlpsim::StatusDisplayStopped)
        << "a DMD reset stops the display";
}

TEST_F(Board, WithoutFirmwareOnlyDownloadAndReloadWork)
{
    // With WLP_SIM_FIRMWARE 0 the board opens, but every call that needs the firmware returns
    // StatusNotRunning.
    OpenBoard b({{"WLP_SIM_FIRMWARE", "0"}, {"WLP_SIM_TYPE", "1"}});
    ASSERT_EQ(b.status, 0u);
    EXPECT_EQ(b.firmwareRunning, 0);
    uint32_t value = 0;
    const uint8_t byte = 1;
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &value), wlpsim::StatusNotRunning);
    EXPECT_EQ(b.send(wlp::CmdResetDevice), wlpsim::StatusNotRunning);
    EXPECT_EQ(wlp().loadFrames(b.handle, &byte, 0, 1), wlpsim::StatusNotRunning);
    EXPECT_EQ(wlp().setFrequency(b.handle, 1, 5000, 0), wlpsim::StatusNotRunning);
    EXPECT_EQ(wlp().triggerExtension(b.handle, 336, 0, 960, 1), wlpsim::StatusNotRunning);
    // Reload reports 0 because nothing has been downloaded, and it starts nothing.
    EXPECT_EQ(wlp().reloadDevice(b.handle), 0) << "no firmware to start yet";

    // Download alone does not run the firmware. The board's type and memory are only reachable
    // after the reload that follows.
    EXPECT_NE(wlp().downloadFirmware(b.handle, 0), 0);
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &value), wlpsim::StatusNotRunning)
        << "downloaded, not started";
    EXPECT_NE(wlp().reloadDevice(b.handle), 0);
    EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &value), 0u);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(wlp().loadFrames(b.handle, &byte, 0, 1), 0u);

    // On a running board both are harmless.
    EXPECT_NE(wlp().downloadFirmware(b.handle, 0), 0);
    EXPECT_NE(wlp().reloadDevice(b.handle), 0);
    EXPECT_EQ(b.read(0, 1), std::vector<uint8_t>{1}) << "memory survives a reload";
}

TEST_F(Board, InjectedFailures)
{
    // Each block opens its own board, because failure rules are read at open and count calls from
    // that open on.
    const std::vector<uint8_t> frame = filled(16, 5);
    {
        // "export:N" with no count fails every call made through that entry point. Export 6 is the
        // one behind loads, and a failed load writes nothing.
        SCOPED_TRACE("export:6 fails every load");
        OpenBoard b({{"WLP_SIM_FAIL", "export:6"}});
        ASSERT_EQ(b.status, 0u);
        EXPECT_EQ(b.load(frame, 0), Injected);
        EXPECT_EQ(b.load(frame, 0), Injected);
        EXPECT_EQ(b.read(0, 16), std::vector<uint8_t>(16, 0));
    }
    {
        // A count after the second colon fails only that one call. The loads before and after it
        // go through.
        SCOPED_TRACE("export:6:2 fails the second load only");
        OpenBoard b({{"WLP_SIM_FAIL", "export:6:2"}});
        EXPECT_EQ(b.load(frame, 0), 0u);
        EXPECT_EQ(b.load(frame, 16), Injected);
        EXPECT_EQ(b.load(frame, 32), 0u);
        EXPECT_EQ(b.read(16, 16), std::vector<uint8_t>(16, 0));
    }
    {
        SCOPED_TRACE("the third trigger with a status of our choice, queries by code");
        // This hits code 19, the single trigger, with the status given after "=". "query:5" fails
        // the DMD type query, while the FPGA version query still works.
        OpenBoard b({{"WLP_SIM_FAIL", "command:19:3=0x80000020,query:5"}});
        ASSERT_EQ(b.status, 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 4 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0x80000020u);
        // The failed third trigger leaves the slot where the second put it, and the fourth trigger
        // goes on from there.
        EXPECT_EQ(library().shownSlot(b.handle), 1) << "a failed trigger does not step";
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        EXPECT_EQ(library().shownSlot(b.handle), 2);
        uint32_t value = 0;
        EXPECT_EQ(wlp().query(b.handle, wlp::QueryDmdType, &value), Injected);
        EXPECT_EQ(wlp().query(b.handle, wlp::QueryFpgaVersion, &value), 0u);
    }
    {
        SCOPED_TRACE("every trigger after the second");
        // ">2" fails every call after the second, and the shown slot stays where the second
        // trigger left it.
        OpenBoard b({{"WLP_SIM_FAIL", "command:19:>2"}});
        ASSERT_EQ(b.status, 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 4 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
        for (int n = 3; n <= 5; ++n) {
            EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), Injected) << n;
        }
        EXPECT_EQ(library().shownSlot(b.handle), 1);
    }
    {
        SCOPED_TRACE("two rules on one code each count every call since the open");
        // Each rule counts every call to code 19 since open, not only the calls the other rule let
        // through. So call 1 and call 2 fail, and call 3 goes through.
        OpenBoard b({{"WLP_SIM_FAIL", "command:19:1,command:19:2=0x80000020"}});
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 4 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), Injected);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0x80000020u);
        EXPECT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u);
    }
    {
        SCOPED_TRACE("I2C busy, then failed");
        // Each rule counts its own code: the first I2C request and the second I2C result. A failed
        // request still leaves the next request able to succeed.
        OpenBoard b({{"WLP_SIM_FAIL", "command:28:1=0x80000020,command:30:2=0x80000021"}});
        const uint32_t word = 1 + 256 + (0xA5u << 24);
        uint32_t value = 0;
        EXPECT_EQ(b.send(wlp::CmdI2cRequest, word), wlpsim::StatusI2cBusy);
        EXPECT_EQ(b.send(wlp::CmdI2cRequest, word), 0u);
        EXPECT_EQ(b.command(wlp::CmdI2cResult, value), 0u);
        EXPECT_EQ(b.command(wlp::CmdI2cResult, value), wlpsim::StatusI2cFailed);
    }
    {
        // Export 3 is behind every command, whatever the code.
        SCOPED_TRACE("export:3 fails every command");
        OpenBoard b({{"WLP_SIM_FAIL", "export:3"}});
        EXPECT_EQ(b.send(wlp::CmdGray, 1), Injected);
        EXPECT_EQ(b.send(wlp::CmdStopDisplay), Injected);
    }
    {
        SCOPED_TRACE("firmware download and reload");
        // Export 19 fails the download, so the reload that follows finds nothing to start.
        OpenBoard b({{"WLP_SIM_FIRMWARE", "0"}, {"WLP_SIM_FAIL", "export:19"}});
        EXPECT_EQ(wlp().downloadFirmware(b.handle, 0), 0);
        EXPECT_EQ(wlp().reloadDevice(b.handle), 0) << "nothing was downloaded";
    }
    {
        // Export 20 fails only the reload, after a download that succeeded.
        OpenBoard c({{"WLP_SIM_FIRMWARE", "0"}, {"WLP_SIM_FAIL", "export:20"}});
        EXPECT_NE(wlp().downloadFirmware(c.handle, 0), 0);
        EXPECT_EQ(wlp().reloadDevice(c.handle), 0);
    }
    {
        SCOPED_TRACE("the open itself");
        OpenBoard b({{"WLP_SIM_FAIL", "export:1"}});
        EXPECT_EQ(b.status, Injected);
        OpenBoard c; // the failed open left nothing open
        EXPECT_EQ(c.status, 0u);
    }
    {
        SCOPED_TRACE("conversion and firmware text while the board is open");
        QTemporaryDir dir;
        const std::string path = dir.filePath("m.bmp").toStdString();
        // The 0xA5 fill is left unchecked; the null result is what shows the conversion failed.
        std::vector<uint8_t> out(4, 0xA5);
        {
            // Exports 15 and 23 fail image conversion and the firmware text. The rules belong to
            // the open board, so both calls work again once it is closed.
            OpenBoard b({{"WLP_SIM_FAIL", "export:15,export:23"}});
            EXPECT_EQ(wlp().convertImage(path.c_str(), 8, 1, 0x80, out.data()), nullptr);
            uint16_t text[15] = {};
            EXPECT_EQ(wlp().firmwareVersion(text), -1);
            EXPECT_EQ(text[0], 0) << "nothing written";
        }
        uint16_t text[15] = {};
        EXPECT_EQ(wlp().firmwareVersion(text), 0) << "closed: no failure";
        EXPECT_EQ(text[0], 'W');
    }
}

// One journal line: timestamp, event, key=value fields.
struct Line
{
    uint64_t us = 0;
    std::string event;
    std::map<std::string, std::string> fields;
};

// Parses the journal. raw, when given, gets every line as it stands, including lines that do not
// start with a number, so callers can check the count and wording of foreign lines.
std::vector<Line> readJournal(const std::string &path, std::vector<std::string> *raw = nullptr)
{
    std::vector<Line> lines;
    // Binary: lines must end in a bare line feed on every system, which a text
    // stream on Windows would not show.
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (raw != nullptr)
            raw->push_back(text);
        EXPECT_EQ(text.find('\r'), std::string::npos) << "a line ends in a bare line feed";
        std::istringstream words(text);
        Line l;
        std::string us;
        words >> us >> l.event;
        // A first word that is not all digits marks a line that was there before the board wrote.
        // It is kept in raw but not parsed.
        if (us.empty() || us.find_first_not_of("0123456789") != std::string::npos)
            continue; // not ours
        l.us = std::stoull(us);
        std::string field;
        while (words >> field) {
            const std::size_t eq = field.find('=');
            // Every field after the event must contain '='. Without one, substr(0, npos) would
            // store the whole word as a name with an empty value.
            EXPECT_NE(eq, std::string::npos) << text;
            l.fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
        lines.push_back(l);
    }
    return lines;
}

// Formats as exactly 16 lowercase, zero-padded hex digits, to compare with the journal's sum
// fields. 17 bytes leave room for the terminator.
std::string hex(uint64_t v)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

TEST_F(Board, ChecksumIsFnv1a64)
{
    const uint8_t a = 'a';
    // FNV-1a returns its starting value for empty input, so a null pointer with length 0 must be
    // taken as empty.
    EXPECT_EQ(library().checksum(nullptr, 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(library().checksum(&a, 1), 0xaf63dc4c8601ec8cull);
    const std::string foobar = "foobar";
    EXPECT_EQ(library().checksum(reinterpret_cast<const uint8_t *>(foobar.data()), 6),
              0x85944171f73967e8ull);
}

TEST_F(Board, JournalRecordsChangesAndStepsWithTheShownSlotsChecksum)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("journal.txt").toStdString();
    {
        // A line written before the board opens shows whether the board appends to the journal or
        // replaces it.
        std::ofstream earlier(path, std::ios::binary);
        earlier << "earlier line\n";
    }
    const std::vector<uint8_t> a = filled(Slot, 11);
    const std::vector<uint8_t> b2 = filled(Slot, 22);
    std::vector<uint8_t> frames(2 * Slot);
    std::copy(a.begin(), a.end(), frames.begin());
    std::copy(b2.begin(), b2.end(), frames.begin() + Slot);
    // The checksum of one all-zero slot, which is expected wherever the window shows memory that
    // was never written.
    const std::string zeros = hex(library().checksum(std::vector<uint8_t>(Slot, 0).data(), Slot));
    const std::string sumA = hex(library().checksum(a.data(), Slot));
    const std::string sumB = hex(library().checksum(b2.data(), Slot));

    // t0 and t1 bracket the board's whole life; each journal timestamp must fall between them.
    const uint64_t t0 = nowMicros();
    std::vector<std::pair<uint64_t, uint64_t>> triggerTimes;
    {
        OpenBoard b({{"WLP_SIM_JOURNAL", path},
                     {"WLP_SIM_MEMORY_MB", "4"},
                     {"WLP_SIM_FAIL", "command:19:5"}});
        ASSERT_EQ(b.status, 0u);
        ASSERT_EQ(wlp().setFrequency(b.handle, 1, 5000, 0), 0u);
        ASSERT_EQ(b.load(std::vector<uint8_t>(Slot, 0), 0), 0u);
        ASSERT_EQ(b.load(frames, Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayStartMb, 0), 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 3 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay, 3 * Slot), 0u);
        uint32_t i2c = 1 + 256 + (0xA5u << 24);
        // The I2C request is a read, and reads leave no journal line; none appears between the
        // three CMD lines and the first STEP.
        ASSERT_EQ(b.command(wlp::CmdI2cRequest, i2c), 0u); // a read: no line
        for (int i = 0; i < 5; ++i) {
            // Each trigger is timed, so its STEP line must carry a time from within that call.
            const uint64_t before = nowMicros();
            b.send(wlp::CmdSingleTrigger, 1);
            triggerTimes.push_back({before, nowMicros()});
        }
        // This load runs past the end of memory. It is refused, but still gets a LOAD line with
        // count 0.
        EXPECT_EQ(b.load(frames, uint32_t(4 * Mib - Slot)), wlpsim::StatusOutOfRange);
    }
    const uint64_t t1 = nowMicros();

    std::vector<std::string> raw;
    const std::vector<Line> lines = readJournal(path, &raw);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw[0], "earlier line") << "appended, not overwritten";
    // OPEN, FREQUENCY, the two loads, the three display commands, four steps, the failed fifth
    // trigger, the refused load, and CLOSE.
    const std::vector<std::string> events = {"OPEN", "FREQUENCY", "LOAD", "LOAD", "CMD",
                                             "CMD",  "CMD",       "STEP", "STEP", "STEP",
                                             "STEP", "FAIL",      "LOAD", "CLOSE"};
    ASSERT_EQ(lines.size(), events.size());
    // The one extra raw line is the earlier line. Every other line must parse as the board's own.
    ASSERT_EQ(raw.size(), events.size() + 1) << "every line of ours parses";
    uint64_t previous = t0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(raw[i + 1]);
        EXPECT_EQ(lines[i].event, events[i]);
        EXPECT_GE(lines[i].us, previous) << "monotonic";
        previous = lines[i].us;
    }
    EXPECT_LE(previous, t1);

    EXPECT_EQ(lines[0].fields.at("type"), "2");
    EXPECT_EQ(lines[0].fields.at("memory_mb"), "4");
    EXPECT_EQ(lines[0].fields.at("firmware"), "1");
    EXPECT_EQ(lines[1].fields.at("active"), "5000");

    // The second load covers slots 1 and 2, counted in 98304-byte slots from offset 0. Its sums
    // list both slots' checksums in order, separated by a comma.
    const Line &load = lines[3];
    EXPECT_EQ(load.fields.at("start"), std::to_string(Slot));
    EXPECT_EQ(load.fields.at("status"), "0x00000000");
    EXPECT_EQ(load.fields.at("slot_size"), std::to_string(Slot));
    EXPECT_EQ(load.fields.at("first_slot"), "1");
    EXPECT_EQ(load.fields.at("count"), "2");
    EXPECT_EQ(load.fields.at("sums"), sumA + "," + sumB);
    EXPECT_EQ(lines[2].fields.at("sums"), zeros);

    // The start display command is logged with the window length in slots: 3 × Slot / Slot = 3.
    EXPECT_EQ(lines[6].fields.at("code"), "10");
    EXPECT_EQ(lines[6].fields.at("slots"), "3");

    // The window starts at 0 with 3 slots: zeros, then a, then b2, and the wrap returns to slot 1,
    // showing a again.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"0", zeros}, {"1", sumA}, {"2", sumB}, {"1", sumA}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Line &s = lines[7 + i];
        EXPECT_EQ(s.fields.at("slot"), steps[i].first);
        EXPECT_EQ(s.fields.at("sum"), steps[i].second);
        EXPECT_GE(s.us, triggerTimes[i].first) << "stamped during its trigger";
        EXPECT_LE(s.us, triggerTimes[i].second);
    }
    // The FAIL line names the entry point and code that failed, and the status the trigger
    // returned.
    EXPECT_EQ(lines[11].fields.at("call"), "command:19");
    EXPECT_EQ(lines[11].fields.at("status"), "0x8000000A");
    EXPECT_EQ(lines[12].fields.at("status"), "0x80000007");
    EXPECT_EQ(lines[12].fields.at("count"), "0");
}

TEST_F(Board, JournalStepsFollowTheWindowStartAndFreshLoads)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("journal.txt").toStdString();
    const std::vector<uint8_t> a = filled(Slot, 33);
    const std::vector<uint8_t> b2 = filled(Slot, 44);
    {
        OpenBoard b({{"WLP_SIM_JOURNAL", path}, {"WLP_SIM_MEMORY_MB", "4"}});
        ASSERT_EQ(b.status, 0u);
        // 1 MiB is not a multiple of 98304. Step slots are counted from the window start, so the
        // window's slot 0 must still be exactly a.
        ASSERT_EQ(b.load(a, uint32_t(Mib)), 0u); // not on a slot boundary
        ASSERT_EQ(b.send(wlp::CmdDisplayStartMb, 1), 0u);
        ASSERT_EQ(b.send(wlp::CmdDisplayLength, 2 * Slot), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        ASSERT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u); // the window's slot 0: a
        // The second load replaces a while it is shown. The journal must not step on its own for
        // it; only the next trigger logs.
        ASSERT_EQ(b.load(b2, uint32_t(Mib)), 0u);        // replaced while shown
        ASSERT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u); // slot 1: zeros
        ASSERT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u); // slot 1 again
        ASSERT_EQ(b.send(wlp::CmdStopDisplay), 0u);
        ASSERT_EQ(b.send(wlp::CmdStartDisplay), 0u);
        // The checksum is taken from memory at the time of each step, so after the restart slot 0
        // shows b2, not a.
        ASSERT_EQ(b.send(wlp::CmdSingleTrigger, 1), 0u); // slot 0: now b2
    }
    std::vector<std::string> sums;
    for (const Line &l : readJournal(path))
        if (l.event == "STEP")
            sums.push_back(l.fields.at("slot") + ":" + l.fields.at("sum"));
    const std::string zeros = hex(library().checksum(std::vector<uint8_t>(Slot, 0).data(), Slot));
    EXPECT_EQ(sums, (std::vector<std::string>{"0:" + hex(library().checksum(a.data(), Slot)),
                                              "1:" + zeros, "1:" + zeros,
                                              "0:" + hex(library().checksum(b2.data(), Slot))}));
}

TEST_F(Board, SlotChecksumsAndReadsMatchTheLoadedBytes)
{
    OpenBoard b({{"WLP_SIM_MEMORY_MB", "4"}});
    ASSERT_EQ(b.status, 0u);
    const std::vector<uint8_t> a = filled(2 * Slot, 55);
    // With gray 2 a slot spans 2 × 98304 bytes, so the load at 2 × Slot fills exactly slot 1.
    ASSERT_EQ(b.send(wlp::CmdGray, 2), 0u); // slots of two planes
    ASSERT_EQ(b.load(a, 2 * Slot), 0u);
    uint64_t sum = 0;
    EXPECT_EQ(library().slotChecksum(b.handle, 1, &sum), 0u);
    EXPECT_EQ(sum, library().checksum(a.data(), a.size()));
    // Slot 100 would start at 100 × 196608 bytes, past the 4 MiB memory.
    EXPECT_EQ(library().slotChecksum(b.handle, 100, &sum), wlpsim::StatusOutOfRange);
    EXPECT_EQ(library().slotChecksum(b.handle, 1, nullptr), wlpsim::StatusBadArgument);
    std::vector<uint8_t> out(8);
    // A read that begins inside memory and ends past it is refused whole.
    EXPECT_EQ(library().readMemory(b.handle, 4 * Mib - 4, out.data(), 8), wlpsim::StatusOutOfRange);
    EXPECT_EQ(library().readMemory(b.handle + 1, 0, out.data(), 8), wlpsim::StatusBadHandle);
}

} // namespace
