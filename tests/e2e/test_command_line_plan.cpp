// "veldra --plan" on the virtual station, as a script starts it: the plan on
// standard output, the exit status, and no command to any instrument.
#include "app/command_line.h"
#include "tests/e2e/station.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
};

// The program in the station's folder, with the station's environment.
ProgramRun runProgram(const e2e::Station &station, const QStringList &args)
{
    QProcess program;
    program.setWorkingDirectory(station.path());
    program.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra"), args);
    ProgramRun run;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

void writeJob(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

struct PlanCase
{
    const char *name;
    QByteArray job;
    int status;
    QStringList outHas;
    QStringList errHas;
};

TEST(CommandLinePlan, PrintsThePlanAndTouchesNoInstrument)
{
    const PlanCase cases[] = {
        {"a list job",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/mask0.bmp", "time_ms": 100}, {"mask": "masks/mask1.bmp", "time_ms": 50}],
             "grid": {"rows": 2, "columns": 2, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.5},
             "ports": {"uv": "COM3", "stage": "COM1"}})",
         app::kExitCompleted,
         {"4. row 2, column 1 at X 0 mm, Y -1.5 mm:\n   ", "masks/mask1.bmp 50 ms\n",
          "Exposures: 4\n", "Exposure time: 0.3 s\n"},
         {}},
        {"a broken job",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 100}], "grid": {"rows": "2"}})",
         app::kExitRefused,
         {},
         {"was not opened:\n", "- list[0].mask: ", "- grid.rows: "}},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        const QString job = station.path() + QStringLiteral("/job.veldra-job");
        writeJob(job, c.job);
        const ProgramRun run = runProgram(station, {"--plan", job});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        for (const QString &text : c.outHas) {
            EXPECT_TRUE(run.out.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.out.toStdString();
        }
        for (const QString &text : c.errHas) {
            EXPECT_TRUE(run.err.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.err.toStdString();
        }
        if (c.outHas.isEmpty()) {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        }
        EXPECT_TRUE(station.uvCommands().isEmpty()) << station.uvCommands().join(' ').toStdString();
        EXPECT_TRUE(station.boardEvents().isEmpty());
        EXPECT_TRUE(station.stageCalls().isEmpty());
    }
}

// The journals above would show a program that reached the instruments: the
// program started with its window takes the lamp at once.
TEST(CommandLinePlan, TheJournalsShowAProgramThatStarts)
{
    e2e::Station station;
    QProcess program;
    program.setWorkingDirectory(station.path());
    program.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra"),
                  QStringList());
    ASSERT_TRUE(program.waitForStarted());
    EXPECT_TRUE(station.waitUvCommands(QStringLiteral("CNT1"), 1, 30000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !station.boardEvents().isEmpty(); }, 30000));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(30000));
}

} // namespace
