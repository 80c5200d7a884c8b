// Display control: trigger pulse setting, display window and start, single triggers
// and trigger pairs with their segment markers, stop, PWM read-out, and the adapter's
// mutex around a trigger pair.

#include "tests/dmd/adapter_test_support.h"

#include "dmd/wlp_codes.h"
#include "platform/background_writer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

using adaptertest::AdapterTest;
using adaptertest::fileNames;
using adaptertest::printedBy;
using fakeboard::board;
using fakeboard::callsOf;

namespace {

// Counts the single-trigger commands the fake board has logged since its last reset. Tests read it
// before and after a call to see how many triggers that call sent: none, one, or a pair of two.
std::size_t triggersSent()
{
    return callsOf(3, wlp::CmdSingleTrigger).size();
}

// One row of the trigger-extension table: the microsecond delay and width passed to
// setTriggerExtension, the board's status for the setting, and what must follow. That is whether
// it is accepted, the tick values the board receives and the exact printed text.
struct ExtensionCase
{
    const char *name;
    uint32_t activeInEffect; // reply of the read-back after the resets
    int32_t delayUs;
    uint32_t widthUs;
    uint32_t boardStatus;
    // Accepted is false both when the adapter refuses and when the board refuses; only the printed
    // text tells the two apart.
    bool accepted;
    // These are the expected ticks sent to the board. In the table a width of 20 us becomes 960
    // ticks, and delays of 0, 100, -8 and -7 us become 336, 5136, -48 and 12 ticks.
    int32_t delayTicks;
    uint32_t widthTicks;
    std::string printed;
};

class TriggerExtension : public AdapterTest, public ::testing::WithParamInterface<ExtensionCase>
{
};

// The reply of the read-back after the resets sets the active time the pulse is measured against.
// The delay plus width must end strictly inside it, so with a width of 20 an active time of 20 is
// refused and 21 is accepted.
TEST_P(TriggerExtension, PulseMustEndWithinTheActiveTime)
{
    const ExtensionCase &c = GetParam();
    board().commandReply[wlp::CmdReadAfterReset] = c.activeInEffect;
    WlpAdapter &a = makeOpen();
    // Confirms the read-back reply reached the adapter before the check below depends on it.
    ASSERT_EQ(a.activeTimeInEffectUs(), c.activeInEffect);
    board().triggerExtensionStatus = c.boardStatus;
    // Starting ok at the opposite of the expected result makes the later check also prove that the
    // call assigned it.
    bool ok = !c.accepted;
    EXPECT_EQ(printedBy([&] { ok = a.setTriggerExtension(c.delayUs, 1, c.widthUs, 10); }),
              c.printed);
    EXPECT_EQ(ok, c.accepted);
    const auto sent = callsOf(30);
    // The improper-setting text means the adapter refused before calling the board, so no call may
    // be logged. A refusal by the board still logs its one call, which is checked below.
    if (c.printed == "\n\t Improper trigger setting !\t \n") {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].delayTicks, c.delayTicks);
    EXPECT_EQ(sent[0].widthTicks, c.widthTicks);
    // Flag 1 and frame count 10 are the second and fourth arguments given above, passed on
    // unchanged, together with the handle the fake board gave at open.
    EXPECT_EQ(sent[0].flag, 1);
    EXPECT_EQ(sent[0].frameCount, 10);
    EXPECT_EQ(sent[0].handle, board().handleValue);
}

// The text printed for every accepted setting, shared by those rows.
const std::string kExtensionOk = "\n\t Set Trigger Extension\t ----- success.\n";

