// End to end on the virtual station: a run that cannot expose as asked does not
// start, a stop ends every action at once and leaves nothing behind, and closing
// the window in the middle of a run stops it first.
#include "dmd/dmd.h"
#include "tests/e2e/station.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using e2e::nowUs;
using e2e::Station;

int count(const QVector<e2e::BoardEvent> &events, const char *event)
{
    int n = 0;
    for (const e2e::BoardEvent &e : events) {
        n += e.event == QLatin1String(event);
    }
    return n;
}

bool waitMaskShown(Station &station, int count, int timeoutMs = 5000)
{
    return testsupport::waitFor([&] { return station.exposures().size() >= count; }, timeoutMs) ||
           testsupport::waitFor(
               [&] {
                   int shown = 0;
                   for (const e2e::BoardEvent &e : station.boardEvents()) {
                       shown += e.event == QLatin1String("STEP") &&
                                e.fields.value(QStringLiteral("slot")).toInt() % 2 == 1;
                   }
                   return shown >= count;
               },
               timeoutMs);
}

// The board was told to stop its display (command 9).
bool displayStopped(const Station &station)
{
    for (const e2e::BoardEvent &e : station.boardEvents()) {
        if (e.event == QLatin1String("CMD") &&
            e.fields.value(QStringLiteral("code")) == QLatin1String("9")) {
            return true;
        }
    }
    return false;
}

// The lamp received a shutter close after `fromUs`.
bool waitCloseAfter(const Station &station, qint64 fromUs)
{
    return testsupport::waitFor(
        [&] { return station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), fromUs) > 0; },
        5000);
}

// Nothing reached a device beyond what the window does at start.
void expectNothingSent(Station &station)
{
    EXPECT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    QThread::msleep(50);
    EXPECT_EQ(station.uvCommands(), (QStringList{"CNT1", "INTQ", "S0"}));
    EXPECT_EQ(stageCount(station, "LSX_SetPos"), 0);
    EXPECT_EQ(stageCount(station, "LSX_MoveRel"), 0);
    EXPECT_EQ(count(station.boardEvents(), "LOAD"), 0);
    EXPECT_EQ(count(station.boardEvents(), "STEP"), 0);
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
}

class BadListTime : public ::testing::TestWithParam<const char *>
{
};

TEST_P(BadListTime, RunDoesNotStartAndOneBoxNamesTheRow)
{
    Station station;
    station.addMasks(station.makeMasks(3), QStringLiteral("10"));
    station.widget<QTableWidget>("maskTable")->item(1, 1)->setText(QLatin1String(GetParam()));
    station.click("listActionButton");
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    const QString text = station.messageBoxes().boxes.first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("Row 2"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\"%1\"").arg(QLatin1String(GetParam()))))
        << qPrintable(text);
    expectNothingSent(station);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadListTime, ::testing::Values("0", "-5", "abc", "1.5", ""));

TEST(BadShutterTime, RunDoesNotStartAndOneBoxNamesTheShutterTime)
{
    for (const char *text : {"0.0004", "0", "-1", "abc"}) {
        Station station;
        station.chooseSingleMask(station.makeMasks(1).first());
        station.widget<QLineEdit>("shutterTimeEdit")->setText(QLatin1String(text));
        station.click("keslActionButton");
        ASSERT_EQ(station.messageBoxes().boxes.size(), 1) << text;
        const QString box = station.messageBoxes().boxes.first().text;
        EXPECT_TRUE(box.contains(QStringLiteral("shutter time \"%1\"").arg(QLatin1String(text))))
            << qPrintable(box);
        expectNothingSent(station);
    }
}

TEST(MissingBlackFrame, ExposureDoesNotStartAndTheBoxSaysWhichFileAndWhere)
{
    Station station({true, /*blackFrame*/ false, true});
    station.addMasks(station.makeMasks(1), QStringLiteral("10"));
    station.click("listActionButton");
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    const QString box = station.messageBoxes().boxes.first().text;
    EXPECT_TRUE(box.contains(QStringLiteral("allblack.bmp"))) << qPrintable(box);
    EXPECT_TRUE(box.contains(station.path())) << qPrintable(box);
    expectNothingSent(station);
}

TEST(FramesNotOnBoard, ShutterStaysClosedWhenAMaskDoesNotConvert)
{
    Station station;
    QStringList paths = station.makeMasks(3);
    station.addMasks(paths, QStringLiteral("10"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3")); // every mask has its spot
    // A bitmap of the wrong size converts to nothing: one put in place of a
    // mask after it was added (the check when adding let the mask in).
    QImage small(100, 100, QImage::Format_Mono);
    small.fill(0);
    ASSERT_TRUE(small.save(paths[2], "BMP"));
    station.click("listActionButton");
    // The download is the run's, off the window's thread: the box follows it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); },
                                     10000));
    ASSERT_TRUE(station.waitIdle());
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(station.messageBoxes().boxes.first().text.contains(QStringLiteral("5 of 6 frames")))
        << qPrintable(station.messageBoxes().boxes.first().text);
    EXPECT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1))
        << qPrintable(station.uvCommands().join(QLatin1Char(',')));
    QThread::msleep(50);
    EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
    EXPECT_EQ(count(station.boardEvents(), "STEP"), 0);
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
}

