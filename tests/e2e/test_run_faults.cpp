// End to end on the virtual station, with faults put into the instruments: a
// run stops at once and says why. Checked from the journals: no mask goes up
// after the fault, the shutter close reaches the lamp, exactly one box comes,
// and the controls come back.
#include "tests/e2e/station.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using e2e::nowUs;
using e2e::Station;

// When the board stopped its display (command 9) at or after `fromUs`, or -1.
qint64 displayStoppedAt(const Station &station, qint64 fromUs)
{
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        if (e.us >= fromUs && e.event == QLatin1String("CMD") &&
            e.fields.value(QStringLiteral("code")) == QLatin1String("9")) {
            return e.us;
        }
    }
    return -1;
}

// What the lamp and the board did, for a failure's report.
void dumpJournals(const Station &station)
{
    for (const e2e::UvEvent &e : station.uvEvents()) {
        std::fprintf(stderr, "uv %lld %s %s\n", e.us, qPrintable(e.kind), qPrintable(e.text));
    }
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        std::fprintf(stderr, "board %lld %s\n", e.us, qPrintable(e.event));
    }
}

enum class Action
{
    List,
    ListOnOneSpot,
    Single
};

// Two masks for a list (one for a single run) of `exposureMs` each, on the grid.
void startRun(Station &station, Action action, const char *rows, const char *columns,
              int exposureMs, const char *waitS)
{
    const QStringList masks = station.makeMasks(2);
    station.setGrid(QLatin1String(rows), QLatin1String(columns), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QLatin1String(waitS));
    // The lamp has come under control and had its start-up close.
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    if (action == Action::Single) {
        station.chooseSingleMask(masks.first());
        station.widget<QLineEdit>("shutterTimeEdit")->setText(QString::number(exposureMs / 1000.0));
        station.click("keslActionButton");
    } else {
        station.addMasks(masks, QString::number(exposureMs));
        station.widget<QWidget>("oneSpotBox")
            ->setProperty("checked", action == Action::ListOnOneSpot);
        station.click("listActionButton");
    }
}

// Where the fault happened, from the journals.
enum class Mark
{
    BoardFailure, // the board's FAIL line
    StageFailure, // the first move that returned something else than 0
    LampHangUp,   // the lamp's HANGUP line
    LampSilence,  // about 2 s after the first question the lamp left unanswered
};

qint64 faultAt(const Station &station, Mark mark)
{
    switch (mark) {
    case Mark::BoardFailure:
        for (const e2e::BoardEvent &e : station.boardEvents()) {
            if (e.event == QLatin1String("FAIL")) {
                return e.us;
            }
        }
        return -1;
    case Mark::StageFailure: {
        QFile file(station.path() + QStringLiteral("/stage.journal"));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.contains(" LSX_MoveRel ") && !line.contains(" ret=0 ")) {
                return line.split(' ').value(0).toLongLong();
            }
        }
        return -1;
    }
    case Mark::LampHangUp:
        return station.uvEventAt(QStringLiteral("HANGUP"), QString());
    case Mark::LampSilence: {
        const qint64 opened = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S1"));
        const qint64 asked =
            station.uvEventAt(QStringLiteral("RX"), QStringLiteral("INTQ"), opened);
        // The program counts from its own sending, a little before the lamp
        // journals the question.
        return asked < 0 ? -1 : asked + 1900000;
    }
    }
    return -1;
}

struct FaultCase
{
    const char *name;
    Action action;
    const char *rows;
    const char *columns;
    int exposureMs;
    const char *waitS;
    QByteArray boardFailures;
    const char *failMovesAfter; // TANGO_SIM_FAIL_MOVES_AFTER, or null
    QStringList lampOptions;
    Mark mark;
    QStringList boxSays;
    bool lampHearsTheClose;
};

class FaultStop : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(FaultStop, StopsAtOnceClosesTheShutterAndSaysWhyInOneBox)
{
    const FaultCase &c = GetParam();
    if (c.failMovesAfter != nullptr) {
        qputenv("TANGO_SIM_FAIL_MOVES_AFTER", c.failMovesAfter);
    }
    Station station({true, true, true, c.lampOptions, c.boardFailures});
    startRun(station, c.action, c.rows, c.columns, c.exposureMs, c.waitS);

