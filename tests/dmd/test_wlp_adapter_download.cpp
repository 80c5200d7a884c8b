// Frame conversion and download: settings and frequency modes, the black prelude,
// passes of 100 frames at their board addresses, the type 1 row layout, files that do
// not convert, and the end of the board's memory.

#include "tests/dmd/adapter_test_support.h"

#include "dmd/wlp_codes.h"

#include <deque>
#include <string>
#include <vector>

using adaptertest::AdapterTest;
using adaptertest::fileNames;
using adaptertest::printedBy;
using fakeboard::board;
using fakeboard::callsOf;

namespace {

// Bytes in one gray 1 frame of a type 2 board: 1024 x 768 pixels at one bit each, 786432 / 8 =
// 98304, the same geometry the 250-file test reads back from the converter calls.
constexpr uint32_t kSlot2 = 98304;  // one frame of a type 2 board, gray 1
// Bytes in one gray bit-plane of a type 1 board: 1080 rows of 256 bytes, each row being 240 bytes
// of a 1920-pixel line with 8 zero bytes on each side, so 1080 x 256 = 276480; the slot is this
// times the gray.
constexpr uint32_t kSlot1 = 276480; // one frame of a type 1 board, gray 1

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// True when `block` holds, from `offset`, the converted frame of the n-th converted
// file of a type 2 board (gray 1).
bool holdsFrame(const std::vector<uint8_t> &block, uint64_t offset, int n)
{
    // The size check comes first so the sampled reads below never run past the block; a block too
    // short for a whole frame does not hold it.
    if (block.size() < offset + kSlot2) {
        return false;
    }
    // Samples every 97th byte instead of all 98304 to keep the 250-file test cheap; the last
    // sample falls at 98261, so the final byte is checked separately below.
    for (uint64_t o = 0; o < kSlot2; o += 97) {
        if (block[offset + o] != fakeboard::patternByte(n, o)) {
            return false;
        }
    }
    return block[offset + kSlot2 - 1] == fakeboard::patternByte(n, kSlot2 - 1);
}

// A closed adapter prints a hint and keeps its list empty; an open one reports the count, and a
// second selection replaces the first list instead of adding to it.
TEST_F(AdapterTest, SelectingFilesNeedsAnOpenBoard)
{
    WlpAdapter &a = make();
    EXPECT_EQ(printedBy([&] { a.selectFiles(fileNames(2)); }),
              "\n\n\n Please open the device first . \n");
    EXPECT_TRUE(a.fileList().empty());

    WlpAdapter &b = makeOpen();
    EXPECT_EQ(printedBy([&] { b.selectFiles(fileNames(3)); }),
              "\n\n\n Select images to download: \n"
              "\n  Note: The download images number is limited by the DMD's RAM size ! \n"
              "\n  You have selected 3 files \n ");
    EXPECT_EQ(b.fileList(), fileNames(3));
    printedBy([&] { b.selectFiles({"x"}); });
    EXPECT_EQ(b.fileList(), std::vector<std::string>{"x"}) << "the list is replaced";
}

// Both refusals leave the segment count at zero; on the second board, download stops before any
// call to export 6, the load call whose start and length the later tests check.
TEST_F(AdapterTest, DownloadIsRefusedWithoutBoardOrMemory)
{
    WlpAdapter &closed = make();
    bool ok = true;
    EXPECT_EQ(printedBy([&] { ok = closed.download(5000, 0, 1, 0, 0); }),
              "\n  Please open the device first . \n ");
    EXPECT_FALSE(ok);
    EXPECT_EQ(closed.segmentCount(), 0u);

    fakeboard::reset();
    board().dmdType = 7; // no memory found: open but no RAM size
    WlpAdapter &noMemory = make();
    printedBy([&] { noMemory.openDevice(); });
    ASSERT_TRUE(noMemory.isOpened());
    printedBy([&] { noMemory.selectFiles(fileNames(1)); });
    EXPECT_EQ(printedBy([&] { ok = noMemory.download(5000, 0, 1, 0, 0); }),
              " \n\n  Can't find Memory on the board, wouldn't download image ! \n ");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(callsOf(6).empty());
    EXPECT_EQ(noMemory.segmentCount(), 0u);
}

// With nothing selected, the run fails after creating its segment: the count is 1, yet no gray
// command went out, so the settings step was never reached.
TEST_F(AdapterTest, EmptyFileListStopsBeforeSettingsButKeepsTheSegment)
{
    WlpAdapter &a = makeOpen();
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "\n\n\n\n Let's Start \n"
                   "\n  Are you kidding? You havn't seleceted image files. \n"
                   "\n  Initialize Device Fail .\n ");
    EXPECT_EQ(a.segmentCount(), 1u);
    EXPECT_TRUE(callsOf(3, wlp::CmdGray).empty());
}