// With the board open, a mask is checked against its own size when it is
// added: the other board's size is refused too, and the box says what the board
// shows. Nothing reaches the lamp or the board.
TEST(FramesNotOnBoard, AddNamesAMaskOfTheOtherBoardsSize)
{
    Station station;
    const QStringList good = station.makeMasks(1);
    QImage large(1920, 1080, QImage::Format_Mono);
    large.fill(0);
    const QString wrong = station.path() + QStringLiteral("/masks/large.bmp");
    ASSERT_TRUE(large.save(wrong));
    station.addMasks({good[0], wrong}, QStringLiteral("10"));
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_EQ(station.messageBoxes().boxes.first().text,
              QStringLiteral("This file was not added:\n\nlarge.bmp is 1920 \u00d7 1080; the board "
                             "shows 1024 \u00d7 768"));
    auto *table = station.widget<QTableWidget>("maskTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), good[0]);
    EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
}

TEST(FramesNotOnBoard, ShutterStaysClosedWhenTheMirroredCopyCannotBeWritten)
{
    Station station;
    const QString mask = station.makeMasks(1).first();
    station.addMasks({mask}, QStringLiteral("10"));
    // A folder stands where the mirrored copy would be written.
    ASSERT_TRUE(QDir().mkpath(station.path() + QStringLiteral("/masks/mask0_mirrored.bmp")));
    station.widget<QWidget>("weFlipBox")->setProperty("checked", true);
    station.click("listActionButton");
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_TRUE(
        station.messageBoxes().boxes.first().text.contains(QStringLiteral("mask0_mirrored.bmp")));
    EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
}

TEST(NoBoard, ExposureRunsThroughItsSpotsOnItsOwnEvents)
{
    Station station({true, true, /*board*/ false});
    station.window().show();
    ASSERT_TRUE(testsupport::waitFor([&] { return !station.messageBoxes().boxes.isEmpty(); }, 5000));
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    EXPECT_EQ(station.messageBoxes().boxes.first().title, QStringLiteral("WLP_ADAPTER"));
    EXPECT_EQ(station.messageBoxes().boxes.first().text, QStringLiteral("OpenDev FAIL"));
    station.addMasks(station.makeMasks(2), QStringLiteral("10"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"));
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());
    EXPECT_EQ(station.spots().size(), 3);
    EXPECT_EQ(station.messageBoxes().boxes.size(), 1)
        << "a rehearsal without a board warns no more";
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0)
        << "a rehearsal shows nothing, so it opens no shutter";
}

enum class Action
{
    List,
    Single,
    Preview
};

class StopInTheMiddle : public ::testing::TestWithParam<Action>
{
};

TEST_P(StopInTheMiddle, EndsTheRunAndNothingPendingActsAfterwards)
{
    Station station;
    const QStringList masks = station.makeMasks(2);
    station.setGrid(QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.1"));
    if (GetParam() == Action::List) {
        station.addMasks(masks, QStringLiteral("30"));
        station.click("listActionButton");
    } else if (GetParam() == Action::Single) {
        station.chooseSingleMask(masks.first());
        station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.03"));
        station.click("keslActionButton");
    } else {
        station.click("previewButton");
    }
    // Stop during the wait after the second spot's move.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return stageCount(station, "LSX_MoveRel") >= 1; }, 5000));
    const qint64 stoppedUs = nowUs();
    station.click("stopButton");
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
    // The controls come back once the lamp has acknowledged the close.
    ASSERT_TRUE(station.waitIdle());
    const int movesAtStop = stageCount(station, "LSX_MoveRel");
    const int stepsAtStop = count(station.boardEvents(), "STEP");

    // Whatever was pending (a clear, a wait, a preview step) must stay silent.
    QThread::msleep(10);
    testsupport::waitFor([] { return false; }, 400);
    EXPECT_EQ(stageCount(station, "LSX_MoveRel"), movesAtStop);
    EXPECT_EQ(count(station.boardEvents(), "STEP"), stepsAtStop);
    const QVector<e2e::StageCall> calls = station.stageCalls();
    EXPECT_EQ(calls.last().call, QStringLiteral("LSX_MoveAbs"));
    EXPECT_EQ(calls.last().x, 0.0);
    EXPECT_TRUE(waitCloseAfter(station, stoppedUs)) << "the stop closes the shutter";
    EXPECT_TRUE(displayStopped(station));
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty()) << "nothing failed, nothing to say";
}

INSTANTIATE_TEST_SUITE_P(Actions, StopInTheMiddle,
                         ::testing::Values(Action::List, Action::Single, Action::Preview));

// A step left over from a stopped run never acts in the next one, even when the
// operator starts it as soon as the controls are back: neither a pending wait nor a queued clear;
// and a clear that reaches the window twice moves the run on once. The waits are zero and each mask
// stays 100 ms, with "List on one spot" ticked, so a clear that got through would cut the mask on
// the board short or show one more at once.
TEST(StaleSteps, NextRunStartedAtOnceRunsOnlyItsOwnChain)
{
    constexpr qint64 kExposureUs = 100000;
    Station station;
    station.addMasks(station.makeMasks(2), QStringLiteral("100"));
    station.widget<QCheckBox>("oneSpotBox")->setChecked(true);
    station.setGrid(QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0"));
    // Every clear of the board reaches the window twice, the second right behind
    // the first (after the last mask of a spot it finds that mask cleared).
    VELDRA &window = station.window();
    DMD *dmd = window.findChild<DMD *>();
    ASSERT_NE(dmd, nullptr);
    ASSERT_TRUE(
        QObject::disconnect(dmd, SIGNAL(signalDMDCleared()), &window, SLOT(slotDMDCleared())));
    QObject::connect(dmd, &DMD::signalDMDCleared, &window, [&window] {
        QMetaObject::invokeMethod(&window, "slotDMDCleared", Qt::DirectConnection);
        QMetaObject::invokeMethod(&window, "slotDMDCleared", Qt::DirectConnection);
    });

    station.click("listActionButton");
    ASSERT_TRUE(waitMaskShown(station, 1));
    // Stop while the first mask is on the board, with a clear queued behind it.
    QMetaObject::invokeMethod(&window, "slotDMDCleared", Qt::QueuedConnection);
    station.click("stopButton");
    QMetaObject::invokeMethod(&window, "slotDMDCleared", Qt::QueuedConnection);
    ASSERT_TRUE(station.waitIdle());
    const int exposuresBefore = station.exposures().size();
    const int shownBefore = masksShown(station);
    station.click("listActionButton");
    // A clear of the stopped run's show reaching the new run's first mask.
    ASSERT_TRUE(testsupport::waitFor([&] { return masksShown(station) > shownBefore; }, 5000));
    QMetaObject::invokeMethod(&station.window(), "slotDMDCleared", Qt::QueuedConnection);
    ASSERT_TRUE(station.waitIdle());

    const QVector<e2e::Exposure> second = station.exposures().mid(exposuresBefore);
    QVector<int> shown;
    QVector<double> at;
    for (const e2e::Exposure &e : second) {
        shown << e.mask;
        at << e.x;
        EXPECT_GE(e.offUs - e.onUs, kExposureUs) << "a stale clear cut an exposure short";
    }
    EXPECT_EQ(shown, (QVector<int>{0, 1, 0, 1}));
    EXPECT_EQ(at, (QVector<double>{0, 0, -1.5, -1.5}));
}

TEST(StaleSteps, PreviewStoppedAndListStartedAtOnce)
{
    Station station;
    station.addMasks(station.makeMasks(1), QStringLiteral("20"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.05"));
    station.click("previewButton");
    station.click("stopButton");
    // The stopped preview's way back runs on the stage's thread (it travels
    // nothing, but a controller may hang in it): the list starts as soon as
    // the controls are back.
    ASSERT_TRUE(station.waitIdle());
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());
    // The list run's three spots, and no extra preview move among them.
    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 3);
    EXPECT_EQ(exposures[0].x, 0.0);
    EXPECT_EQ(exposures[1].x, -1.5);
    EXPECT_EQ(exposures[2].x, -3.0);
}

TEST(CloseWindow, ClosingDuringARunStopsItFirst)
{
    Station station;
    station.addMasks(station.makeMasks(1), QStringLiteral("200"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"));
    station.click("listActionButton");
    ASSERT_TRUE(waitMaskShown(station, 1));
    const qint64 closedUs = nowUs();
    station.window().close();
    EXPECT_TRUE(waitCloseAfter(station, closedUs));
    // The way back goes on the stage's thread, after the close.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const QVector<e2e::StageCall> calls = station.stageCalls();
            return !calls.isEmpty() && calls.last().call == QLatin1String("LSX_MoveAbs");
        },
        5000))
        << "the stage was sent back";
    EXPECT_TRUE(displayStopped(station));
}

} // namespace
