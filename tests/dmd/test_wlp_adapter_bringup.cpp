// Bring-up of the board: firmware, FPGA version, DMD type, memory module, resets,
// and what is printed and logged on the way.

#include "tests/dmd/adapter_test_support.h"

#include "dmd/wlp_codes.h"
#include "platform/background_writer.h"

#include <glog/logging.h>

#include <QDir>
#include <QFile>

#include <string>

using adaptertest::AdapterTest;
using adaptertest::printedBy;
using fakeboard::board;
using fakeboard::callsOf;

namespace {

using namespace std::string_literals;

// The console text of a bring-up of the default board (type 2, 2 GB, firmware
// running, firmware text "WLP FW 3.1", FPGA 0x2013), from the FPGA line on.
const std::string kFromFpga = "\n  Get FPGA version:  2013 \n "
                              "\n  Get DMD type : .7 \n "
                              " \n\n  RAM size :  2.000000 GB  = 2048 MB \n "
                              "\n  Reset device \n"
                              "\n\t\t ----- success.\n"
                              "\n  Reset dmd \n"
                              "\n\t\t ----- success.\n"
                              " \n  *****************************************";
// The `s` suffix keeps the five embedded nulls, which a plain literal would cut at the first; "WLP
// FW 3.1" is 10 characters, and the nulls fill the rest of a 15-character firmware field.
const std::string kFirmwareLine = "\n\n  Firmware Version:   WLP FW 3.1\0\0\0\0\0\n"s;

TEST_F(AdapterTest, ConstructionPrintsStartTextsAndTouchesNoBoard)
{
    std::unique_ptr<WlpAdapter> made;
    // printedBy returns what the lambda writes to the console, so only the constructor's start
    // texts are captured here.
    const std::string out =
        printedBy([&] { made = std::make_unique<WlpAdapter>(fakeboard::table()); });
    EXPECT_EQ(out, "\n\n Initialing Google Log ......   \n\n\n\n SDK Version: 20131016 \n\n");
    // The constructor only prints and logs; opening is left to openDevice().
    EXPECT_EQ(fakeboard::callCount(), 0u);
    EXPECT_EQ(made->deviceHandle(), -1);
    EXPECT_FALSE(made->isOpened());
    EXPECT_EQ(made->ramSize(), 0u);
    EXPECT_EQ(made->dmdKind(), 0);
    EXPECT_EQ(made->imageCount(), 0);
    EXPECT_FALSE(made->isDownloaded());
    // An adapter never opened still has handle -1, so destruction makes no close call.
    made.reset();
    EXPECT_EQ(fakeboard::callCount(), 0u) << "a board never opened is not closed";
}

TEST_F(AdapterTest, BoardRunningItsFirmwareOpensWithoutFirmwareDownload)
{
    // make() builds the adapter over the fake board's table with the default board, which runs its
    // firmware.
    WlpAdapter &a = make();
    // The DMD reset and the read-back reply with different values, so the check on
    // activeTimeInEffectUs can tell which reply is kept.
    board().commandReply[wlp::CmdResetDmd] = 4000;
    board().commandReply[wlp::CmdReadAfterReset] = 4500;
    bool ok = false;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    ASSERT_TRUE(ok);
    // No firmware download text appears, because the board answers as already running its
    // firmware.
    EXPECT_EQ(out, "\n\n\n  Load WLP device success.\n\n\n\n" + kFirmwareLine + kFromFpga);

    // open, firmware text, FPGA, type, 18 module bytes, the two resets, read-back.
    std::vector<std::pair<int, uint32_t>> sent;
    // Only the export number and command code of each call are kept, in the order the fake board
    // saw them.
    for (const fakeboard::Call &call : board().calls) {
        sent.emplace_back(call.exportNumber, call.code);
    }
    // Export 1 opens, 23 reads the firmware text, and 4 sends the two queries; the memory reads
    // and resets all go through export 3.
    std::vector<std::pair<int, uint32_t>> expected = {
        {1, 0}, {23, 0}, {4, wlp::QueryFpgaVersion}, {4, wlp::QueryDmdType}};
    // The 18 module registers are each read as a request followed by its result, one register at a
    // time.
    for (int r = 0; r < 18; ++r) {
        expected.emplace_back(3, wlp::CmdI2cRequest);
        expected.emplace_back(3, wlp::CmdI2cResult);
    }
    expected.emplace_back(3, wlp::CmdResetDevice);
    expected.emplace_back(3, wlp::CmdResetDmd);
    expected.emplace_back(3, wlp::CmdReadAfterReset);
    EXPECT_EQ(sent, expected);
    // The firmware download (19) and reload (20) exports are used only for a board not yet running
    // its firmware.
    EXPECT_TRUE(callsOf(19).empty());
    EXPECT_TRUE(callsOf(20).empty());

    EXPECT_TRUE(a.isOpened());
    EXPECT_EQ(a.deviceHandle(), board().handleValue);
    EXPECT_EQ(a.dmdKind(), 2);
    EXPECT_EQ(a.deviceSettings().dmdType, 2u);
    // 2147483648 bytes is the 2 GB, or 2048 MB, of the default module.
    EXPECT_EQ(a.ramSize(), 2147483648ull);
    EXPECT_EQ(a.activeTimeInEffectUs(), 4500u) << "the read-back after the resets wins";
    // Every command is sent with the handle the open returned.
    for (const fakeboard::Call &call : callsOf(3)) {
        EXPECT_EQ(call.handle, board().handleValue);
    }
}

TEST_F(AdapterTest, OpeningAnOpenBoardSendsNothing)
{
    // makeOpen() returns an adapter already through a full bring-up.
    WlpAdapter &a = makeOpen();
    const std::size_t before = fakeboard::callCount();
    bool ok = false;
    // A second open prints one newline and returns true without calling the board.
    EXPECT_EQ(printedBy([&] { ok = a.openDevice(); }), "\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(fakeboard::callCount(), before);
}

TEST_F(AdapterTest, ClosingHandsTheHandleToCloseAndForgetsIt)
{
    WlpAdapter &a = makeOpen();
    // closeDevice passes the open handle to export 5 and sets the handle back to -1.
    a.closeDevice();
    ASSERT_EQ(callsOf(5).size(), 1u);
    EXPECT_EQ(callsOf(5)[0].handle, board().handleValue);
    EXPECT_EQ(a.deviceHandle(), -1);
    EXPECT_FALSE(a.isOpened());
    // `adapter` is the fixture's owner of the adapter that make() and makeOpen() build; resetting
    // it runs the destructor.
    adapter.reset();
    EXPECT_EQ(callsOf(5).size(), 1u) << "a closed board is not closed again on destruction";
}

TEST_F(AdapterTest, DestructionClosesAnOpenBoard)
{
    // The returned reference is not needed: the fixture member owns the adapter, and its reset
    // below destroys it.
    makeOpen();
    adapter.reset();
    ASSERT_EQ(callsOf(5).size(), 1u);
    EXPECT_EQ(callsOf(5)[0].handle, board().handleValue);
}

// `downloadResult` and `reloadResult` are what the fake board returns from the download and reload
// exports, 1 succeeding and 0 failing in the cases below. `printedUntilFirmwareLine` is the
// console text up to the firmware line, and `reloads` is how many reload calls are expected.
struct FirmwareCase
{
    const char *name;
    int32_t downloadResult;
    int32_t reloadResult;
    bool opens;
    std::string printedUntilFirmwareLine;
    int reloads;
};

class FirmwareDownload : public AdapterTest, public ::testing::WithParamInterface<FirmwareCase>
{
};

TEST_P(FirmwareDownload, RawBoardGetsFirmwareAndReloadOrStops)
{
    const FirmwareCase &c = GetParam();
    // A board not running its firmware is opened raw first, and then takes the download path.
    board().firmwareRunning = false;
    board().firmwareDownloadResult = c.downloadResult;
    board().reloadResult = c.reloadResult;
    WlpAdapter &a = make();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_EQ(ok, c.opens);
    // Only the prefix is compared here; the full text is checked below, once it is known whether
    // bring-up went on.
    EXPECT_EQ(out.substr(0, c.printedUntilFirmwareLine.size()), c.printedUntilFirmwareLine);
    // The download is sent once in every case, with the raw handle.
    ASSERT_EQ(callsOf(19).size(), 1u);
    EXPECT_EQ(callsOf(19)[0].handle, board().handleValue);
    EXPECT_EQ(callsOf(20).size(), std::size_t(c.reloads));
    EXPECT_EQ(a.isOpened(), c.opens);
    if (c.opens) {
        // After a reload the bring-up text is the same as for a board that was already running its
        // firmware.
        EXPECT_EQ(out, c.printedUntilFirmwareLine + "\n\n" + kFirmwareLine + kFromFpga);
    } else {
        EXPECT_EQ(out, c.printedUntilFirmwareLine);
        // A failed download or reload returns without closing, so the raw handle stays in the
        // adapter.
        EXPECT_TRUE(callsOf(5).empty()) << "a failed firmware start leaves the handle set";
        EXPECT_EQ(a.deviceHandle(), board().handleValue);
        adapter.reset();
        // Because the handle is still set, the destructor makes the one close call.
        EXPECT_EQ(callsOf(5).size(), 1u) << "destruction closes it";
    }
}

// DownloadFails stops before any reload; ReloadFails makes the one reload and stops.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareDownload,
                         ::testing::Values(FirmwareCase{"Loaded", 1, 1, true,
                                                        "\n\n\n  Load RAW device success.\n\n"
                                                        "\n  Start download Firmware :  \n"
                                                        "\n  Download Firmware success.\n\n"
                                                        "\n  ReLoad WLP device success.\n ",
                                                        1},
                                           FirmwareCase{"DownloadFails", 0, 1, false,
                                                        "\n\n\n  Load RAW device success.\n\n"
                                                        "\n  Start download Firmware :  \n"
                                                        "\n  Download Firmware fail.\n\n",
                                                        0},
                                           FirmwareCase{"ReloadFails", 1, 0, false,
                                                        "\n\n\n  Load RAW device success.\n\n"
                                                        "\n  Start download Firmware :  \n"
                                                        "\n  Download Firmware success.\n\n"
                                                        "\n  ReLoad WLP device fail.\n",
                                                        1}),
                         [](const ::testing::TestParamInfo<FirmwareCase> &info) {
                             // The case name becomes the test name's suffix.
                             return info.param.name;
                         });

TEST_F(AdapterTest, BoardThatDoesNotOpenIsReportedByTheResultAlone)
{
    // With a failing open status, only the open call is made and the console gets a single
    // newline.
    board().openStatus = 0x80000001;
    WlpAdapter &a = make();
    bool ok = true;
    EXPECT_EQ(printedBy([&] { ok = a.openDevice(); }), "\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(fakeboard::callCount(), 1u);
    EXPECT_FALSE(a.isOpened());
}

struct QueryFailure
{
    const char *name;
    bool fpgaFails;
    std::string printedAfterFirmware;
};

class QueryFailureCloses : public AdapterTest, public ::testing::WithParamInterface<QueryFailure>
{
};

TEST_P(QueryFailureCloses, BoardIsClosedAgain)
{
    const QueryFailure &c = GetParam();
    (c.fpgaFails ? board().fpgaStatus : board().typeStatus) = 0x80000001;
    WlpAdapter &a = make();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out,
              "\n\n\n  Load WLP device success.\n\n\n\n" + kFirmwareLine + c.printedAfterFirmware);
    ASSERT_EQ(callsOf(5).size(), 1u);
    EXPECT_EQ(callsOf(5)[0].handle, board().handleValue);
    EXPECT_EQ(a.deviceHandle(), -1);
    EXPECT_FALSE(a.isOpened());
    // A failed query closes the board at once and sets the handle to -1, before any export-3
    // command is sent.
    EXPECT_TRUE(callsOf(3).empty()) << "no memory read, no reset";
}

// A failed FPGA query prints only its fail line; a failed type query comes after the printed FPGA
// version.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryFailureCloses,
    ::testing::Values(QueryFailure{"Fpga", true, "\n  Get FPGA version fail.\n"},
                      QueryFailure{"DmdType", false,
                                   "\n  Get FPGA version:  2013 \n \n\n  Get DMD type fail.\n"}),
    [](const ::testing::TestParamInfo<QueryFailure> &info) { return info.param.name; });