// Runs initDevice alone with active 5000 µs, blank 0, gray 1 and both triggers 0; the printed
// frame size is 1024 x 768 / 8 = 98304 bytes = 0x18000 = 96 KB.
TEST_F(AdapterTest, FacadeSettingsOnATypeTwoBoardPrintTheWholeInitialisation)
{
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    bool ok = false;
    const std::string out = printedBy([&] { ok = a.initDevice(5000, 0, 1, 0, 0); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "\n\n\n\n Let's Start \n"
                   "\n\n  Init device \n"
                   "\n  BitFrameSize is 0D98304 Bytes = 0X18000 Bytes =  96.00 KB =   0.09 MB \n"
                   "\n  Gray : 1 \n"
                   "\n  Frame Margin : 5000 \n"
                   "\n  Frame Interval : 0 \n"
                   "\n  Input Trigger set:  SINGLE_FRAME \n"
                   "\n  Output Trigger set  Enable \n"
                   "\n\n  Set Normal Mode !  \n\n"
                   "\n              ------- Init success.\n\n ");
    // Gray, active time, blank time, frequency, trigger mode word: in that order.
    std::vector<int> order;
    // Records, in call order, each command code (or 25 for the frequency export) together with the
    // value that call carries; for export 25 that value is its active time.
    std::vector<uint32_t> values;
    for (const fakeboard::Call &call : board().calls) {
        if (call.exportNumber == 25) {
            order.push_back(25);
            values.push_back(call.activeUs);
        } else if (call.exportNumber == 3 &&
                   (call.code == wlp::CmdGray || call.code == wlp::CmdActiveTime ||
                    call.code == wlp::CmdBlankTime || call.code == wlp::CmdTriggerMode)) {
            order.push_back(int(call.code));
            values.push_back(call.param);
        }
    }
    // The frequency export follows the three time commands and precedes the trigger mode word, and
    // the values 1, 5000, 0, 5000, 1 are gray, active, blank, frequency active time and mode word.
    EXPECT_EQ(order, (std::vector<int>{wlp::CmdGray, wlp::CmdActiveTime, wlp::CmdBlankTime, 25,
                                       wlp::CmdTriggerMode}));
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 5000, 0, 5000, 1}));
    const auto frequency = callsOf(25);
    ASSERT_EQ(frequency.size(), 1u);
    EXPECT_EQ(frequency[0].gray, 1u);
    EXPECT_EQ(frequency[0].blankUs, 0u);
    EXPECT_EQ(a.bitFrameSize(), kSlot2);
    EXPECT_EQ(a.activeTimeInEffectUs(), 5000u);
    const WlpAdapter::DeviceSettings s = a.deviceSettings();
    EXPECT_EQ(s.gray, 1u);
    EXPECT_EQ(s.activeUs, 5000u);
    EXPECT_EQ(s.blankUs, 0u);
    EXPECT_EQ(s.triggerMode, 1u);
}

// One trigger case: the input and output values given to initDevice, the text printed for them,
// and the mode word expected. In every case below the word equals input | output | 1, e.g. 2 | 8 |
// 1 = 11 and 6 | 16 | 1 = 23.
struct TriggerNameCase
{
    uint32_t input;
    uint32_t output;
    std::string printed; // between the frame interval line and the mode line
    uint32_t word;
};

class TriggerSetting : public AdapterTest, public ::testing::WithParamInterface<TriggerNameCase>
{
};

TEST_P(TriggerSetting, NamesAndModeWord)
{
    const TriggerNameCase &c = GetParam();
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    const std::string out = printedBy([&] { a.initDevice(5000, 0, 1, c.input, c.output); });
    const std::string before = "\n  Frame Interval : 0 \n";
    const std::string after = "\n\n  Set Normal Mode !";
    const auto from = out.find(before);
    const auto to = out.find(after);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Cuts out exactly the text between the two markers, so an empty expectation means nothing at
    // all was printed about the triggers.
    EXPECT_EQ(out.substr(from + before.size(), to - from - before.size()), c.printed);
    EXPECT_EQ(a.deviceSettings().triggerMode, c.word);
    EXPECT_EQ(callsOf(3, wlp::CmdTriggerMode).back().param, c.word);
}

// Only inputs 0, 2 and 4 print an output line here; input 6 prints LOOP alone and input 5 prints
// nothing, yet each case still sends its word.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerSetting,
    ::testing::Values(
        TriggerNameCase{
            0, 0, "\n  Input Trigger set:  SINGLE_FRAME \n\n  Output Trigger set  Enable \n", 1},
        TriggerNameCase{2, 8, "\n  Input Trigger set:  FRAME \n\n  Output Trigger set  Enable \n",
                        11},
        TriggerNameCase{4, 0,
                        "\n  Input Trigger set:  FRAME and AUTOSTOP \n\n  Output Trigger set  "
                        "Enable \n",
                        5},
        TriggerNameCase{6, 16, "\n  Input Trigger set:  LOOP \n", 23},
        TriggerNameCase{5, 2, "", 7}));

// One frequency case: the board type, gray and times passed to download, whether the run is
// accepted, and the mode message it must print.
struct ModeCase
{
    const char *name;
    uint32_t dmdType;
    uint32_t gray;
    uint32_t activeUs;
    uint32_t blankUs;
    bool accepted;
    std::string modeText;
};

