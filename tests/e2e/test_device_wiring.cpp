// The window's devices on the virtual station: the lamp on its port with its
// intensity on the panel, the ramp buttons, and moving either device to another
// port from the "Setting" tab.
#include "tests/e2e/station.h"
#include "uv/lc8.h"

#include <QComboBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using e2e::Station;

// Finds the first LC8 under the window, then the QLCDNumber with this object name inside it.
QLCDNumber *display(Station &station, const char *name)
{
    return station.window().findChild<LC8 *>()->findChild<QLCDNumber *>(QLatin1String(name));
}

// Once the lamp accepts command control it is asked for its intensity, and a
// shutter left open (by a program that died in a run) is closed.
TEST(DeviceWiring, LampOnCom3ShowsItsIntensityAfterAcceptingCommandControl)
{
    Station station;
    station.window();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return display(station, "lcdNumber")->intValue() == 42; }, 5000));
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    // A predicate that is never true makes this a fixed 100 ms pause, so any late extra command
    // shows up in the exact list compared below.
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(station.uvCommands(), (QStringList{"CNT1", "INTQ", "S0"}));
    // 0.5 is the shutter time shown before anything is typed; the test with no lamp expects the
    // same value.
    EXPECT_DOUBLE_EQ(display(station, "lcdNumber_2")->value(), 0.5);
    // The stage is connected on COM1 at 57600.
    const QVector<e2e::StageCall> calls = station.stageCalls();
    bool connected = false;
    for (const e2e::StageCall &call : calls) {
        // The |= keeps the flag set once any recorded call matches, so other stage calls before or
        // after it do not clear it.
        connected |= call.call == QLatin1String("LSX_ConnectSimple") &&
                     call.args == QStringList{"1", "\"COM1\"", "57600", "0"};
    }
    EXPECT_TRUE(connected);
}

TEST(DeviceWiring, NothingOnCom3LeavesThePanelAtItsDefaults)
{
    // With the first option false there is no lamp on COM3, so nothing ever answers INTQ.
    Station station({/*uvSource*/ false, true, true});
    station.window();
    // There is no event to wait for here, so the test pauses 200 ms and then checks that the panel
    // kept its defaults.
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(display(station, "lcdNumber")->intValue(), 0);
    EXPECT_DOUBLE_EQ(display(station, "lcdNumber_2")->value(), 0.5);
}

TEST(DeviceWiring, HoldingUpOrDownRampsUntilReleasedThenShowsTheNewIntensity)
{
    Station station;
    station.window();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return display(station, "lcdNumber")->intValue() == 42; }, 5000));
    auto *up = station.widget<QPushButton>("uvUpButton");
    QTest::mousePress(up, Qt::LeftButton);
    // Pressing Up sends INT1; releasing it sends INT0 and then INTQ.
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("INT1"), 1));
    QThread::msleep(300);
    QTest::mouseRelease(up, Qt::LeftButton);
    // The count is 2 because the first INTQ was sent at start-up.
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("INTQ"), 2));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return display(station, "lcdNumber")->intValue() > 42; }, 5000));
    // The raised value is kept so the Down ramp can be checked against it, not against 42.
    const int raised = display(station, "lcdNumber")->intValue();

    auto *down = station.widget<QPushButton>("uvDownButton");
    QTest::mousePress(down, Qt::LeftButton);
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("INT2"), 1));
    QThread::msleep(300);
    QTest::mouseRelease(down, Qt::LeftButton);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return display(station, "lcdNumber")->intValue() < raised; }, 5000));
    // The start-up commands come first, then each ramp as INTn, INT0, INTQ.
    EXPECT_EQ(station.uvCommands(),
              (QStringList{"CNT1", "INTQ", "S0", "INT1", "INT0", "INTQ", "INT2", "INT0", "INTQ"}));
}

TEST(DeviceWiring, SetOnTheUvRowReopensThePortInUse)
{
    Station station;
    station.window();
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    station.click("uvSetButton");
    // Waiting for the second S0 means the whole reopen has finished, with CNT0 closing the port
    // before CNT1.
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 2));
    testsupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(station.uvCommands(),
              (QStringList{"CNT1", "INTQ", "S0", "CNT0", "CNT1", "INTQ", "S0"}));
}

TEST(DeviceWiring, SetOnTheStageRowDisconnectsThenConnectsEachTime)
{
    // No lamp here, so only the stage's calls are recorded.
    Station station({false, true, true});
    station.window();
    auto *box = station.widget<QComboBox>("stagePortBox");
    box->setCurrentText(QStringLiteral("COM4"));
    station.click("stageSetButton");
    box->setCurrentText(QStringLiteral("COM7"));
    station.click("stageSetButton");
    QStringList sequence;
    for (const e2e::StageCall &call : station.stageCalls()) {
        if (call.call == QLatin1String("LSX_Disconnect")) {
            sequence << QStringLiteral("disconnect");
        } else if (call.call == QLatin1String("LSX_ConnectSimple")) {
            // The arguments are joined with spaces, so the start-up call reads 1 "COM1" 57600 0.
            sequence << call.args.join(QLatin1Char(' '));
        }
    }
    // The COM1 connect comes from start-up. Each Set disconnects before it connects, even when a
    // port is already open.
    EXPECT_EQ(sequence, (QStringList{"1 \"COM1\" 57600 0", "disconnect", "1 \"COM4\" 57600 0",
                                     "disconnect", "1 \"COM7\" 57600 0"}));
}

TEST(DeviceWiring, TypingTheShutterTimeSendsNothing)
{
    Station station;
    station.window();
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    auto *edit = station.widget<QLineEdit>("shutterTimeEdit");
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(display(station, "lcdNumber_2")->value(), 2.5);
    // Again a fixed pause: typing changes only the display, so after 150 ms the command list must
    // still end at S0.
    testsupport::waitFor([] { return false; }, 150);
    EXPECT_EQ(station.uvCommands(), (QStringList{"CNT1", "INTQ", "S0"}));
}

} // namespace