TEST_F(AdapterTest, UnknownDmdTypeWarnsAndThenFindsNoMemory)
{
    // Type 7 is none of 1 to 3, so dmdKind stays 0 while deviceSettings keeps the 7 the board
    // reported.
    board().dmdType = 7;
    WlpAdapter &a = make();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_FALSE(ok);
    // The warning replaces the type line, and the module lookup that follows finds 0 MB.
    EXPECT_NE(out.find("\n  Get FPGA version:  2013 \n "
                       "\n Warning! Can't get DMD type, please check if it attached to the board. "
                       "\n  \n\n  RAM size :  0.000000 GB  = 0 MB \n "
                       " \n\n  Can't find Memory on the board ! \n "),
              std::string::npos)
        << out;
    EXPECT_EQ(a.dmdKind(), 0);
    EXPECT_EQ(a.deviceSettings().dmdType, 7u);
    EXPECT_EQ(a.ramSize(), 0u);
    // Finding no memory fails the open but neither closes the board nor goes on to the resets.
    EXPECT_TRUE(a.isOpened()) << "a board without memory stays open";
    EXPECT_TRUE(callsOf(5).empty());
    EXPECT_TRUE(callsOf(3, wlp::CmdResetDevice).empty());
    // The module of a board of no known kind is looked for at 0xA5.
    ASSERT_FALSE(callsOf(3, wlp::CmdI2cRequest).empty());
    // The module address is the top byte of the request parameter, as the layout in
    // ModuleBytesGiveTheBoardMemory shows.
    EXPECT_EQ(callsOf(3, wlp::CmdI2cRequest)[0].param >> 24, 0xA5u);
}