// In NegativeDelay, -8 + 20 wraps to 12, below 5000, so it is accepted. In NegativeDelayAlone, -8
// + 0 wraps to 2^32 - 8, far above any active time, so it is refused. BoardRefuses expects the
// same ticks as Facade, because the ticks are sent before the board's status makes the result a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerExtension,
    ::testing::Values(
        ExtensionCase{"Facade", 5000, 0, 20, 0, true, 336, 960, kExtensionOk},
        ExtensionCase{"ActiveTimeTwenty", 20, 0, 20, 0, false, 0, 0,
                      "\n\t Improper trigger setting !\t \n"},
        ExtensionCase{"ActiveTimeBelowTwenty", 10, 0, 20, 0, false, 0, 0,
                      "\n\t Improper trigger setting !\t \n"},
        ExtensionCase{"ActiveTimeJustLonger", 21, 0, 20, 0, true, 336, 960, kExtensionOk},
        // The sum is taken as an unsigned 32-bit value: a small negative
        // delay wraps back below the active time, one alone stays huge.
        ExtensionCase{"NegativeDelay", 5000, -8, 20, 0, true, -48, 960, kExtensionOk},
        ExtensionCase{"NegativeDelayAlone", 5000, -8, 0, 0, false, 0, 0,
                      "\n\t Improper trigger setting !\t \n"},
        ExtensionCase{"DelayMinusSeven", 5000, -7, 20, 0, true, 12, 960, kExtensionOk},
        ExtensionCase{"Delay100", 5000, 100, 20, 0, true, 5136, 960, kExtensionOk},
        ExtensionCase{"BoardRefuses", 5000, 0, 20, 0x80000001, false, 336, 960,
                      "\n\t Set Trigger Extension\t ----- fail.\n"}),
    [](const ::testing::TestParamInfo<ExtensionCase> &info) { return info.param.name; });

// Ten frames and the black prelude fill eleven slots of 98304 bytes: 11 * 98304 = 1081344 bytes,
// and 1081344 / 1048576 = 1.03125 MB, starting at 0 MB. Each of the three commands goes out once.
TEST_F(AdapterTest, DisplayWindowCoversThePreludeAndEveryFrame)
{
    WlpAdapter &a = makeDownloaded(10);
    const std::string out = printedBy([&] { a.startDisplay(); });
    EXPECT_EQ(out, "\n   Set DMD display start Addr at: "
                   "\n\t                          0 MB \n"
                   "\n   Set DMD display length: "
                   "\n\n               -------  include the black image prelude ! "
                   "\n\t                       1081344 B = 1.031250 MB \n"
                   "\n   Start dmd \n\n"
                   "               ------- Start dmd success.\n\n\n"
                   " Please 'trigger' to roll the picturs....\n\n\n\n\n");
    const auto start = callsOf(3, wlp::CmdDisplayStartMb);
    const auto length = callsOf(3, wlp::CmdDisplayLength);
    const auto run = callsOf(3, wlp::CmdStartDisplay);
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(length.size(), 1u);
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(start[0].param, 0u);
    EXPECT_EQ(length[0].param, 11u * 98304u);
    EXPECT_EQ(run[0].param, 11u * 98304u) << "the start takes the word as the length left it";
}

// On a type 1 board with this module setting, each slot is 276480 bytes. Three frames plus the
// prelude therefore give a length of 4 * 276480 = 1105920 bytes.
TEST_F(AdapterTest, DisplayWindowOfATypeOneBoardCountsStoredRows)
{
    board().dmdType = 1;
    fakeboard::setModuleType1(0x03, 0x01, 0x03);
    WlpAdapter &a = makeDownloaded(3);
    printedBy([&] { a.startDisplay(); });
    ASSERT_EQ(callsOf(3, wlp::CmdDisplayLength).size(), 1u);
    EXPECT_EQ(callsOf(3, wlp::CmdDisplayLength)[0].param, 4u * 276480u);
}

// The board's answers replace the values sent. The reply 7 to the start address is what gets
// printed as the start in MB, and the reply 1234 to the length becomes the parameter of the start
// command.
TEST_F(AdapterTest, StartDisplayReportsAnswersTheBoardChanged)
{
    WlpAdapter &a = makeDownloaded(1);
    board().commandReply[wlp::CmdDisplayStartMb] = 7;
    board().commandReply[wlp::CmdDisplayLength] = 1234;
    const std::string out = printedBy([&] { a.startDisplay(); });
    EXPECT_NE(out.find("\n\t                          7 MB \n"), std::string::npos) << out;
    ASSERT_EQ(callsOf(3, wlp::CmdStartDisplay).size(), 1u);
    EXPECT_EQ(callsOf(3, wlp::CmdStartDisplay)[0].param, 1234u);
}

// One failing command of startDisplay, with a fragment of the text that must appear for it.
struct StartFailure
{
    const char *name;
    uint32_t command;
    std::string printed;
};

