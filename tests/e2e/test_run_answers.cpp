// End to end on the virtual station with a slow stage (5 mm/s, steps of 20 mm:
// 4 s a move): the window answers during moves, "Stop" in the middle of a move
// closes the shutter at once and shows no further mask, and a move that never
// returns ends in a fault stop. Checked from the journals and from a probe
// timer on the GUI thread.
#include "tests/e2e/station.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using e2e::nowUs;
using e2e::Station;

constexpr qint64 kAnswerUs = 100000; // what "at once" means to an operator

// The GUI thread's longest gap between two ticks of a 10 ms timer.
class StallProbe
{
public:
    StallProbe()
    {
        timer.setInterval(10);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longestMs = std::max(longestMs, clock.restart()); });
        clock.start();
        timer.start();
    }
    qint64 longest() const { return longestMs; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longestMs = 0;
};

// A mask of `exposureMs` for each of a row of `columns` spots 20 mm apart at
// 5 mm/s (as many masks as spots: none is left out, nothing is asked).
void startSlowRun(Station &station, int columns, int exposureMs)
{
    qputenv("TANGO_SIM_VELOCITY_MM_S", "5");
    station.setGrid(QStringLiteral("1"), QString::number(columns), QStringLiteral("20"),
                    QStringLiteral("20"), QStringLiteral("0.01"));
    // The lamp has come under control and had its start-up close.
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    station.addMasks(station.makeMasks(columns), QString::number(exposureMs));
    station.click("listActionButton");
}

qint64 stageCallAt(const Station &station, const char *call, qint64 fromUs)
{
    for (const e2e::StageCall &c : station.stageCalls()) {
        if (c.call == QLatin1String(call) && c.us >= fromUs) {
            return c.us;
        }
    }
    return -1;
}

TEST(SlowStage, TheWindowAnswersThroughMovesAndTheWayBack)
{
    Station station;
    QStringList status;
    QObject::connect(station.window().statusBar(), &QStatusBar::messageChanged,
                     [&status](const QString &text) { status << text; });
    startSlowRun(station, 2, 20);
    StallProbe probe;
    ASSERT_TRUE(station.waitIdle(30000));
    // Where the run stood, as the status bar said it, and once it ended only
    // where its record went.
    const auto said = [&status](const QString &start) {
        return std::any_of(status.begin(), status.end(),
                           [&start](const QString &s) { return s.startsWith(start); });
    };
    EXPECT_TRUE(said(QStringLiteral("Spot 1 of 2, exposure 1 of 2, ")))
        << status.join('\n').toStdString();
    EXPECT_TRUE(said(QStringLiteral("Spot 2 of 2, exposure 1 of 2, moving, ")));
    EXPECT_TRUE(said(QStringLiteral("Spot 2 of 2, exposure 2 of 2, ")));
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.last().startsWith(QStringLiteral("The run's record is in ")))
        << status.join('\n').toStdString();
    EXPECT_TRUE(status[status.size() - 2].isEmpty()) << "the run's progress cleared at the end";
    // The moves at the velocity the stage reports: 4 s there, 4 s back.
    EXPECT_TRUE(said(QStringLiteral("Spot 1 of 2, exposure 1 of 2, 0:00 elapsed, about 0:08 left")))
        << status.join('\n').toStdString();
    EXPECT_EQ(station.exposures().size(), 2);
    EXPECT_EQ(station.stageCalls().last().call, QStringLiteral("LSX_MoveAbs"));
    // A move of 4 s and the way back of 4 s went by while the GUI thread ran.
    EXPECT_LT(probe.longest(), 100) << "the GUI thread stalled for " << probe.longest() << " ms";
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
}

TEST(SlowStage, StopInTheMiddleOfAMoveClosesAtOnceAndShowsNoFurtherMask)
{
    Station station;
    startSlowRun(station, 3, 20);
    // The first spot's mask is down and the move to the second spot under way.
    ASSERT_TRUE(testsupport::waitFor([&] { return station.exposures().size() == 1; }, 10000));
    testsupport::waitFor([] { return false; }, 1500);
    ASSERT_EQ(e2e::stageCount(station, "LSX_MoveRel"), 0) << "the move is still under way";
    StallProbe probe;
    const qint64 clickUs = nowUs();
    station.click("stopButton");
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
    ASSERT_TRUE(station.waitIdle(30000));

    const qint64 closedUs = station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), clickUs);
    ASSERT_GE(closedUs, 0);
    EXPECT_LT(closedUs - clickUs, kAnswerUs);
    EXPECT_EQ(e2e::masksShown(station, clickUs), 0) << "no mask after the stop";
    // The stopped move returned, then the stage went back to the origin.
    const QVector<e2e::StageCall> calls = station.stageCalls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.last().call, QStringLiteral("LSX_MoveAbs"));
    EXPECT_EQ(calls.last().x, 0.0);
    EXPECT_LT(probe.longest(), 100) << "the GUI thread stalled for " << probe.longest() << " ms";
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty()) << "a stopped move is no fault";
    const qint64 stoppedUs = stageCallAt(station, "LSX_StopAxes", clickUs);
    ASSERT_GE(stoppedUs, 0);
    EXPECT_LT(stoppedUs - clickUs, kAnswerUs);
}

TEST(SlowStage, AJammedMoveIsAFaultStopWithinItsExpectedTime)
{
    qputenv("TANGO_SIM_JAM_MOVES_AFTER", "1");
    Station station;
    startSlowRun(station, 3, 20);
    // The second move hangs; it may take 4 s at 5 mm/s, then 5 s more.
    ASSERT_TRUE(testsupport::waitFor([&] { return station.exposures().size() == 2; }, 15000));
    const qint64 secondMaskDownUs = station.exposures()[1].offUs;
    ASSERT_TRUE(station.waitIdle(30000));
    qunsetenv("TANGO_SIM_JAM_MOVES_AFTER");

    const qint64 closedUs =
        station.uvEventAt(QStringLiteral("RX"), QStringLiteral("S0"), secondMaskDownUs);
    ASSERT_GE(closedUs, 0);
    EXPECT_LT(closedUs - secondMaskDownUs, (4000 + 5000) * 1000LL + 500000);
    EXPECT_GE(stageCallAt(station, "LSX_StopAxes", secondMaskDownUs), 0);
    EXPECT_EQ(e2e::masksShown(station, secondMaskDownUs), 0);
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    const QString box = station.messageBoxes().boxes.first().text;
    EXPECT_TRUE(box.contains(QStringLiteral("The stage on COM1 did not reach row 1, column 3")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("s at most were expected"))) << box.toStdString();
    // The window is usable: the controls are back.
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
}

} // namespace