// `kind` is the expected dmdKind, `type1Module` picks which module the fake board holds,
// `ramBytes` is the expected memory size in bytes, and `printed` is a piece of text that must
// appear in the console output.
struct MemoryCase
{
    const char *name;
    uint32_t dmdType;
    int kind;
    bool type1Module;
    uint8_t bytes[4]; // type 1: b4, b7, b8; type 2: b3, b4, b6, b17
    uint64_t ramBytes;
    std::string printed;
};

class MemorySize : public AdapterTest, public ::testing::WithParamInterface<MemoryCase>
{
};

TEST_P(MemorySize, ModuleBytesGiveTheBoardMemory)
{
    const MemoryCase &c = GetParam();
    board().dmdType = c.dmdType;
    if (c.type1Module) {
        fakeboard::setModuleType1(c.bytes[0], c.bytes[1], c.bytes[2]);
    } else {
        fakeboard::setModuleType2(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
    }
    WlpAdapter &a = make();
    bool ok = false;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_EQ(a.dmdKind(), c.kind);
    EXPECT_EQ(a.ramSize(), c.ramBytes);
    // Bring-up succeeds exactly when some memory is found and the resets then succeed, which they
    // do on the default board.
    EXPECT_EQ(ok, c.ramBytes != 0);
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    if (c.ramBytes == 0) {
        EXPECT_NE(out.find(" \n\n  Can't find Memory on the board ! \n "), std::string::npos);
        // Zero memory ends bring-up before the device reset is sent.
        EXPECT_TRUE(callsOf(3, wlp::CmdResetDevice).empty());
    }
    // Each of the 18 registers is asked for once, in order, at the module's address.
    const auto requests = callsOf(3, wlp::CmdI2cRequest);
    ASSERT_EQ(requests.size(), 18u);
    for (uint32_t r = 0; r < 18; ++r) {
        // The parameter packs the operation (1) in the low byte, the count (1) in the next, the
        // register in the third and the module address in the top byte; for register 2 at 0xA5
        // this is 1 + 256 + 131072 + 0xA5000000.
        EXPECT_EQ(requests[r].param, 1u + 1u * 256u + r * 65536u + board().spdAddress * 16777216u);
    }
}

// The kind-2 cases follow the same sum as Kind2TwoGb: 16 + 10 + 6 + 3 - 30 = 5 gives 32 / 8 = 4
// GB, 13 + 10 + 6 + 3 - 30 = 2 gives 4 / 8 = 0.5 GB, and 14 + 10 + 6 + 3 - 30 = 3 gives 8 / 8 = 1
// GB. A zero byte 6 or byte 17 gives no memory at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemorySize,
    ::testing::Values(
        // (2048 >> 3) x 64 / 8 x 1 = 2048 MB.
        MemoryCase{"Kind1TwoGb",
                   1,
                   1,
                   true,
                   {0x03, 0x01, 0x03, 0},
                   2147483648ull,
                   " \n\n  RAM size :  2.000000 GB  = 2048 MB \n "},
        // Two ranks: 4096 MB, beyond 32 bits.
        MemoryCase{"Kind1FourGbTwoRanks",
                   1,
                   1,
                   true,
                   {0x03, 0x09, 0x03, 0},
                   4294967296ull,
                   " \n\n  RAM size :  4.000000 GB  = 4096 MB \n "},
        // 1024 MB is the smallest module that counts.
        MemoryCase{"Kind1OneGb",
                   1,
                   1,
                   true,
                   {0x02, 0x01, 0x03, 0},
                   1073741824ull,
                   " \n\n  RAM size :  1.000000 GB  = 1024 MB \n "},
        // 512 MB: whole gigabytes give 0.
        MemoryCase{"Kind1UnderOneGb",
                   1,
                   1,
                   true,
                   {0x01, 0x01, 0x03, 0},
                   0,
                   " \n\n  RAM size :  0.000000 GB  = 0 MB \n "},
        // 15 + 10 + 6 + 3 - 30 = 4: 16 / 8 = 2 GB.
        MemoryCase{"Kind2TwoGb",
                   2,
                   2,
                   false,
                   {15, 10, 64, 8},
                   2147483648ull,
                   " \n\n  RAM size :  2.000000 GB  = 2048 MB \n "},
        MemoryCase{"Kind2FourGb",
                   2,
                   2,
                   false,
                   {16, 10, 64, 8},
                   4294967296ull,
                   " \n\n  RAM size :  4.000000 GB  = 4096 MB \n "},
        // Logarithms truncate: 72 counts as 64, 15 as 8.
        MemoryCase{"Kind2TruncatedLogs",
                   2,
                   2,
                   false,
                   {14, 10, 72, 15},
                   1073741824ull,
                   " \n\n  RAM size :  1.000000 GB  = 1024 MB \n "},
        MemoryCase{"Kind2HalfGb",
                   2,
                   2,
                   false,
                   {13, 10, 64, 8},
                   536870912ull,
                   " \n\n  RAM size :  0.500000 GB  = 512 MB \n "},
        MemoryCase{"Kind2ZeroByte6",
                   2,
                   2,
                   false,
                   {15, 10, 0, 8},
                   0,
                   " \n\n  RAM size :  0.000000 GB  = 0 MB \n "},
        MemoryCase{"Kind2ZeroByte17",
                   2,
                   2,
                   false,
                   {15, 10, 64, 0},
                   0,
                   " \n\n  RAM size :  0.000000 GB  = 0 MB \n "},
        // A ".55" board reads its module like a ".7" one.
        MemoryCase{"Kind3LikeKind2",
                   3,
                   3,
                   false,
                   {15, 10, 64, 8},
                   2147483648ull,
                   "\n  Get DMD type : .55 \n  \n\n  RAM size :  2.000000 GB  = 2048 MB \n "},
        MemoryCase{"Kind1Text",
                   1,
                   1,
                   true,
                   {0x03, 0x01, 0x03, 0},
                   2147483648ull,
                   "\n  Get DMD type : .95 \n "}),
    [](const ::testing::TestParamInfo<MemoryCase> &info) { return info.param.name; });

