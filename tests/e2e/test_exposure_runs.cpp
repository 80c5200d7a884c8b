// End to end on the virtual station: the three actions and their stop, checked
// from what the lamp, the board and the stage wrote into their journals.
#include "tests/e2e/run_expectations.h"
#include "tests/e2e/station.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointF>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using e2e::expectBackAtOrigin;
using e2e::expectOnTimes;
using e2e::expectShutterAroundTheMasks;
using e2e::masks;
using e2e::positions;
using e2e::Station;

struct GridCase
{
    const char *rows;
    const char *columns;
    QVector<QPointF> spots;
};

class SingleMaskGrid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P(SingleMaskGrid, ExposesEverySpotOfTheSerpentineForTheShutterTime)
{
    Station station;
    const QString mask = station.makeMasks(1).first();
    station.chooseSingleMask(mask);
    station.setGrid(QLatin1String(GetParam().rows), QLatin1String(GetParam().columns));
    station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.02"));

    station.click("keslActionButton");
    EXPECT_TRUE(station.widget<QPushButton>("stopButton")->isEnabled())
        << "Stop is there while the run goes";
    EXPECT_FALSE(station.widget<QWidget>("tabWidget")->isEnabled());
    ASSERT_TRUE(station.waitIdle());
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());

    const QVector<e2e::Exposure> exposures = station.exposures();
    EXPECT_EQ(positions(exposures), GetParam().spots);
    EXPECT_EQ(masks(exposures), QVector<int>(GetParam().spots.size(), 0));
    expectOnTimes(exposures, {20});
    EXPECT_EQ(station.spots(), GetParam().spots);
    expectBackAtOrigin(station);

    expectShutterAroundTheMasks(station);
    // The display stopped at the end.
    EXPECT_EQ(station.boardEvents().last().fields.value(QStringLiteral("code")),
              QStringLiteral("9"));
}

INSTANTIATE_TEST_SUITE_P(
    Grids, SingleMaskGrid,
    ::testing::Values(
        GridCase{"1", "3", {{0, 0}, {-1.5, 0}, {-3, 0}}},
        GridCase{"2", "2", {{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}}},
        GridCase{"3", "2", {{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}, {0, -3}, {-1.5, -3}}}));

TEST(ListExposure, OneMaskPerSpotCyclingThroughTheList)
{
    Station station;
    station.addMasks(station.makeMasks(3), QStringLiteral("10"));
    auto *table = station.widget<QTableWidget>("maskTable");
    table->item(1, 1)->setText(QStringLiteral("15"));
    table->item(2, 1)->setText(QStringLiteral("20"));
    station.setGrid(QStringLiteral("2"), QStringLiteral("2"));

    QVector<int> selectedRows;
    QObject::connect(table, &QTableWidget::currentCellChanged,
                     [&](int row, int, int, int) { selectedRows << row; });
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());

    const QVector<e2e::Exposure> exposures = station.exposures();
    EXPECT_EQ(masks(exposures), (QVector<int>{0, 1, 2, 0}));
    EXPECT_EQ(positions(exposures), (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}}));
    expectOnTimes(exposures, {10, 15, 20});
    EXPECT_EQ(selectedRows, (QVector<int>{0, 1, 2, 0}))
        << "the list's selection follows the mask shown";
    expectBackAtOrigin(station);
    expectShutterAroundTheMasks(station);
}

TEST(ListExposure, ListOnOneSpotShowsEveryMaskAtEverySpot)
{
    Station station;
    station.addMasks(station.makeMasks(3), QStringLiteral("10"));
    station.widget<QCheckBox>("oneSpotBox")->setChecked(true);
    station.setGrid(QStringLiteral("2"), QStringLiteral("2"));

    QVector<int> selectedRows;
    QObject::connect(station.widget<QTableWidget>("maskTable"), &QTableWidget::currentCellChanged,
                     [&](int row, int, int, int) { selectedRows << row; });
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());

    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 12);
    EXPECT_EQ(selectedRows, masks(exposures))
        << "the list's selection follows the mask shown, at every spot";
    const QVector<QPointF> spots{{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(exposures[i].mask, i % 3) << i;
        EXPECT_EQ(QPointF(exposures[i].x, exposures[i].y), spots[i / 3]) << i;
    }
    expectOnTimes(exposures, {10, 10, 10});
    // No wait between the masks of one spot: the next mask follows its black
    // frame at once; the wait of 10 ms comes only before a move.
    EXPECT_LT(exposures[1].onUs - exposures[0].offUs, 8000);
    EXPECT_GE(exposures[3].onUs - exposures[2].offUs, 10000);
    expectBackAtOrigin(station);
    expectShutterAroundTheMasks(station);
}

TEST(Preview, WalksTheGridWithoutLampOrBoard)
{
    Station station;
    station.setGrid(QStringLiteral("2"), QStringLiteral("2"));
    station.window();
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    const int boardEventsBefore = station.boardEvents().size();

    station.click("previewButton");
    EXPECT_TRUE(station.widget<QPushButton>("stopButton")->isEnabled());
    ASSERT_TRUE(station.waitIdle());

    EXPECT_EQ(station.spots(), (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}}));
    expectBackAtOrigin(station);
    // Beyond the start-up, at most the questions that watch the lamp.
    QStringList commands = station.uvCommands();
    EXPECT_EQ(commands.mid(0, 3), (QStringList{"CNT1", "INTQ", "S0"}));
    commands = commands.mid(3);
    commands.removeAll(QStringLiteral("INTQ"));
    EXPECT_EQ(commands, QStringList());
    EXPECT_EQ(station.boardEvents().size(), boardEventsBefore);
}