class FrequencyMode : public AdapterTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(FrequencyMode, ActiveAndBlankTimePickTheMode)
{
    const ModeCase &c = GetParam();
    board().dmdType = c.dmdType;
    // A type 1 board needs its module set up in the fake before opening; the other types open as
    // they are.
    if (c.dmdType == 1) {
        fakeboard::setModuleType1(0x03, 0x01, 0x03);
    }
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    // Starts from the opposite of the expected result, so a download that never assigns ok still
    // fails the check.
    bool ok = !c.accepted;
    const std::string out =
        printedBy([&] { ok = a.download(c.activeUs, c.blankUs, c.gray, 0, 0); });
    EXPECT_EQ(ok, c.accepted);
    EXPECT_TRUE(contains(out, c.modeText)) << out;
    EXPECT_EQ(a.activeTimeInEffectUs(), c.activeUs) << "set whether the mode fits or not";
    if (c.accepted) {
        ASSERT_EQ(callsOf(25).size(), 1u);
        EXPECT_EQ(callsOf(25)[0].gray, c.gray);
        EXPECT_EQ(callsOf(25)[0].activeUs, c.activeUs);
        EXPECT_EQ(callsOf(25)[0].blankUs, c.blankUs);
    } else {
        // A refused mode stops before the frequency export and the trigger word, loads nothing and
        // leaves no download in place.
        EXPECT_TRUE(callsOf(25).empty());
        EXPECT_TRUE(callsOf(3, wlp::CmdTriggerMode).empty());
        EXPECT_TRUE(contains(out, "\n\n\n Set New Frequency ERROR ! \n"
                                  "\n               ------- Init fail.\n\n "
                                  "\n  Initialize Device Fail .\n "))
            << out;
        EXPECT_TRUE(callsOf(6).empty());
        EXPECT_FALSE(a.isDownloaded());
    }
}

const std::string kNormal = "\n\n  Set Normal Mode !  \n\n";
const std::string kFastClear = "\n\n  Set Fast clear Mode !  \n\n";
const std::string kNeither = "\n\n  Neither Mode ! \n\n  Improper ActiveTime / BlankTime setting ! "
                             " \n  For more detail, please refer to the board maker's document on "
                             "the DMD functions .\n\n\n\n\n\n\n\n";

// Here q = 2^gray - 1. Normal mode needs an active time of at least 43 q µs on type 2 and 56 q on
// type 1, and a nonzero blank time of 42 is refused while 43 is taken at gray 1. The fast clear
// cases sit at a blank of 3 x 43 = 129 µs (128 refused) and 3 x 56 = 168 on type 1.
INSTANTIATE_TEST_SUITE_P(Cases, FrequencyMode,
                         ::testing::Values(
                             // The facade's settings fit every board.
                             ModeCase{"FacadeType2", 2, 1, 5000, 0, true, kNormal},
                             ModeCase{"FacadeType1", 1, 1, 5000, 0, true, kNormal},
                             ModeCase{"FacadeType3", 3, 1, 5000, 0, true, kNormal},
                             // 43 x 1 is the shortest normal active time on a ".7" board.
                             ModeCase{"Type2Shortest", 2, 1, 43, 0, true, kNormal},
                             ModeCase{"Type2ActiveTooShort", 2, 1, 40, 0, false, kNeither},
                             ModeCase{"Type2BlankTooShort", 2, 1, 5000, 42, false, kNeither},
                             ModeCase{"Type2BlankLongEnough", 2, 1, 5000, 43, true, kNormal},
                             // Gray 2: q = 3, so 43 x 3 = 129 µs at least.
                             ModeCase{"Type2Gray2", 2, 2, 129, 0, true, kNormal},
                             ModeCase{"Type2FastClear", 2, 1, 20, 129, true, kFastClear},
                             ModeCase{"Type2FastClearBlankShort", 2, 1, 20, 128, false, kNeither},
                             ModeCase{"Type2FastClearActiveShort", 2, 1, 13, 129, false, kNeither},
                             // A ".95" board needs 56 x q.
                             ModeCase{"Type1ActiveTooShort", 1, 1, 50, 0, false, kNeither},
                             ModeCase{"Type1FastClear", 1, 1, 50, 168, true, kFastClear}),
                         [](const ::testing::TestParamInfo<ModeCase> &info) {
                             return info.param.name;
                         });

// One settings failure: the command whose status is forced (0 forces the frequency export, 9999
// forces none), the status the fake returns, the status applySettings must return and the message
// it prints.
struct SettingFailure
{
    const char *name;
    uint32_t command; // 0: the frequency entry point fails
    uint32_t status;
    uint32_t expected;
    std::string printed;
};

class ApplySettings : public AdapterTest, public ::testing::WithParamInterface<SettingFailure>
{
};