struct I2cCase
{
    const char *name;
    uint32_t status;
    bool accepted;
    std::string printed;
};

class I2cStatus : public AdapterTest, public ::testing::WithParamInterface<I2cCase>
{
};

TEST_P(I2cStatus, RequestAndResultTellBusyAndFailedApart)
{
    const I2cCase &c = GetParam();
    WlpAdapter &a = makeOpen();
    // The same status is given to both the request and the result, so each call below prints the
    // same text.
    board().commandStatus[wlp::CmdI2cRequest] = c.status;
    board().commandStatus[wlp::CmdI2cResult] = c.status;
    WlpAdapter::I2cRequest request;
    request.op = 1;
    request.count = 1;
    request.deviceAddress = 0xA5;
    request.reg = 5;
    // Starts at the opposite of the expected answer, so the check shows that the call set it.
    bool accepted = !c.accepted;
    EXPECT_EQ(printedBy([&] { accepted = a.i2cRequest(request); }), c.printed);
    EXPECT_EQ(accepted, c.accepted);
    // With the layout above, operation 1, count 1, register 5 and address 0xA5 give 0xA5050101.
    EXPECT_EQ(callsOf(3, wlp::CmdI2cRequest).back().param, 0xA5050101u);

    uint32_t value = 0;
    uint32_t status = 0;
    // i2cReadResult returns the board's status as it is, while printing the same text as the
    // request.
    EXPECT_EQ(printedBy([&] { status = a.i2cReadResult(value); }), c.printed);
    EXPECT_EQ(status, c.status);
}