class StartDisplayFailure : public AdapterTest, public ::testing::WithParamInterface<StartFailure>
{
};

// The failing command prints its own fail text, yet all three commands are still sent once each. A
// failed start address or length does not end the sequence.
TEST_P(StartDisplayFailure, EveryStepStillRuns)
{
    const StartFailure &c = GetParam();
    WlpAdapter &a = makeDownloaded(1);
    board().commandStatus[c.command] = 0x80000001;
    const std::string out = printedBy([&] { a.startDisplay(); });
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    EXPECT_EQ(callsOf(3, wlp::CmdDisplayStartMb).size(), 1u);
    EXPECT_EQ(callsOf(3, wlp::CmdDisplayLength).size(), 1u);
    EXPECT_EQ(callsOf(3, wlp::CmdStartDisplay).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartDisplayFailure,
    ::testing::Values(
        StartFailure{"StartAddress", wlp::CmdDisplayStartMb,
                     "\n   Set DMD display start Addr at: \n                          Set FAIL! "
                     "\n   Set DMD display length: "},
        StartFailure{"Length", wlp::CmdDisplayLength,
                     "include the black image prelude ! \n                          Set FAIL! "
                     "\n   Start dmd \n\n"},
        StartFailure{"Start", wlp::CmdStartDisplay,
                     "\n   Start dmd \n\n               ------- Start dmd fail.\n\n\n"}),
    [](const ::testing::TestParamInfo<StartFailure> &info) { return info.param.name; });

// Right after a download, the first trigger sends a pair of single-trigger commands, both with
// parameter 1. Every later call sends one.
TEST_F(AdapterTest, FirstTriggerAfterADownloadIsAPairThenSingles)
{
    WlpAdapter &a = makeDownloaded(2);
    uint32_t status = 1;
    const std::string first = printedBy([&] { status = a.triggerSingle(); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(first, "  TriSingle 1 ;  Slept for 6 ms .  TriSingle 2 ; \n");
    const auto pair = callsOf(3, wlp::CmdSingleTrigger);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].param, 1u);
    EXPECT_EQ(pair[1].param, 1u);
    // The second trigger waits out (5000 + 0) / 1000 + 1 ms.
    EXPECT_GE(pair[1].at - pair[0].at, std::chrono::milliseconds(6));
    ASSERT_EQ(a.segments().size(), 1u);
    // segments() reports the download's input mode 0 as 8.
    EXPECT_EQ(a.segments()[0].inputTrigger, 8u);

    const std::string second = printedBy([&] { status = a.triggerSingle(); });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(second, "  TriSingle ; \n");
    EXPECT_EQ(triggersSent(), 3u);
    EXPECT_EQ(callsOf(3, wlp::CmdSingleTrigger)[2].param, 1u);
}

// A blank of 200 us lengthens the pause: (30000 + 200) / 1000 + 1 = 30 + 1 = 31 ms. The integer
// division drops the 200 us remainder.
TEST_F(AdapterTest, PairWaitsForTheSegmentsFrameTime)
{
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(1)); });
    printedBy([&] { ASSERT_TRUE(a.download(30000, 200, 1, 0, 0)); });
    const std::string out = printedBy([&] { a.triggerSingle(); });
    EXPECT_EQ(out, "  TriSingle 1 ;  Slept for 31 ms .  TriSingle 2 ; \n");
    const auto pair = callsOf(3, wlp::CmdSingleTrigger);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_GE(pair[1].at - pair[0].at, std::chrono::milliseconds(31));
}

// statuses are the board's answers to the pair's two triggers, in order. returned is what
// triggerSingle must give back.
struct PairFailure
{
    const char *name;
    std::deque<uint32_t> statuses;
    uint32_t returned;
    std::string printed;
};

class TriggerPairFailure : public AdapterTest, public ::testing::WithParamInterface<PairFailure>
{
};