TEST_P(ApplySettings, StopsAtTheFirstRefusedSetting)
{
    const SettingFailure &c = GetParam();
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    printedBy([&] { a.initDevice(5000, 0, 1, 0, 0); });
    // Clears the calls recorded by initDevice, so only the calls made by applySettings are counted
    // below.
    fakeboard::reset();
    if (c.command == 0) {
        board().frequencyStatus = c.status;
    } else {
        board().commandStatus[c.command] = c.status;
    }
    uint32_t status = 0;
    const std::string out = printedBy([&] { status = a.applySettings(); });
    EXPECT_EQ(status, c.expected);
    EXPECT_TRUE(contains(out, c.printed)) << out;
    // The trigger mode word goes last, only when everything before it was taken.
    const bool modeSent = c.expected == 0 || c.command == wlp::CmdTriggerMode;
    // When the trigger mode command itself is refused it was still sent once, so it counts as
    // sent.
    EXPECT_EQ(callsOf(3, wlp::CmdTriggerMode).size(), modeSent ? 1u : 0u);
}

// A gray failure comes back as StatusGrayError and a frequency failure as StatusRefused; the other
// commands hand back the fake's status unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplySettings,
    ::testing::Values(SettingFailure{"Gray", wlp::CmdGray, 0x80000001, wlp::StatusGrayError,
                                     "\n\n\n Set gray ERROR! \n"},
                      SettingFailure{"ActiveTime", wlp::CmdActiveTime, 0x80000002, 0x80000002,
                                     "\n\n\n Set OLD Active Time ERROR ! \n"},
                      SettingFailure{"BlankTime", wlp::CmdBlankTime, 0x80000003, 0x80000003,
                                     "\n\n\n Set OLD Blank Time ERROR ! \n"},
                      SettingFailure{"Frequency", 0, 0x80000004, wlp::StatusRefused,
                                     "\n\n  Set Normal Mode !  \n\n Set Frequency Error ! "
                                     "\n\n\n Set New Frequency ERROR ! \n"},
                      SettingFailure{"TriggerMode", wlp::CmdTriggerMode, 0x80000005, 0x80000005,
                                     "\n\n\n Set trigger mode ERROR ! \n"},
                      SettingFailure{"AllDone", 9999, 0, 0, "\n\n  Set Normal Mode !  \n\n"}),
    [](const ::testing::TestParamInfo<SettingFailure> &info) { return info.param.name; });

// Type 255 means no DMD: the adapter still opens, but initDevice prints that it will not continue
// and returns false.
TEST_F(AdapterTest, BoardWithoutDmdIsNotInitialised)
{
    board().dmdType = 255;
    WlpAdapter &a = make();
    printedBy([&] { a.openDevice(); }); // no memory either, the board stays open
    printedBy([&] { a.selectFiles(fileNames(1)); });
    bool ok = true;
    EXPECT_EQ(printedBy([&] { ok = a.initDevice(5000, 0, 1, 0, 0); }),
              "\n\n\n\n Let's Start \n\n\n  Init device \n"
              "\n  There is NO DMD , it will does not continue ! \n");
    EXPECT_FALSE(ok);
}

// 250 files at gray 1 on a type 2 board: one black prelude frame at address 0, then passes of 100
// frames right behind it, with the last pass taking the 50 left over.
TEST_F(AdapterTest, TwoHundredFiftyFilesGoInPassesOfHundredBehindThePrelude)
{
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(250)); });
    bool ok = false;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(a.isDownloaded());
    EXPECT_EQ(a.imageCount(), 250);
    // The scratch buffer used for the passes is released once the download ends.
    EXPECT_FALSE(WlpAdapterTestPeer::holdsDownloadBuffer(a));

    const auto loads = callsOf(6);
    ASSERT_EQ(loads.size(), 4u);
    // Each pass starts where the previous one ended: 98304 + 100 x 98304 = 9928704, and 9928704 +
    // 9830400 = 19759104, printed as 19759104 / 1048576 = 18.84375 MB.
    const uint32_t starts[] = {0, 98304, 9928704, 19759104};
    const uint32_t lengths[] = {kSlot2, 100 * kSlot2, 100 * kSlot2, 50 * kSlot2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(loads[k].start, starts[k]) << k;
        EXPECT_EQ(loads[k].length, lengths[k]) << k;
        EXPECT_EQ(loads[k].handle, board().handleValue);
    }
    // The prelude is black; slot k of the board holds the k-th file.
    const auto &blocks = board().loaded;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], std::vector<uint8_t>(kSlot2, 0));
    for (int file = 1; file <= 250; ++file) {
        // File f sits in block 1 + (f - 1) / 100 at slot (f - 1) % 100; for example, file 250
        // lands in block 3 at slot 49.
        const int pass = (file - 1) / 100;
        EXPECT_TRUE(holdsFrame(blocks[1 + pass], uint64_t((file - 1) % 100) * kSlot2, file))
            << file;
    }
    // Every file went to the converter with the board's geometry and the gray 1 mask.
    const auto conversions = callsOf(15);
    // Export 15 is the conversion call, made once per file in list order, always with the 1024 x
    // 768 geometry and the gray 1 mask 0x80.
    ASSERT_EQ(conversions.size(), 250u);
    EXPECT_EQ(conversions[0].path, "f1");
    EXPECT_EQ(conversions[249].path, "f250");
    EXPECT_EQ(conversions[0].width, 1024);
    EXPECT_EQ(conversions[0].height, 768);
    EXPECT_EQ(conversions[0].bitMask, 0x80);

    EXPECT_TRUE(contains(out, "\n  Width: 1024 ; Height: 768 \n"));
    EXPECT_TRUE(contains(out, "\n  Bitmask: 80 \n"));
    EXPECT_TRUE(contains(out, " \n\n               ------- The black image prelude OK !  \n  "));
    // One pass needs 100 x 98304 / 1048576 = 9.375 MB; the third pass is 50 x 98304 bytes = 4.6875
    // MB and ends at 18.84375 + 4.6875 = 23.53125 MB.
    EXPECT_TRUE(contains(out, "\n\n  You determine to download   100 pictures one time. \n\n"
                              "  Alloc Memory for download :    9.37500 M  \n"));
    EXPECT_TRUE(contains(out, "\n   Download for the    3 time. \n"
                              "\n       Downloading:  \n"
                              "\n       This time will download   50 pictures, the size is "
                              "4.687500 MB \n"
                              "\n       Download Start at 18.843750 MB  \n"
                              "\n       ``````````````  \n"
                              "\n       Download frames success: \n"
                              "         Have download    250 pictures\n"
                              "         The RAM remains 2024.468750 MB\n "
                              "\n   _____________________________________\n"))
        << out;
    // Progress: a counter every 50 frames, a dot per frame, a gap every 10.
    EXPECT_TRUE(contains(out, " \n      1  ..........  ..........  ..........  ..........  "
                              "..........   \n      2  .........."));
}