    ASSERT_TRUE(
        testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 10000));
    ASSERT_TRUE(station.waitIdle()) << "the controls come back";
    testsupport::waitFor([] { return false; }, 300);
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1) << "one box says everything";
    const testsupport::MessageBoxCatcher::Box box = station.messageBoxes().boxes.first();
    EXPECT_EQ(box.title, QStringLiteral("VELDRA"));
    for (const QString &words : c.boxSays) {
        EXPECT_TRUE(box.text.contains(words)) << qPrintable(words) << "\n" << qPrintable(box.text);
    }
    EXPECT_EQ(station.window().lastRunOutcome().kind, RunOutcome::FaultStopped);
    EXPECT_EQ(station.window().lastRunOutcome().message, box.text);

    const qint64 fault = faultAt(station, c.mark);
    ASSERT_GT(fault, 0) << "the fault is in the journals";
    EXPECT_EQ(masksShown(station, fault), 0) << "no mask after the fault";
    if (::testing::Test::HasFailure()) {
        dumpJournals(station);
    }
    EXPECT_GT(displayStoppedAt(station, fault), 0) << "the display stopped";
    if (c.lampHearsTheClose) {
        EXPECT_GE(uvCount(station, "RX", "S0", fault), 1) << "the shutter close reached the lamp";
    }
    const QVector<e2e::StageCall> calls = station.stageCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().call, QStringLiteral("LSX_MoveAbs")) << "sent back to the origin";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultStop,
    ::testing::Values(
        // A single trigger that should put the mask of the second spot up.
        FaultCase{"MaskTrigger",
                  Action::Single,
                  "1",
                  "3",
                  40,
                  "0.02",
                  "command:19:4",
                  nullptr,
                  {},
                  Mark::BoardFailure,
                  {"did not show the mask \"mask0.bmp\" at row 1, column 2", "status 0x8000000A",
                   "The run was stopped", "Check the DMD board's power and cable"},
                  true},
        // The first trigger of the pair: the board would stay a slot behind.
        FaultCase{"PairFirstTrigger",
                  Action::Single,
                  "1",
                  "3",
                  40,
                  "0.02",
                  "command:19:1",
                  nullptr,
                  {},
                  Mark::BoardFailure,
                  {"did not show the mask \"mask0.bmp\" at row 1, column 1", "0x8000000A"},
                  true},
        FaultCase{"PairSecondTrigger",
                  Action::List,
                  "1",
                  "2",
                  40,
                  "0.02",
                  "command:19:2=0x80000033",
                  nullptr,
                  {},
                  Mark::BoardFailure,
                  {"did not show the mask \"mask0.bmp\" at row 1, column 1", "0x80000033"},
                  true},
        // The next list row at the same spot, shown straight from the clear.
        FaultCase{"ListRowOnOneSpot",
                  Action::ListOnOneSpot,
                  "1",
                  "2",
                  40,
                  "0.02",
                  "command:19:4",
                  nullptr,
                  {},
                  Mark::BoardFailure,
                  {"did not show the mask \"mask1.bmp\" at row 1, column 1"},
                  true},
        // The black frame: the mask stays up; the close leaves from the timer's
        // thread, and the fault stop sends it again.
        FaultCase{"BlackFrame",
                  Action::Single,
                  "1",
                  "3",
                  40,
                  "0.02",
                  "command:19:>2",
                  nullptr,
                  {},
                  Mark::BoardFailure,
                  {"did not take the mask \"mask0.bmp\" down at row 1, column 1",
                   "stayed up longer than asked"},
                  true},
        // The third move goes to the second row's far end, walked back: column 1.
        FaultCase{"Move",
                  Action::List,
                  "2",
                  "2",
                  20,
                  "0.02",
                  {},
                  "2",
                  {},
                  Mark::StageFailure,
                  {"The stage did not move to row 2, column 1: MoveRel returned 5.",
                   "The stage did not go back to where the run began: MoveAbs returned 5.",
                   "Check the stage controller, its cable on COM1"},
                  true},
        // A fault stop whose close the lamp leaves unanswered says that too.
        FaultCase{"MoveAndCloseUnanswered",
                  Action::Single,
                  "1",
                  "3",
                  20,
                  "0.02",
                  {},
                  "1",
                  {"--ignore", "S0"},
                  Mark::StageFailure,
                  {"did not move to row 1, column 3",
                   "did not acknowledge the shutter close within 2 s: the shutter may still be "
                   "open"},
                  true},
        FaultCase{"LampHangsUp",
                  Action::Single,
                  "1",
                  "3",
                  400,
                  "0.3",
                  {},
                  nullptr,
                  {"--hangup-after-s1", "0.25"},
                  Mark::LampHangUp,
                  {"The UV source on COM3 stopped answering at row 1, column 1",
                   "The shutter may still be open: close it at the lamp."},
                  false},
        FaultCase{"LampStopsAnswering",
                  Action::Single,
                  "1",
                  "2",
                  4000,
                  "0.5",
                  {},
                  nullptr,
                  {"--ignore", "INTQ"},
                  Mark::LampSilence,
                  {"The UV source on COM3 stopped answering at row 1, column 1 (no reply within "
                   "2 s)",
                   "close it at the lamp"},
                  true}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

// The close sent from the timer's thread when the black frame fails comes
// before the fault stop's own, and the lamp hears both.
TEST(FaultStop, FailedBlackFrameClosesTheShutterFromTheTimersThread)
{
    Station station({true, true, true, {}, "command:19:3"});
    startRun(station, Action::Single, "1", "1", 40, "0.02");
    ASSERT_TRUE(
        testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 10000));
    ASSERT_TRUE(station.waitIdle());
    const qint64 fault = faultAt(station, Mark::BoardFailure);
    ASSERT_GT(fault, 0);
    EXPECT_EQ(uvCount(station, "RX", "S0", fault), 2);
    const qint64 firstClose = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), fault);
    EXPECT_LT(firstClose - fault, 500000) << "generous: the close leaves within microseconds";
}