// The second trigger is sent whatever the first gave; the pair returns the
// first failure, since a failed first trigger leaves the board a slot behind.
TEST_P(TriggerPairFailure, SecondTriggerIsSentAndTheFirstFailureReturned)
{
    const PairFailure &c = GetParam();
    WlpAdapter &a = makeDownloaded(1);
    // The fake board answers the next single-trigger commands from this queue, front first.
    board().statusQueue[wlp::CmdSingleTrigger] = c.statuses;
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }), c.printed);
    EXPECT_EQ(status, c.returned);
    EXPECT_EQ(triggersSent(), 2u);
    // Even a failed pair leaves the segment marked 8.
    EXPECT_EQ(a.segments()[0].inputTrigger, 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerPairFailure,
    ::testing::Values(PairFailure{"First",
                                  {0x80000001, 0},
                                  0x80000001,
                                  " \nTriger Single 1 fail.\n  Slept for 6 ms .  TriSingle 2 ; \n"},
                      PairFailure{"Second",
                                  {0, 0x80000002},
                                  0x80000002,
                                  "  TriSingle 1 ;  Slept for 6 ms . \nTriger Single 2 fail.\n "},
                      PairFailure{"Both",
                                  {0x80000001, 0x80000002},
                                  0x80000001,
                                  " \nTriger Single 1 fail.\n  Slept for 6 ms . \nTriger Single 2 "
                                  "fail.\n "}),
    [](const ::testing::TestParamInfo<PairFailure> &info) { return info.param.name; });

// The first call runs the pair with good statuses. Only then is the failure set, so the second
// call is a single trigger. Its fail text carries no number, and the board's status is returned as
// given.
TEST_F(AdapterTest, FailedSingleTriggerReturnsTheBoardsStatus)
{
    WlpAdapter &a = makeDownloaded(1);
    printedBy([&] { a.triggerSingle(); });
    board().commandStatus[wlp::CmdSingleTrigger] = 0x80000003;
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }), " \nTriger Single fail.\n ");
    EXPECT_EQ(status, 0x80000003u);
}

// open chooses between a board that is opened and downloaded and one never opened. printed is the
// refusal text expected.
struct RefusedTrigger
{
    const char *name;
    bool open;
    std::string printed;
};

class TriggerRefused : public AdapterTest, public ::testing::WithParamInterface<RefusedTrigger>
{
};

// Either way triggerSingle returns StatusRefused and sends nothing. After a stop the download is
// gone, so it asks for a download; on a closed board it asks for the device to be opened.
TEST_P(TriggerRefused, NothingIsSent)
{
    const RefusedTrigger &c = GetParam();
    WlpAdapter &a = c.open ? makeDownloaded(2) : make();
    // Start, trigger and stop a display, so that the refused trigger follows a full run rather
    // than a fresh download.
    if (c.open) {
        printedBy([&] {
            a.startDisplay();
            a.triggerSingle();
            a.stopDisplay();
        });
    }
    // Count first, because the run above has already sent triggers.
    const std::size_t before = triggersSent();
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }), c.printed);
    EXPECT_EQ(status, wlp::StatusRefused);
    EXPECT_EQ(triggersSent(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerRefused,
    ::testing::Values(
        RefusedTrigger{"AfterStop", true, " \n\n\n Please download images firstly ! \n\n\n "},
        RefusedTrigger{"BoardNotOpen", false, "\n\n\n Please open the device first . \n"}),
    [](const ::testing::TestParamInfo<RefusedTrigger> &info) { return info.param.name; });

// An open board with no download refuses in the same way as one after a stop.
TEST_F(AdapterTest, TriggerBeforeAnyDownloadIsRefused)
{
    WlpAdapter &a = makeOpen();
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }),
              " \n\n\n Please download images firstly ! \n\n\n ");
    EXPECT_EQ(status, wlp::StatusRefused);
    EXPECT_EQ(triggersSent(), 0u);
}

// A stop whose command fails still drops every segment but keeps the download flag, unlike a stop
// that goes through.
TEST_F(AdapterTest, StopThatFailsKeepsTheDownloadButEmptiesTheSegments)
{
    WlpAdapter &a = makeDownloaded(2);
    board().commandStatus[wlp::CmdStopDisplay] = 0x80000001;
    EXPECT_EQ(printedBy([&] { a.stopDisplay(); }), "\n\n Stop DMD fail.\n\n\n");
    EXPECT_TRUE(a.isDownloaded());
    EXPECT_EQ(a.segmentCount(), 0u);
    // With no segment, a trigger sends nothing and reports success.
    uint32_t status = 1;
    EXPECT_EQ(printedBy([&] { status = a.triggerSingle(); }), "");
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(triggersSent(), 0u);
}