// One gray level, the mask printed for it and the byte handed to the converter. The printed mask
// has its top gray bits set, within a byte up to gray 8 and within 16 bits beyond that, e.g. gray
// 9 gives 0xFF80; the byte sent is its low byte, 0x80.
struct MaskCase
{
    uint32_t gray;
    uint32_t printedMask;
    uint8_t byteSent;
};

class BitMask : public AdapterTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(BitMask, TopGrayBitsOfTheWord)
{
    const MaskCase &c = GetParam();
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    // Long enough for normal mode at every gray.
    const uint32_t active = 43u * ((1u << c.gray) - 1u);
    const std::string out = printedBy([&] { a.download(active, 0, c.gray, 0, 0); });
    char text[32];
    // %X prints upper-case hex without leading zeros, matching the printed 80, C0 and FF80.
    std::snprintf(text, sizeof text, "\n  Bitmask: %X \n", c.printedMask);
    EXPECT_TRUE(contains(out, text)) << out;
    ASSERT_EQ(callsOf(15).size(), 1u);
    EXPECT_EQ(callsOf(15)[0].bitMask, c.byteSent);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitMask,
                         ::testing::Values(MaskCase{1, 0x80, 0x80}, MaskCase{2, 0xC0, 0xC0},
                                           MaskCase{8, 0xFF, 0xFF}, MaskCase{9, 0xFF80, 0x80},
                                           MaskCase{16, 0xFFFF, 0xFF}));

// A file the fake cannot convert prints error! in the progress line and leaves no gap: the two
// good files fill two slots behind the prelude, and "c" carries the second converted pattern.
TEST_F(AdapterTest, FileThatDoesNotConvertTakesNoSlot)
{
    WlpAdapter &a = makeOpen();
    board().unconvertible = {"bad"};
    printedBy([&] { a.selectFiles({"a", "bad", "c"}); });
    bool ok = false;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(contains(out, " \n      1  . error! ."));
    EXPECT_EQ(a.imageCount(), 2);
    const auto loads = callsOf(6);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].start, kSlot2);
    EXPECT_EQ(loads[1].length, 2 * kSlot2);
    EXPECT_TRUE(holdsFrame(board().loaded[1], 0, 1));      // "a"
    EXPECT_TRUE(holdsFrame(board().loaded[1], kSlot2, 2)); // "c", moved up one slot
}

// A file named again (the black frame behind every mask) goes to the converter
// once; each of its slots holds that one conversion. A file that did not
// convert is tried again where it is named again.
TEST_F(AdapterTest, FileNamedAgainIsConvertedOnce)
{
    WlpAdapter &a = makeOpen();
    board().unconvertible = {"bad"};
    printedBy([&] { a.selectFiles({"a", "k", "b", "k", "bad", "c", "k", "bad"}); });
    bool ok = false;
    printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    ASSERT_TRUE(ok);
    // Eight names minus the two failures of "bad" leave six slots.
    EXPECT_EQ(a.imageCount(), 6);
    std::vector<std::string> converted;
    for (const auto &call : callsOf(15)) {
        converted.push_back(call.path);
    }
    // "k" is converted only where it is first named; "bad" is tried at both of its namings, giving
    // six conversion calls for eight names.
    EXPECT_EQ(converted, (std::vector<std::string>{"a", "k", "b", "bad", "c", "bad"}));
    const auto &blocks = board().loaded;
    ASSERT_EQ(blocks.size(), 2u);
    // The files that converted, in order: a 1, k 2, b 3, c 4.
    const int frames[] = {1, 2, 3, 2, 4, 2};
    for (int slot = 0; slot < 6; ++slot) {
        EXPECT_TRUE(holdsFrame(blocks[1], uint64_t(slot) * kSlot2, frames[slot])) << slot;
    }
}

