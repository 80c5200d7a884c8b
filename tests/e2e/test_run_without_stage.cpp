// End to end on a virtual station whose stage library is missing, or lacks an
// entry point the station needs (the test runs twice, once each way; the
// library path set before the process starts decides): a run or preview on a
// grid of more than one spot does not start, a run on one spot exposes
// without the stage.
#include "tests/e2e/station.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using e2e::Station;

// "missing" or "incomplete", as the test's environment says.
QString stageLibrary()
{
    return qEnvironmentVariable("VELDRA_TEST_STAGE_LIBRARY");
}

QString expectedReason()
{
    return stageLibrary() == QLatin1String("missing")
               ? QStringLiteral("The stage library \"Tango_DLL\" could not be loaded")
               : QStringLiteral("The stage library \"Tango_DLL\" lacks entry points");
}

TEST(WithoutStage, GridsOfMoreThanOneSpotDoNotStart)
{
    ASSERT_TRUE(stageLibrary() == QLatin1String("missing") ||
                stageLibrary() == QLatin1String("incomplete"));
    const struct
    {
        const char *button;
        const char *rows;
        const char *columns;
        const char *what;
    } cases[] = {
        {"listActionButton", "1", "3", "The exposure does not start"},
        {"keslActionButton", "2", "1", "The exposure does not start"},
        {"previewButton", "2", "2", "The preview does not start"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        Station station;
        const QStringList masks = station.makeMasks(1);
        station.addMasks(masks, QStringLiteral("20"));
        station.chooseSingleMask(masks.first());
        station.setGrid(QLatin1String(c.rows), QLatin1String(c.columns));
        ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
        station.click(c.button);
        ASSERT_EQ(station.messageBoxes().boxes.size(), 1);
        const QString text = station.messageBoxes().boxes.first().text;
        EXPECT_TRUE(text.startsWith(expectedReason())) << qPrintable(text);
        EXPECT_TRUE(text.contains(QLatin1String(c.what))) << qPrintable(text);
        EXPECT_TRUE(station.widget<QWidget>("tabWidget")->isEnabled());
        EXPECT_FALSE(station.widget<QPushButton>("stopButton")->isEnabled());
        testsupport::waitFor([] { return false; }, 100);
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), 0);
        EXPECT_EQ(masksShown(station), 0);
    }
}

TEST(WithoutStage, ARunOnOneSpotExposesWithoutTheStage)
{
    Station station;
    station.chooseSingleMask(station.makeMasks(1).first());
    station.widget<QLineEdit>("shutterTimeEdit")->setText(QStringLiteral("0.03"));
    station.setGrid(QStringLiteral("1"), QStringLiteral("1"));
    ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
    station.click("keslActionButton");
    ASSERT_TRUE(station.waitIdle());
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
    ASSERT_EQ(station.exposures().size(), 1);
    EXPECT_GE(station.exposures().first().offUs - station.exposures().first().onUs, 30000);
    EXPECT_EQ(station.window().lastRunOutcome().kind, RunOutcome::Completed);
    const QStringList commands = station.uvCommands();
    EXPECT_EQ(commands.mid(commands.indexOf(QStringLiteral("S1"))), (QStringList{"S1", "S0"}));

    // A preview of one spot has nothing to walk.
    station.click("previewButton");
    ASSERT_TRUE(station.waitIdle());
    EXPECT_TRUE(station.messageBoxes().boxes.isEmpty());
}

} // namespace
