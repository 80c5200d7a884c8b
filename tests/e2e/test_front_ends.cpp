// The window and the command line drive the same station: one job file, run
// once from the window (opened, then its action) and once by "veldra --run",
// each on a virtual station of its own, leaves the same journals — the masks
// the board showed and where, the stage's moves and the lamp's commands.
#include "app/command_line.h"
#include "tests/e2e/station.h"
#include "tests/e2e/veldra_process.h"

#include <QPointF>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Journal
{
    QStringList exposures; // "mask @ x,y", in order
    QStringList stage;     // the calls that move or place the stage, with their arguments
    QStringList lamp; // what the lamp received from the run's opening on, no intensity questions
};

Journal journalOf(const e2e::Journals &journals)
{
    Journal j;
    for (const e2e::Exposure &e : journals.exposures()) {
        j.exposures << QStringLiteral("%1 @ %2,%3").arg(e.mask).arg(e.x).arg(e.y);
    }
    for (const e2e::StageCall &c : journals.stageCalls()) {
        // Queries (positions, velocities, status) depend on how often one asks.
        if (c.call == QLatin1String("LSX_MoveRel") || c.call == QLatin1String("LSX_MoveAbs") ||
            c.call == QLatin1String("LSX_SetPos") || c.call == QLatin1String("LSX_StopAxes")) {
            j.stage << c.call + QLatin1Char(' ') + c.args.join(QLatin1Char(' '));
        }
    }
    // From the run's shutter opening on: before it, the start-up's close
    // comes before the run in the window and is owed to the run's end under
    // --run, which starts at once. The lamp's watch asks its intensity every
    // few seconds: how many times depends on how long the run took.
    const QStringList commands = journals.uvCommands();
    const int opening = commands.indexOf(QStringLiteral("S1"));
    for (int i = std::max(opening, 0); opening >= 0 && i < commands.size(); ++i) {
        if (commands[i] != QLatin1String("INTQ")) {
            j.lamp << commands[i];
        }
    }
    return j;
}

TEST(FrontEnds, TheWindowAndTheCommandLineLeaveTheSameJournals)
{
    struct Case
    {
        const char *name;
        QByteArray job;
        int exposures;
    };
    const Case cases[] = {
        {"a list on a grid", R"({"format": "veldra-job", "version": 1, "action": "list",
            "list": [{"mask": "masks/mask0.bmp", "time_ms": 40},
                     {"mask": "masks/mask1.bmp", "time_ms": 60}],
            "grid": {"rows": 2, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1, "wait_s": 0.01},
            "ports": {"uv": "COM3", "stage": "COM1"}})",
         4},
        {"a single mask", R"({"format": "veldra-job", "version": 1, "action": "single",
            "single": {"mask": "masks/mask1.bmp", "time_ms": 30},
            "grid": {"rows": 1, "columns": 3, "x_step_mm": 2, "y_step_mm": 1, "wait_s": 0.01},
            "ports": {"uv": "COM3", "stage": "COM1"}})",
         3},
        {"a preview", R"({"format": "veldra-job", "version": 1, "action": "preview",
            "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}],
            "grid": {"rows": 2, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
            "ports": {"uv": "COM3", "stage": "COM1"}})",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Journal fromWindow;
        {
            e2e::Station station;
            station.makeMasks(2);
            const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
            e2e::writeFile(jobPath, c.job);
            VELDRA &window = station.window();
            ASSERT_TRUE(window.openJob(jobPath));
            ASSERT_TRUE(station.waitUvCommands(QStringLiteral("S0"), 1));
            ASSERT_TRUE(window.startJobAction());
            ASSERT_TRUE(station.waitIdle(60000));
            EXPECT_EQ(window.lastRunExitStatus(), app::kExitCompleted);
            ASSERT_TRUE(station.messageBoxes().boxes.isEmpty())
                << station.messageBoxes().boxes.first().text.toStdString();
            fromWindow = journalOf(station);
        }
        Journal fromCommandLine;
        {
            e2e::Station station;
            station.makeMasks(2);
            const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
            e2e::writeFile(jobPath, c.job);
            const e2e::ProgramRun run = e2e::runVeldra(station, {"--run", jobPath});
            EXPECT_PRED2(e2e::endedAsExpected, run.status, app::kExitCompleted)
                << run.err.toStdString();
            fromCommandLine = journalOf(station);
        }
        EXPECT_EQ(fromWindow.exposures.size(), c.exposures);
        EXPECT_FALSE(fromWindow.stage.isEmpty());
        EXPECT_EQ(fromWindow.lamp.isEmpty(), c.exposures == 0);
        EXPECT_EQ(fromWindow.exposures, fromCommandLine.exposures);
        EXPECT_EQ(fromWindow.stage, fromCommandLine.stage);
        EXPECT_EQ(fromWindow.lamp, fromCommandLine.lamp);
    }
}

} // namespace