// A successful stop sends its command with parameter 0 and clears both the download flag and the
// segments.
TEST_F(AdapterTest, StopEndsTheDisplay)
{
    WlpAdapter &a = makeDownloaded(2);
    EXPECT_EQ(printedBy([&] { a.stopDisplay(); }), "\n\n Stop DMD success.\n\n\n");
    ASSERT_EQ(callsOf(3, wlp::CmdStopDisplay).size(), 1u);
    EXPECT_EQ(callsOf(3, wlp::CmdStopDisplay)[0].param, 0u);
    EXPECT_FALSE(a.isDownloaded());
    EXPECT_EQ(a.segmentCount(), 0u);

    WlpAdapter &closed = make();
    // The closed board must send nothing at all, so the total call count is compared, not only the
    // stop commands.
    const std::size_t before = fakeboard::callCount();
    EXPECT_EQ(printedBy([&] { closed.stopDisplay(); }), "\n\n\n Please open the device first . \n");
    EXPECT_EQ(fakeboard::callCount(), before);
}

// Two downloads with no stop between them. triggersOfFirstAfterSecond is how many commands the
// first trigger after the second download sends.
struct SecondDownload
{
    const char *name;
    bool triggerBetween;
    uint32_t firstInput; // input trigger mode of the first download
    uint32_t secondInput;
    int triggersOfFirstAfterSecond; // 1 single, 2 pair
};

class DownloadWithoutStop : public AdapterTest, public ::testing::WithParamInterface<SecondDownload>
{
};

// The cases pin which earlier state leads to a pair. A first segment that was already triggered
// gives one trigger, an untriggered one gives a pair, and a second segment of mode 2 gets one.
TEST_P(DownloadWithoutStop, EarlierSegmentDecidesSingleOrPair)
{
    const SecondDownload &c = GetParam();
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(2)); });
    printedBy([&] { ASSERT_TRUE(a.download(5000, 0, 1, c.firstInput, 0)); });
    if (c.triggerBetween) {
        printedBy([&] { a.triggerSingle(); });
    }
    printedBy([&] { ASSERT_TRUE(a.download(5000, 0, 1, c.secondInput, 0)); });
    ASSERT_EQ(a.segmentCount(), 2u);

    const std::size_t before = triggersSent();
    const std::string out = printedBy([&] { a.triggerSingle(); });
    EXPECT_EQ(triggersSent() - before, std::size_t(c.triggersOfFirstAfterSecond)) << out;
    // The last segment reports mode 0 as 8 and any other mode as given.
    EXPECT_EQ(a.segments().back().inputTrigger, c.secondInput == 0 ? 8u : c.secondInput);
    if (c.triggersOfFirstAfterSecond == 2) {
        // The pair of a later segment logs its second trigger with a blank before the
        // line feed; on the console both read the same.
        EXPECT_EQ(out, "  TriSingle 1 ;  Slept for 6 ms .  TriSingle 2 ; \n");
    } else {
        EXPECT_EQ(out, "  TriSingle ; \n");
    }
    // From then on, one trigger per call.
    const std::size_t after = triggersSent();
    printedBy([&] { a.triggerSingle(); });
    EXPECT_EQ(triggersSent() - after, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadWithoutStop,
    ::testing::Values(
        // The first display was started by a pair: the board keeps stepping.
        SecondDownload{"TriggeredBetween", true, 0, 0, 1},
        // Never started: the second display needs its pair.
        SecondDownload{"NoTriggerBetween", false, 0, 0, 2},
        // An earlier segment of another input mode does not count as started.
        SecondDownload{"EarlierOtherMode", false, 2, 0, 2},
        // A segment that is not "single frame" is stepped one trigger at a time.
        SecondDownload{"LastOtherMode", false, 0, 2, 1}),
    [](const ::testing::TestParamInfo<SecondDownload> &info) { return info.param.name; });

