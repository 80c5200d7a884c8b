// Checks, from the journals, the list exposure that tools/check_windows.sh has
// the Windows build run under Wine: three masks on a 2 x 2 grid, one mask per
// spot, each for the time given. The same expectations as the end-to-end tests'.
//
// Environment: VELDRA_WINDOWS_RUN_DIR, the station folder of the run (its
// board.journal, stage.journal and uv.journal); VELDRA_WINDOWS_RUN_MS, the
// masks' time in milliseconds; VELDRA_WINDOWS_CLOCK_OFFSET_US, what to add to
// the board's and the stage's stamps to put them on the lamp's clock.
#include "tests/e2e/journals.h"
#include "tests/e2e/run_expectations.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsRun, ThreeMasksOnATwoByTwoGridOneMaskPerSpot)
{
    const QString folder = qEnvironmentVariable("VELDRA_WINDOWS_RUN_DIR");
    const int ms = qEnvironmentVariableIntValue("VELDRA_WINDOWS_RUN_MS");
    ASSERT_FALSE(folder.isEmpty()) << "VELDRA_WINDOWS_RUN_DIR names the run's station folder";
    ASSERT_GT(ms, 0) << "VELDRA_WINDOWS_RUN_MS gives the masks' time";
    const e2e::Journals journals(
        folder, qEnvironmentVariable("VELDRA_WINDOWS_CLOCK_OFFSET_US").toLongLong());

    const QVector<e2e::Exposure> exposures = journals.exposures();
    EXPECT_EQ(e2e::masks(exposures), (QVector<int>{0, 1, 2, 0}));
    EXPECT_EQ(e2e::positions(exposures),
              (QVector<QPointF>{{0, 0}, {-1.5, 0}, {-1.5, -1.5}, {0, -1.5}}));
    e2e::expectOnTimes(exposures, {ms, ms, ms});
    e2e::expectBackAtOrigin(journals);
    e2e::expectShutterAroundTheMasks(journals);
    ASSERT_FALSE(journals.boardEvents().isEmpty());
    EXPECT_EQ(journals.boardEvents().last().fields.value(QStringLiteral("code")),
              QStringLiteral("9"))
        << "the display stopped at the end";
}

} // namespace