// The stage stands still for the wait at every spot, the first included, and
// once more after the last before it goes back to the origin.
TEST(Preview, WaitsAtEverySpotTheFirstIncluded)
{
    constexpr qint64 kWaitUs = 150000;
    Station station;
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.15"));
    station.click("previewButton");
    ASSERT_TRUE(station.waitIdle());

    const QVector<e2e::StageCall> calls = station.stageCalls();
    QStringList walk;
    for (const e2e::StageCall &call : calls) {
        walk << call.call;
    }
    ASSERT_EQ(walk.mid(walk.indexOf(QStringLiteral("LSX_SetPos"))),
              (QStringList{"LSX_SetPos", "LSX_MoveRel", "LSX_MoveRel", "LSX_MoveAbs"}));
    const int first = walk.indexOf(QStringLiteral("LSX_SetPos"));
    const char *gaps[] = {"before the first move", "before the second move",
                          "before the return to the origin"};
    for (int i = 0; i < 3; ++i) {
        const e2e::StageCall &before = calls[first + i];
        const e2e::StageCall &after = calls[first + i + 1];
        // Qt's timers may end a wait a little early; a skipped wait leaves none.
        EXPECT_GE(after.us - after.tookUs - before.us, kWaitUs * 2 / 3) << gaps[i];
    }
}

struct RefusedGrid
{
    const char *rows;
    const char *columns;
    const char *waitS;
    const char *field; // as the box names it
};

class GridThatMakesNoRun : public ::testing::TestWithParam<RefusedGrid>
{
};

// Rows or columns that are not whole numbers of at least 1, and a wait that is
// negative or not a number, make no run: the preview does not start, one box
// names the field, and the stage is not even given its origin.
TEST_P(GridThatMakesNoRun, IsRefusedWithOneBoxNamingTheField)
{
    const RefusedGrid &c = GetParam();
    Station station({/*uvSource*/ false, true, true});
    station.setGrid(QLatin1String(c.rows), QLatin1String(c.columns), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QLatin1String(c.waitS));
    station.click("previewButton");
    EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
    EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
    ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
    const QString box = station.messageBoxes().boxes.first().text;
    EXPECT_TRUE(box.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.field))))
        << qPrintable(box);
    for (const e2e::StageCall &call : station.stageCalls()) {
        EXPECT_NE(call.call, QStringLiteral("LSX_SetPos"));
        EXPECT_NE(call.call, QStringLiteral("LSX_MoveRel"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, GridThatMakesNoRun,
    ::testing::Values(RefusedGrid{"0", "1", "0", "Row"}, RefusedGrid{"-2", "1", "0", "Row"},
                      RefusedGrid{"1", "abc", "0", "Column"},
                      RefusedGrid{"1", "2", "-1", "Inter-moving time(s)"},
                      RefusedGrid{"1", "2", "x", "Inter-moving time(s)"}));

TEST(ZeroWaits, ListRunWithZeroDelayWaitsStillExposesEverySpot)
{
    Station station;
    station.addMasks(station.makeMasks(1), QStringLiteral("5"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0"));
    station.click("listActionButton");
    ASSERT_TRUE(station.waitIdle());
    EXPECT_EQ(station.exposures().size(), 3);
    expectBackAtOrigin(station);
    expectShutterAroundTheMasks(station);
}

// The end of a run as the instruments saw it: the last mask had its whole time
// before the shutter closed, the lamp had the close before the stage left for
// the origin (no UV on the sample while it travels), and the board's display
// stopped only once the stage stood there.
TEST(EndOfRun, BackAtTheOriginBeforeTheDisplayStops)
{
    Station station;
    // Moves long enough that a close held back until the stage is home shows.
    qputenv("TANGO_SIM_VELOCITY_MM_S", "20");
    station.chooseSingleMask(station.makeMasks(1).first());
    station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.02"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("1.5"),
                    QStringLiteral("1.5"), QStringLiteral("0.01"));
    station.click("keslActionButton");
    ASSERT_TRUE(station.waitIdle());
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));

    const QVector<e2e::Exposure> exposures = station.exposures();
    ASSERT_EQ(exposures.size(), 3);
    const e2e::StageCall back = station.stageCalls().last();
    ASSERT_EQ(back.call, QStringLiteral("LSX_MoveAbs"));
    const e2e::BoardEvent stop = station.boardEvents().last();
    ASSERT_EQ(stop.event, QStringLiteral("CMD"));
    ASSERT_EQ(stop.fields.value(QStringLiteral("code")), QStringLiteral("9"));
    qint64 closeUs = 0;
    for (const e2e::UvEvent &e : station.uvEvents()) {
        if (e.kind == QLatin1String("RX") && e.text == QLatin1String("S0")) {
            closeUs = e.us;
        }
    }
    EXPECT_GT(closeUs, exposures.last().offUs);
    EXPECT_GT(back.us - back.tookUs, exposures.last().offUs);
    // The lamp reads the close a moment after the program wrote it; what it must
    // not do is wait for the stage's way back (3 mm at 20 mm/s).
    EXPECT_LT(closeUs, back.us) << "the stage travelled with the shutter open";
    EXPECT_GE(stop.us, back.us) << "the display stopped before the stage was back";
}

} // namespace