// A trigger that does not return: the exposure watchdog closes the shutter
// within the mask's time + 100 ms of the mask going up (the hang's own length
// does not matter), the run ends as a fault stop with one box, the stage comes
// back, and nothing goes up after it. The hangs end after a while so that the
// board is free again; until then a new run is refused.
TEST(FaultStop, ATriggerThatDoesNotReturnHasTheShutterClosedByTheWatchdog)
{
    struct Case
    {
        const char *name;
        QByteArray hang;
        const char *boxSays;
    };
    // The first show's pair takes triggers 1 and 2; its black frame is the third.
    const Case cases[] = {
        {"black frame", "command:19:3=1500", "did not take the mask \"mask0.bmp\" down at row 1, column 1"},
        {"second mask", "command:19:4=1500", "did not put the mask \"mask1.bmp\" up at row 1, column 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::StationOptions options;
        options.boardHangs = c.hang;
        Station station(options);
        startRun(station, Action::List, "1", "2", 60, "0.02");
        ASSERT_TRUE(
            testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 10000));
        ASSERT_TRUE(station.waitIdle());
        ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
        EXPECT_TRUE(station.messageBoxes().boxes[0].text.contains(QLatin1String(c.boxSays)))
            << qPrintable(station.messageBoxes().boxes[0].text);

        // When the last mask went up before the hang, and when the close came.
        qint64 hangAt = -1;
        qint64 lastMaskUp = -1;
        for (const e2e::BoardEvent &e : station.boardEvents()) {
            if (e.event == QLatin1String("HANG")) {
                hangAt = e.us;
                break;
            }
            if (e.event == QLatin1String("STEP") &&
                e.fields.value(QStringLiteral("slot")).toInt() % 2 == 1) {
                lastMaskUp = e.us;
            }
        }
        ASSERT_GT(hangAt, 0);
        ASSERT_GT(lastMaskUp, 0);
        // The mask up before the hang (the black frame's case), or the hang
        // itself (a mask's trigger that may have put it up).
        const qint64 lightFrom = std::strcmp(c.name, "black frame") == 0 ? lastMaskUp : hangAt;
        const qint64 close = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), lightFrom);
        ASSERT_GT(close, 0);
        EXPECT_LT(close - lightFrom, (60 + 100) * 1000) << "the mask's time + 100 ms at the most";
        // The stage came back while the call still hung.
        EXPECT_EQ(station.stageCalls().last().call, QStringLiteral("LSX_MoveAbs"));

        // No second run while the call hangs; once it has returned, the board
        // takes the late frame down and nothing else goes up.
        station.click("listActionButton");
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return station.messageBoxes().boxes.size() == 2; }, 2000));
        EXPECT_TRUE(station.messageBoxes().boxes[1].text.contains(
            QLatin1String("has not come back from a call that did not return")));
        testsupport::waitFor([] { return false; }, 1800);
        int masksAfter = 0;
        for (const e2e::BoardEvent &e : station.boardEvents()) {
            if (e.us > hangAt && e.event == QLatin1String("STEP") &&
                e.fields.value(QStringLiteral("slot")).toInt() % 2 == 1 &&
                std::strcmp(c.name, "black frame") == 0) {
                ++masksAfter;
            }
        }
        EXPECT_EQ(masksAfter, 0);
        if (HasFailure()) {
            dumpJournals(station);
        }
    }
}