// Only the busy and failed statuses refuse a request. Any other value, even one that fails other
// commands, counts as done and prints nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, I2cStatus,
    ::testing::Values(I2cCase{"Done", 0, true, ""},
                      I2cCase{"Busy", wlp::StatusI2cBusy, false, "  \n\n I2C Bus busy . \n"},
                      I2cCase{"Failed", wlp::StatusI2cFailed, false,
                              "  \n\n I2C operate failed.  Perhaps i2c chip does not exist or "
                              "the chip address is not right. \n\n "},
                      I2cCase{"OtherStatusCountsAsDone", 0x80000001, true, ""}),
    [](const ::testing::TestParamInfo<I2cCase> &info) { return info.param.name; });

TEST_F(AdapterTest, BusyI2cBusLeavesModuleBytesZeroAndBringUpFails)
{
    // Every register read is refused, so all module bytes stay zero and the size comes out 0.
    board().commandStatus[wlp::CmdI2cRequest] = wlp::StatusI2cBusy;
    board().commandStatus[wlp::CmdI2cResult] = wlp::StatusI2cBusy;
    WlpAdapter &a = make();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(a.ramSize(), 0u);
    EXPECT_EQ(callsOf(3, wlp::CmdI2cRequest).size(), 18u) << "every register is still tried";
    EXPECT_NE(out.find(" \n\n  Can't find Memory on the board ! \n "), std::string::npos);
}