// When nothing converts, the run ends after the prelude load, frees its buffer and finishes its
// output with the stop message.
TEST_F(AdapterTest, NoFileConvertingStopsTheDownload)
{
    WlpAdapter &a = makeOpen();
    board().unconvertible = {"a", "b"};
    printedBy([&] { a.selectFiles({"a", "b"}); });
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(a.isDownloaded());
    EXPECT_EQ(a.imageCount(), 0);
    EXPECT_EQ(callsOf(6).size(), 1u) << "the prelude only";
    const std::string end =
        " error!  error! \n\n\n *** No file Converted properly , Download will stop ! *** \n\n\n ";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    EXPECT_FALSE(WlpAdapterTestPeer::holdsDownloadBuffer(a));
}

class TypeOneRows : public AdapterTest, public ::testing::WithParamInterface<uint32_t>
{
};

// At gray 2 a frame takes 2 x 1080 rows, so the slot doubles, while the printed BitFrameSize stays
// 1920 x 1080 / 8 = 259200 bytes for both grays.
TEST_P(TypeOneRows, RowsSitBetweenEightZeroBytesEachSide)
{
    const uint32_t gray = GetParam();
    board().dmdType = 1;
    fakeboard::setModuleType1(0x03, 0x01, 0x03);
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(2)); });
    bool ok = false;
    // This is the type 1 normal-mode floor of 56 q µs: 56 at gray 1 and 168 at gray 2.
    const uint32_t active = 56u * ((1u << gray) - 1u);
    const std::string out = printedBy([&] { ok = a.download(active, 0, gray, 0, 0); });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(contains(out, "\n  BitFrameSize is 0D259200 Bytes = 0X3F480 Bytes =  253.12 KB = "
                              "  0.25 MB \n"));
    EXPECT_TRUE(contains(out, "\n  Width: 1920 ; Height: 1080 \n"));
    const uint64_t slot = uint64_t{kSlot1} * gray;
    EXPECT_EQ(a.slotSize(), slot);
    const auto loads = callsOf(6);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].start, 0u);
    EXPECT_EQ(loads[0].length, slot);
    EXPECT_EQ(loads[1].start, slot);
    EXPECT_EQ(loads[1].length, 2 * slot);
    EXPECT_EQ(callsOf(15)[0].width, 1920);
    EXPECT_EQ(callsOf(15)[0].height, 1080);

    const std::vector<uint8_t> &block = board().loaded[1];
    ASSERT_EQ(block.size(), 2 * slot);
    // Counts mismatches instead of checking each byte, which could report up to 2 x 2160 x 256
    // failures.
    int wrong = 0;
    for (int file = 1; file <= 2; ++file) {
        // Each 256-byte row holds 8 zero bytes, then 240 bytes of the converted stream (1920
        // pixels / 8), then 8 zero bytes; row r starts at stream byte r x 240, so row 1, byte 8 is
        // stream byte 240.
        for (uint64_t r = 0; r < 1080ull * gray; ++r) {
            const uint8_t *row = block.data() + (file - 1) * slot + r * 256;
            for (int b = 0; b < 256; ++b) {
                const uint8_t expected =
                    (b < 8 || b >= 248) ? 0 : fakeboard::patternByte(file, r * 240 + (b - 8));
                wrong += row[b] != expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Gray, TypeOneRows, ::testing::Values(1u, 2u));

// One memory case: the module size forced on the adapter, the file count, whether the run
// completes, the length of the pass load and the image count afterwards.
struct MemoryEndCase
{
    const char *name;
    uint64_t ramBytes;
    int files;
    bool completes;
    uint32_t lastLength;
    int imageCount;
};

class MemoryEnd : public AdapterTest, public ::testing::WithParamInterface<MemoryEndCase>
{
};

TEST_P(MemoryEnd, BlockReachingTheEndIsCutAndFailsTheDownload)
{
    const MemoryEndCase &c = GetParam();
    WlpAdapter &a = makeOpen();
    WlpAdapterTestPeer::setRamSize(a, c.ramBytes);
    printedBy([&] { a.selectFiles(fileNames(c.files)); });
    bool ok = !c.completes;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_EQ(ok, c.completes);
    EXPECT_EQ(a.isDownloaded(), c.completes);
    EXPECT_EQ(a.imageCount(), c.imageCount);
    const auto loads = callsOf(6);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[1].start, kSlot2);
    EXPECT_EQ(loads[1].length, c.lastLength);
    EXPECT_EQ(contains(out, "\n  Warming : the image data to download is exceed the DDR RAM size "
                            ", the download size will be truncated \n"
                            "\n   Download for the    1 time, and the last time .\n"
                            "\n       Downloading:  \n"),
              !c.completes)
        << out;
    EXPECT_FALSE(WlpAdapterTestPeer::holdsDownloadBuffer(a));
}

// The prelude takes the first 98304 bytes, so the pass load starts at kSlot2 and is cut to
// whatever lies between there and the end of the module.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryEnd,
    ::testing::Values(
        // Prelude plus 100 frames end one byte before the end of memory.
        MemoryEndCase{"EndsBelow", 101ull * kSlot2 + 1, 100, true, 100 * kSlot2, 100},
        // Ending exactly at the end counts as reaching it.
        MemoryEndCase{"EndsExactlyAtTheEnd", 101ull * kSlot2, 100, false, 100 * kSlot2, 100},
        // Room for 50 frames and 5 bytes: 50 frames and the 5 bytes are loaded.
        MemoryEndCase{"EndsBeyond", 51ull * kSlot2 + 5, 100, false, 50 * kSlot2 + 5, 50}),
    [](const ::testing::TestParamInfo<MemoryEndCase> &info) { return info.param.name; });