TEST(PreviewFault, AFailedMoveEndsThePreviewWithOneBoxAndNoShutterOrBoard)
{
    qputenv("TANGO_SIM_FAIL_MOVES_AFTER", "1");
    Station station;
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"));
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    const int boardEvents = station.boardEvents().size();
    const qint64 startUs = nowUs();
    station.click("previewButton");
    ASSERT_TRUE(station.waitIdle());
    testsupport::waitFor([] { return false; }, 200);
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(station.messageBoxes().boxes.first().text.contains(
        QStringLiteral("The stage did not move to row 1, column 3: MoveRel returned 5.")))
        << qPrintable(station.messageBoxes().boxes.first().text);
    EXPECT_TRUE(station.messageBoxes().boxes.first().text.contains(
        QStringLiteral("The preview was stopped")));
    EXPECT_EQ(stageCount(station, "LSX_MoveRel"), 2);
    EXPECT_EQ(station.stageCalls().last().call, QStringLiteral("LSX_MoveAbs"));
    EXPECT_EQ(uvCount(station, "RX", "S1", startUs) + uvCount(station, "RX", "S0", startUs), 0);
    EXPECT_EQ(station.boardEvents().size(), boardEvents);
}

// A lamp that never acknowledges the opening: nothing is exposed, the close is
// sent, the display stops, the controls come back, one box names the port and
// what did not come.
TEST(ShutterOpening, NoAcknowledgementWithinTwoSecondsAndTheRunDoesNotStart)
{
    Station station({true, true, true, {"--ignore", "S1"}});
    startRun(station, Action::List, "1", "2", 20, "0.02");
    const qint64 startUs = nowUs();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 5000));
    ASSERT_TRUE(station.waitIdle());
    EXPECT_GE(nowUs() - startUs, 1900000) << "the lamp had its 2 s";
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    const QString text = station.messageBoxes().boxes.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("The UV source on COM3")) &&
                text.contains(QStringLiteral("\"S1OK\" did not come within 2 s")))
        << qPrintable(text);
    EXPECT_EQ(masksShown(station, 0), 0);
    const qint64 opened = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S1"));
    ASSERT_GT(opened, 0);
    EXPECT_TRUE(
        testsupport::waitFor([&] { return uvCount(station, "RX", "S0", opened) == 1; }, 2000));
    EXPECT_GT(displayStoppedAt(station, opened), 0);
    EXPECT_EQ(stageCount(station, "LSX_MoveRel"), 0);
}