// With a single segment of input mode 2, even the first trigger after the download is one command,
// not a pair.
TEST_F(AdapterTest, SingleSegmentOfAnotherModeGetsSingleTriggers)
{
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(2)); });
    printedBy([&] { ASSERT_TRUE(a.download(5000, 0, 1, 2, 0)); });
    EXPECT_EQ(printedBy([&] { a.triggerSingle(); }), "  TriSingle ; \n");
    EXPECT_EQ(triggersSent(), 1u);
    EXPECT_EQ(a.segments()[0].inputTrigger, 2u);
}

// open chooses an opened or a closed board. status is the board's answer to the duty-cycle read,
// and returned is what readPwmDutyCycle gives back.
struct PwmCase
{
    const char *name;
    bool open;
    uint32_t status;
    uint32_t returned;
    std::string printed;
};

class PwmDutyCycle : public AdapterTest, public ::testing::WithParamInterface<PwmCase>
{
};

TEST_P(PwmDutyCycle, ReadOut)
{
    const PwmCase &c = GetParam();
    // The fake board replies 512 to the read; the value reaches the caller only through the
    // reference argument.
    board().commandReply[wlp::CmdPwmDutyCycle] = 512;
    board().commandStatus[wlp::CmdPwmDutyCycle] = c.status;
    WlpAdapter &a = c.open ? makeOpen() : make();
    uint32_t value = 0;
    uint32_t status = 0;
    EXPECT_EQ(printedBy([&] { status = a.readPwmDutyCycle(value); }), c.printed);
    EXPECT_EQ(status, c.returned);
    // A closed board is refused before anything is sent, so no read command is logged.
    EXPECT_EQ(callsOf(3, wlp::CmdPwmDutyCycle).size(), c.open ? 1u : 0u);
    if (c.open && c.status == 0) {
        EXPECT_EQ(value, 512u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PwmDutyCycle,
    ::testing::Values(PwmCase{"Read", true, 0, 0, "  Get PWM Duty Cycle  512.\n"},
                      PwmCase{"BoardFails", true, 0x80000001, 0x80000001, "  Get fail.\n"},
                      PwmCase{"NotOpen", false, 0, wlp::StatusRefused,
                              "\n\n\n Please open the device first . \n"}),
    [](const ::testing::TestParamInfo<PwmCase> &info) { return info.param.name; });

TEST_F(AdapterTest, TriggerFromAnotherThreadWaitsForAPairToFinish)
{
    // The facade's timer thread and the GUI thread both trigger: a trigger arriving
    // during a pair's pause must not slip between the pair's two triggers.
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(2)); });
    // An active time of 40000 gives a pause of 40000 / 1000 + 1 = 41 ms. That is long enough for
    // this thread's trigger to arrive inside it.
    printedBy([&] { ASSERT_TRUE(a.download(40000, 0, 1, 0, 0)); }); // 41 ms pause

    ::testing::internal::CaptureStdout();
    std::thread pairThread([&] { a.triggerSingle(); });
    // Wait until the pair's first trigger is on the board, then trigger from here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Spin until the pair's first trigger is logged. The deadline bounds the wait if that thread
    // never gets that far.
    while (triggersSent() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // This trigger arrives during the 41 ms pause. With three commands expected in total, it must
    // be a single one.
    a.triggerSingle();
    pairThread.join();
    ::testing::internal::GetCapturedStdout();

    const auto triggers = callsOf(3, wlp::CmdSingleTrigger);
    ASSERT_EQ(triggers.size(), 3u);
    // The first two commands both come from the pair's thread, so the trigger from this thread
    // could not get between them; it is sent third.
    EXPECT_EQ(triggers[0].thread, triggers[1].thread) << "the pair stays together";
    EXPECT_EQ(triggers[2].thread, std::this_thread::get_id());
    // The full 41 ms still separates the pair's two commands.
    EXPECT_GE(triggers[1].at - triggers[0].at, std::chrono::milliseconds(41));
}