TEST_F(AdapterTest, CutBlockReportsWhatStillFits)
{
    WlpAdapter &a = makeOpen();
    // 20 MB of memory: two full passes fit, the third is cut.
    WlpAdapterTestPeer::setRamSize(a, 20ull * 1048576);
    printedBy([&] { a.selectFiles(fileNames(250)); });
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_FALSE(ok);
    // 20971520 - 19759104 = 1212416 bytes: 1 whole megabyte, 12 frames.
    EXPECT_TRUE(contains(out, "\n       The remain RAM size 1.000000 MB , which is only "
                              "available for about   12 pictures, \n"
                              "\n       Download Start at 18.843750 MB  \n"
                              "\n       ``````````````  \n"
                              "\n       Load frames success.\n"
                              "\n       Have download    212 pictures\n "
                              "\n   _____________________________________\n"))
        << out;
    // The fourth load carries all 1212416 remaining bytes even though only 12 whole frames fit;
    // the run counts 200 + 12 = 212 images and still fails.
    const auto loads = callsOf(6);
    ASSERT_EQ(loads.size(), 4u) << "the download ends with the cut block";
    EXPECT_EQ(loads[3].start, 19759104u);
    EXPECT_EQ(loads[3].length, 1212416u);
    EXPECT_EQ(a.imageCount(), 212);
}

// One direct load at a given start and length on an 8 GB module, with the status expected and the
// length actually sent.
struct AddressCase
{
    const char *name;
    uint64_t start;
    uint64_t length;
    uint32_t status;
    uint32_t lengthSent;
};

class AddressLimit : public AdapterTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(AddressLimit, MemoryBeyondThirtyTwoBitAddressesIsNeverWrappedOnto)
{
    // Loads take 32-bit addresses: on an 8 GB module a block that would cross 4 GB is
    // cut there instead of wrapping round onto the prelude.
    const AddressCase &c = GetParam();
    WlpAdapter &a = makeOpen();
    WlpAdapterTestPeer::setRamSize(a, 8ull << 30);
    board().keepLoadedBytes = false;
    uint32_t status = 0;
    printedBy([&] {
        status = WlpAdapterTestPeer::loadWithScratchBuffer(a, c.start, c.length, 0, 1, kSlot2);
    });
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(callsOf(6).size(), 1u);
    // Only the low 32 bits of the start reach the board, so the start is compared after the cast.
    EXPECT_EQ(callsOf(6)[0].start, uint32_t(c.start));
    EXPECT_EQ(callsOf(6)[0].length, c.lengthSent);
}

// The first block ends at 0xFFFFFFFE and goes whole; the second would end exactly at 2^32, so it
// is sent one byte short with the truncated status.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressLimit,
    ::testing::Values(AddressCase{"BelowFourGb", 0xFFFFFFFFull - 1 - kSlot2, kSlot2, 0, kSlot2},
                      AddressCase{"CrossingFourGb", 0x100000000ull - kSlot2, kSlot2,
                                  wlp::StatusMemoryTruncated, kSlot2 - 1}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return info.param.name; });

// One load failure: the statuses the fake returns to successive load calls, the file count, the
// text expected and the images counted. Loading stops at the failing status, so the number of load
// calls equals the queue's length.
struct LoadFailure
{
    const char *name;
    std::deque<uint32_t> statuses;
    int files;
    std::string printed;
    int imageCount;
};

class LoadFails : public AdapterTest, public ::testing::WithParamInterface<LoadFailure>
{
};