// "Stop" while the run waits for the lamp ends it as a stop: close sent, no
// mask, no box.
TEST(ShutterOpening, StopDuringTheWaitEndsTheRunLikeAStop)
{
    Station station({true, true, true, {"--ignore", "S1"}});
    startRun(station, Action::Single, "1", "2", 20, "0.02");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S1")) > 0; }, 5000));
    const qint64 stoppedUs = nowUs();
    station.click("stopButton");
    ASSERT_TRUE(station.waitIdle(500)) << "nothing to wait for: the opening was never acknowledged";
    EXPECT_TRUE(
        testsupport::waitFor([&] { return uvCount(station, "RX", "S0", stoppedUs) == 1; }, 2000));
    testsupport::waitFor([] { return false; }, 2300);
    EXPECT_EQ(masksShown(station, 0), 0);
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
    EXPECT_EQ(station.window().lastRunOutcome().kind, RunOutcome::Stopped);
}

TEST(Refusals, BoardOpenAndLampPortClosedRefusesAtOnce)
{
    Station station({/*uvSource*/ false, true, true});
    station.addMasks(station.makeMasks(1), QStringLiteral("20"));
    station.click("listActionButton");
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(station.messageBoxes().boxes.first().text.contains(
        QStringLiteral("The port COM3 of the UV source is not open")))
        << qPrintable(station.messageBoxes().boxes.first().text);
    int loads = 0;
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        loads += e.event == QLatin1String("LOAD");
    }
    EXPECT_EQ(loads, 0) << "nothing went to the board";
    EXPECT_EQ(stageCount(station, "LSX_SetPos"), 0);
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
}

// Without an origin the stage cannot be sent back: nothing moves, the shutter
// stays closed.
TEST(Refusals, SetPosFailingRefusesBeforeTheShutterWithNoMove)
{
    for (Action action : {Action::List, Action::Single}) {
        qputenv("TANGO_SIM_FAIL_SETPOS", "1"); // each station's end clears it
        Station station;
        startRun(station, action, "1", "3", 20, "0.02");
        ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
        EXPECT_TRUE(
            station.messageBoxes().boxes.first().text.contains(QStringLiteral("SetPos returned 5")))
            << qPrintable(station.messageBoxes().boxes.first().text);
        EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
        testsupport::waitFor([] { return false; }, 100);
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
        EXPECT_EQ(stageCount(station, "LSX_MoveRel") + stageCount(station, "LSX_MoveAbs"), 0);
        EXPECT_EQ(masksShown(station, 0), 0);
    }
}

// A close the lamp leaves unanswered is said in a box at the end of a run that
// went well, and after a stop.
TEST(ShutterClosing, AnUnansweredCloseIsTheOneThingTheBoxSays)
{
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "end");
        Station station({true, true, true, {"--ignore", "S0"}});
        startRun(station, Action::Single, "1", "2", 50, "0.1");
        if (stop) {
            ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station, 0) == 1; }, 5000));
            station.click("stopButton");
        }
        ASSERT_TRUE(
            testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 8000));
        ASSERT_TRUE(station.waitIdle());
        ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
        const QString text = station.messageBoxes().boxes.first().text;
        EXPECT_TRUE(text.startsWith(stop ? QStringLiteral("The run was stopped.")
                                         : QStringLiteral("The run is over.")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("The UV source on COM3 did not acknowledge the "
                                                 "shutter close within 2 s: the shutter may still "
                                                 "be open.")))
            << qPrintable(text);
        EXPECT_EQ(station.window().lastRunOutcome().kind,
                  stop ? RunOutcome::Stopped : RunOutcome::Completed);
    }
}

// Closing the window leaves no box behind: what was not confirmed goes to the
// message log, and the window closes after the wait.
TEST(ShutterClosing, ClosingTheWindowLogsAnUnansweredCloseInsteadOfABox)
{
    Station station({true, true, true, {"--ignore", "S0"}});
    startRun(station, Action::Single, "1", "2", 300, "0.1");
    ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station, 0) == 1; }, 5000));
    EXPECT_FALSE(station.window().close()) << "the window waits for the close";
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return station.messageLog()
                       .filter(QStringLiteral("did not acknowledge the shutter close"))
                       .size() == 1;
        },
        5000));
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
    const QString line = station.messageLog().filter(QStringLiteral("did not acknowledge")).first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Warning: The run was stopped.")))
        << qPrintable(line);
}

} // namespace