// After one download of four frames on a type 2 board at gray 1, the slot and bit-frame sizes are
// both 98304 bytes. The current segment holds the active and blank times passed to download.
TEST_F(AdapterTest, AccessorsShowTheLastDownload)
{
    WlpAdapter &a = makeOpen();
    printedBy([&] { a.selectFiles(fileNames(4)); });
    printedBy([&] { ASSERT_TRUE(a.download(6000, 100, 1, 0, 0)); });
    EXPECT_EQ(a.imageCount(), 4);
    EXPECT_TRUE(a.isDownloaded());
    EXPECT_EQ(a.slotSize(), 98304u);
    EXPECT_EQ(a.bitFrameSize(), 98304u);
    const WlpAdapter::Segment s = a.currentSegment();
    EXPECT_EQ(s.inputTrigger, 0u);
    EXPECT_EQ(s.activeUs, 6000u);
    EXPECT_EQ(s.blankUs, 100u);
    EXPECT_EQ(a.segmentCount(), 1u);
}


// A step of the open board that fails or is refused runs the caller's failure
// action once, as soon as the board has answered and before any text about the
// failure is posted; a step that goes through, or a board that is not open,
// runs nothing.
std::atomic<int> failureRuns{0};
// This holds the writer's count of posted texts at the moment the failure action ran. The test
// compares it with counts taken before and after the call, which places the action among the
// texts.
std::atomic<std::uint64_t> postedAtFailure{0};

// The failure action handed to triggerSingle: it counts its runs and records the posted-text count
// at that instant.
void noteFailure() noexcept
{
    ++failureRuns;
    postedAtFailure = platform::BackgroundWriter::instance().postedTexts();
}

// The cases run in one test body, one after another, with the fake board reset before each.
TEST_F(AdapterTest, AFailedStepRunsTheFailureActionOnceBeforeItsTexts)
{
    enum class Setup
    {
        Single, // a display running: the next trigger is a single one
        Pair,   // right after a download: the next trigger is a pair
        Stopped,
        NotOpen,
    };
    struct Case
    {
        const char *name;
        Setup setup;
        std::deque<uint32_t> statuses; // of the triggers sent
        int runs;
        bool textsBefore; // this call posted texts before the action (a first trigger went through)
    };
    // Only the "pair's second fails" row expects texts posted before the action, because its first
    // trigger went through and logged before the second failed. A closed board runs no action,
    // while a refusal after a stop runs it once.
    const Case cases[] = {
        {"single fails", Setup::Single, {0x80000003}, 1, false},
        {"single goes through", Setup::Single, {0}, 0, false},
        {"pair's first fails", Setup::Pair, {0x80000001, 0}, 1, false},
        {"pair's second fails", Setup::Pair, {0, 0x80000002}, 1, true},
        {"both of the pair fail", Setup::Pair, {0x80000001, 0x80000002}, 1, false},
        {"refused after a stop", Setup::Stopped, {}, 1, false},
        {"board not open", Setup::NotOpen, {}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting between cases keeps the queued statuses and logged calls of one case from
        // reaching the next.
        fakeboard::reset();
        WlpAdapter &a = c.setup == Setup::NotOpen ? make() : makeDownloaded(1);
        printedBy([&] {
            if (c.setup == Setup::Single) {
                a.triggerSingle(); // the pair that starts the display
            } else if (c.setup == Setup::Stopped) {
                a.startDisplay();
                a.stopDisplay();
            }
        });
        // Queue the statuses for the call under test, after the setup triggers have used theirs.
        board().statusQueue[wlp::CmdSingleTrigger] = c.statuses;
        failureRuns = 0;
        postedAtFailure = 0;
        std::uint64_t before = 0, after = 0;
        // The posted-text counts taken just before and just after the call bracket everything it
        // posted.
        printedBy([&] {
            before = platform::BackgroundWriter::instance().postedTexts();
            a.triggerSingle(&noteFailure);
            after = platform::BackgroundWriter::instance().postedTexts();
        });
        EXPECT_EQ(failureRuns.load(), c.runs);
        if (c.runs > 0) {
            // Text posted before the action must be present exactly in the row where this call's
            // first trigger went through.
            EXPECT_EQ(postedAtFailure.load() > before, c.textsBefore);
            EXPECT_GT(after, postedAtFailure.load()) << "the failure's texts came after";
        }
        // The action belongs to that call alone.
        board().statusQueue[wlp::CmdSingleTrigger] = {0x80000004};
        printedBy([&] { a.triggerSingle(); });
        EXPECT_EQ(failureRuns.load(), c.runs);
    }
}

} // namespace