TEST_F(AdapterTest, ReadingMemoryOfAClosedBoardIsRefused)
{
    WlpAdapter &a = make();
    bool ok = true;
    // readRamSize on an adapter that is not open prints this refusal and calls nothing on the
    // board.
    EXPECT_EQ(printedBy([&] { ok = a.readRamSize(); }), "\n\n\n Please open the device first . \n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(fakeboard::callCount(), 0u);
}

struct ResetCase
{
    const char *name;
    uint32_t failingCommand;
    std::string printedEnd;
};

class ResetFailure : public AdapterTest, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P(ResetFailure, FailsAndLeavesTheBoardOpen)
{
    const ResetCase &c = GetParam();
    // The failing status is given to one command only; memory has already been read, so the size
    // stays 2 GB and the board stays open.
    board().commandStatus[c.failingCommand] = 0x80000001;
    WlpAdapter &a = make();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.openDevice(); });
    EXPECT_FALSE(ok);
    ASSERT_GE(out.size(), c.printedEnd.size());
    // The output ends at the failing step. A failed read-back adds nothing after the DMD reset's
    // success line.
    EXPECT_EQ(out.substr(out.size() - c.printedEnd.size()), c.printedEnd);
    EXPECT_TRUE(callsOf(5).empty());
    EXPECT_TRUE(a.isOpened());
    EXPECT_EQ(a.ramSize(), 2147483648ull);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResetFailure,
    ::testing::Values(
        ResetCase{"Device", wlp::CmdResetDevice,
                  " \n\n  RAM size :  2.000000 GB  = 2048 MB \n \n  Reset device \n\n\t\t ----- "
                  "fail.\n"},
        ResetCase{"Dmd", wlp::CmdResetDmd, "\n  Reset dmd \n\n\t\t ----- fail.\n"},
        // The read-back after the resets fails silently.
        ResetCase{"ReadBack", wlp::CmdReadAfterReset, "\n  Reset dmd \n\n\t\t ----- success.\n"}),
    [](const ::testing::TestParamInfo<ResetCase> &info) { return info.param.name; });