TEST_P(LoadFails, DownloadEndsFailed)
{
    const LoadFailure &c = GetParam();
    WlpAdapter &a = makeOpen();
    board().loadStatusQueue = c.statuses;
    printedBy([&] { a.selectFiles(fileNames(c.files)); });
    bool ok = true;
    const std::string out = printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(a.isDownloaded());
    EXPECT_EQ(a.imageCount(), c.imageCount);
    EXPECT_TRUE(contains(out, c.printed)) << out;
    EXPECT_EQ(callsOf(6).size(), c.statuses.size());
    EXPECT_FALSE(WlpAdapterTestPeer::holdsDownloadBuffer(a));
}

// A failing prelude counts no images, and a failing first pass of 100 also counts none; a failure
// on the second pass keeps the 100 frames of the first.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFails,
    ::testing::Values(
        LoadFailure{"Prelude",
                    {0x80000009},
                    3,
                    "\n       Load frames fail.\n \n\n               ------- The black image "
                    "prelude fail ! \n  ",
                    0},
        LoadFailure{
            "FullPass", {0, 0x80000009}, 150, "\n       Load frames fail.\n Download fail ! ", 0},
        LoadFailure{"LastPass", {0, 0, 0x80000009}, 150, "\n       Load frames fail.\n", 100}),
    [](const ::testing::TestParamInfo<LoadFailure> &info) { return info.param.name; });

TEST_F(AdapterTest, FailedDownloadAfterAGoodOneRefusesTriggers)
{
    // The board's memory no longer holds the first download: its display must not be
    // stepped on as if it did.
    WlpAdapter &a = makeDownloaded(3);
    ASSERT_TRUE(a.isDownloaded());
    board().loadStatusQueue = {0, 0x80000009};
    printedBy([&] { a.selectFiles(fileNames(2)); });
    bool ok = true;
    printedBy([&] { ok = a.download(5000, 0, 1, 0, 0); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(a.isDownloaded());
    // Counts the single triggers sent so far, so the refusal can be checked as adding none.
    const std::size_t before = callsOf(3, wlp::CmdSingleTrigger).size();
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }),
              " \n\n\n Please download images firstly ! \n\n\n ");
    EXPECT_EQ(status, wlp::StatusRefused);
    EXPECT_EQ(callsOf(3, wlp::CmdSingleTrigger).size(), before);
}

// loadFrames called with no download in progress prints the failure and returns StatusRefused
// without making a load call.
TEST_F(AdapterTest, LoadingOutsideADownloadSendsNothing)
{
    WlpAdapter &a = makeOpen();
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.loadFrames(kSlot2, kSlot2, 0, 1, kSlot2); }),
              "\n \n       Load frames fail.\n");
    EXPECT_EQ(status, wlp::StatusRefused);
    EXPECT_TRUE(callsOf(6).empty());
}

// Which file a refused run names: the first of the list that is not on the
// board, whether it did not convert, did not fit or its block failed to load;
// none when the board failed before it came to the files.
struct MissingCase
{
    const char *name;
    int files;
    std::vector<int> unconvertible; // indexes from 0
    std::deque<uint32_t> loadStatus; // export 6, one per call (the prelude first)
    uint64_t ramMb;                  // 0: the fake board's own module
    // The index expected from firstFileNotOnBoard, or -1 when every file is on the board or no
    // file is to blame.
    int expected;
};

TEST_F(AdapterTest, FirstFileNotOnBoardNamesTheFileARunMisses)
{
    // With indexes {3, 2} unconvertible, 2 is named because it comes first in the list; 20 MB
    // holds 212 frames, so 212 is the first missing; with statuses {0, 0, fail} the second pass,
    // files 100 to 149, fails and 100 is named.
    const MissingCase cases[] = {
        {"all on the board", 3, {}, {}, 0, -1},
        {"one in the middle does not convert", 3, {1}, {}, 0, 1},
        {"two do not convert, the first is named", 4, {3, 2}, {}, 0, 2},
        {"none converts", 2, {0, 1}, {}, 0, 0},
        {"the memory cuts the third pass", 250, {}, {}, 20, 212},
        {"the second pass fails to load", 150, {}, {0, 0, 0x80000009}, 0, 100},
        {"the prelude fails: no file is to blame", 3, {}, {0x80000009}, 0, -1},
    };
    for (const MissingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fake board so that statuses and unconvertible names do not
        // carry over.
        fakeboard::reset();
        WlpAdapter &a = makeOpen();
        if (c.ramMb > 0) {
            WlpAdapterTestPeer::setRamSize(a, c.ramMb * 1048576);
        }
        const std::vector<std::string> files = fileNames(c.files);
        for (int i : c.unconvertible) {
            board().unconvertible.insert(files[std::size_t(i)]);
        }
        board().loadStatusQueue = c.loadStatus;
        printedBy([&] { a.selectFiles(files); });
        EXPECT_EQ(a.firstFileNotOnBoard(), -1) << "nothing downloaded yet";
        printedBy([&] { a.download(5000, 0, 1, 0, 0); });
        EXPECT_EQ(a.firstFileNotOnBoard(), c.expected);
        // A new choice of files forgets what the last download missed.
        printedBy([&] { a.selectFiles(files); });
        EXPECT_EQ(a.firstFileNotOnBoard(), -1);
    }
}

} // namespace
