// "veldra --run JOB" on the virtual station, as a script starts it: the job's
// action runs without a click, the program ends with the run, and its exit
// status, standard error, the journals and the run's record tell how it went.
#include "app/command_line.h"
#include "job/job_file.h"
#include "tests/e2e/station.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct ProgramRun
{
    int status = -1;
    QString err;
};

ProgramRun runProgram(const e2e::Station &station, const QStringList &args)
{
    QProcess program;
    program.setWorkingDirectory(station.path());
    program.start(qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra"), args);
    ProgramRun run;
    if (!program.waitForFinished(120000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one run's folder under Runs/, or empty.
QString runFolder(const e2e::Station &station)
{
    const QDir runs(station.path() + QStringLiteral("/Runs"));
    const QStringList folders = runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return folders.size() == 1 ? runs.filePath(folders.first()) : QString();
}

const QByteArray kListJob = R"({"format": "veldra-job", "version": 1, "action": "list",
    "list": [{"mask": "masks/mask0.bmp", "time_ms": 40}, {"mask": "masks/mask1.bmp", "time_ms": 60}],
    "grid": {"rows": 3, "columns": 1, "x_step_mm": 1.5, "y_step_mm": 1.5, "wait_s": 0.01},
    "ports": {"uv": "COM3", "stage": "COM1"}})";

struct RunCase
{
    const char *name;
    QByteArray job;
    const char *failMovesAfter; // the stage fails its moves after this many, or null
    int status;
    int lampOpenings;     // "S1" the lamp received
    QString outcome;      // run.json's, or empty for no record
    QStringList errHas;   // on standard error
};

TEST(JobRuns, ARunFromTheCommandLineEndsWithItsOutcome)
{
    const RunCase cases[] = {
        {"a list job completes", kListJob, nullptr, app::kExitCompleted, 1, "completed", {}},
        // The second move goes to the third spot; a failed return would come after.
        {"the stage fails its second move", kListJob, "1", app::kExitFaultStop, 1,
         "stopped by a fault", {}},
        {"a job that does not open",
         R"({"format": "veldra-job", "version": 1, "action": "list",
             "list": [{"mask": "masks/none.bmp", "time_ms": 40}]})",
         nullptr, app::kExitRefused, 0, "", {"was not opened:", "list[0].mask"}},
        {"a list without masks",
         R"({"format": "veldra-job", "version": 1, "action": "list", "list": []})", nullptr,
         app::kExitRefused, 0, "", {"has no mask"}},
        {"a design job", R"({"format": "veldra-job", "version": 1, "action": "design"})", nullptr,
         app::kExitRefused, 0, "", {"\"design\" cannot be run from the command line"}},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Station station;
        station.makeMasks(2);
        if (c.failMovesAfter != nullptr) {
            qputenv("TANGO_SIM_FAIL_MOVES_AFTER", c.failMovesAfter);
        }
        const QString jobPath = station.path() + QStringLiteral("/job.veldra-job");
        {
            QFile f(jobPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.job);
        }
        const ProgramRun run = runProgram(station, {"--run", jobPath});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        for (const QString &text : c.errHas) {
            EXPECT_TRUE(run.err.contains(text)) << text.toStdString() << " not in:\n"
                                                << run.err.toStdString();
        }
        EXPECT_EQ(station.uvCommands().count(QStringLiteral("S1")), c.lampOpenings)
            << station.uvCommands().join(' ').toStdString();
        const QString folder = runFolder(station);
        if (c.outcome.isEmpty()) {
            EXPECT_TRUE(folder.isEmpty()) << "a refused run leaves no record";
            EXPECT_TRUE(station.stageCalls().isEmpty() ||
                        std::none_of(station.stageCalls().begin(), station.stageCalls().end(),
                                     [](const e2e::StageCall &s) {
                                         return s.call == QLatin1String("LSX_MoveRel");
                                     }));
            continue;
        }
        ASSERT_FALSE(folder.isEmpty());
        const QJsonObject record =
            QJsonDocument::fromJson(readAll(folder + QStringLiteral("/run.json"))).object();
        EXPECT_EQ(record.value("outcome").toString(), c.outcome);
        const QJsonObject jobNamed = record.value("job").toObject();
        EXPECT_EQ(jobNamed.value("file").toString(), jobPath);
        EXPECT_EQ(jobNamed.value("sha256").toString(), job::sha256Hex(c.job));
        if (c.status == app::kExitFaultStop) {
            // The fault's box text, said on standard error as the record holds it.
            const QString boxText = record.value("fault").toObject().value("text").toString();
            ASSERT_FALSE(boxText.isEmpty());
            EXPECT_TRUE(run.err.contains(boxText)) << run.err.toStdString();
        }
        // Each exposure names the bytes of the frame the board got.
        const QJsonArray masks = record.value("settings").toObject().value("masks").toArray();
        const QStringList rows = QString::fromUtf8(readAll(folder + QStringLiteral("/exposures.csv")))
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 2);
        EXPECT_TRUE(rows.first().contains(QStringLiteral(",tile,frame_sha256,")));
        EXPECT_EQ(rows.size() - 1, station.exposures().size());
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList fields = rows[i].split(QLatin1Char(','));
            const int mask = station.exposures()[i - 1].mask;
            ASSERT_GE(mask, 0);
            ASSERT_LT(mask, masks.size());
            const QString downloaded = masks[mask].toObject().value("downloaded").toString();
            EXPECT_EQ(fields.value(10), job::sha256Hex(readAll(downloaded))) << rows[i].toStdString();
        }
    }
}

} // namespace