TEST_F(AdapterTest, FirmwareTextIsTheLowBytesOfFifteenCharacters)
{
    // High bytes are dropped; a text of all 15 characters has no terminator of its own.
    board().firmware = u"\u4157LP-0123456789ABCDEF";
    WlpAdapter &a = make();
    // Only the low byte of each of the first 15 UTF-16 characters is printed, so the first
    // character becomes the W of "WLP-0123456789A", and "BCDEF" is cut off.
    EXPECT_EQ(printedBy([&] { a.logFirmwareVersion(); }),
              "\n\n  Firmware Version:   WLP-0123456789A\n");
    // The firmware text is read with a single export-23 call.
    ASSERT_EQ(callsOf(23).size(), 1u);
}

TEST_F(AdapterTest, MissingBoardLibraryIsABoardThatCannotBeOpened)
{
    // No library has this name, so the loaded table lacks its entry points.
    const WlpLibrary missing = loadWlpLibrary("veldra_no_such_board_library");
    EXPECT_FALSE(missing.complete());

    WlpLibrary partial = fakeboard::table();
    // One missing entry point is enough for complete() to be false.
    partial.triggerExtension = nullptr;
    EXPECT_FALSE(partial.complete());
    EXPECT_TRUE(fakeboard::table().complete());

    // A table with no entry points and one lacking a single entry point behave alike.
    for (const WlpLibrary &table : {missing, partial}) {
        std::unique_ptr<WlpAdapter> a;
        printedBy([&] { a = std::make_unique<WlpAdapter>(table); });
        bool ok = true;
        uint32_t word = 0;
        printedBy([&] {
            ok = a->openDevice();
            // Nothing below may reach a missing entry point.
            EXPECT_FALSE(a->setTriggerExtension(0, 0, 20, 1));
            a->startDisplay();
            a->closeDevice();
            // Calls on an incomplete table return StatusRefused instead of reaching the board.
            EXPECT_EQ(a->triggerSingle(), wlp::StatusRefused);
            EXPECT_EQ(a->readPwmDutyCycle(word), wlp::StatusRefused);
        });
        EXPECT_FALSE(ok);
        EXPECT_FALSE(a->isOpened());
        a.reset();
    }
    // The partial table still holds the fake board's other entries, and none of them is called.
    EXPECT_EQ(fakeboard::callCount(), 0u) << "an incomplete table is not called at all";
}

TEST_F(AdapterTest, RunningLogIsWrittenUnderTheWorkingDirectory)
{
    WlpAdapter &a = makeOpen();
    (void)a;
    // The records are written by the background writer: once it is through, glog
    // holds them, and the flush puts them into the file.
    ASSERT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    google::FlushLogFiles(google::GLOG_INFO);
    const QDir logs(adaptertest::workDir() + QStringLiteral("/RunningLog"));
    const QStringList found =
        logs.entryList({QStringLiteral("Running_log__*")}, QDir::Files | QDir::NoSymLinks);
    ASSERT_FALSE(found.isEmpty()) << logs.path().toStdString();
    QFile file(logs.filePath(found.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Records carry the source file of the step and its line, then the logged text as given.
    EXPECT_TRUE(text.contains("wlp_adapter_bringup.cpp:")) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains("] \n\n Program Start: \n\n "));
    EXPECT_TRUE(text.contains("] \n\n SDK Version: 20131016 \n\n "));
    // Logged in decimal where the console shows hexadecimal.
    EXPECT_TRUE(text.contains("] \n\n  Get FPGA version: 8211\n\n"));
    EXPECT_TRUE(text.contains("] \n\n  Firmware Version:  WLP FW 3.1 \n "));
    EXPECT_TRUE(text.contains("] \n\n  Reset dmd ----- success . \n\n"));
    // The log gives memory in megabytes: 2048 for the default 2 GB module.
    EXPECT_TRUE(text.contains("]  \n\n  RAM size : 2048\n\n"));
}

} // namespace
