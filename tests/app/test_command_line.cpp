// The command line: what each form of it asks for, what is refused, and
// "--plan", which prints a job's plan and ends.
#include "app/command_line.h"
#include "app/job_command.h"
#include "job/job_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <optional>

namespace {

using app::CommandLine;
using Mode = app::CommandLine::Mode;

struct ArgsCase
{
    QStringList args; // after the program's name
    Mode mode;
    const char *job;
    std::optional<QString> uvPort;
    std::optional<QString> stagePort;
    // An empty textHas matches any text, since every QString contains the empty string, so rows
    // with "" check only the mode, job and ports.
    const char *textHas; // for help, version and errors
};

// The two empty strings in each non-job row, and the empty optionals, are what the parser must
// leave when no job or port was given.
TEST(CommandLine, EachFormAsksForItsMode)
{
    // Trace of the rules these rows fix: a bare name means Open, and "--run" or "--plan" takes the
    // next argument or the text after '='. Ports go with any mode. "-h" wins over a later "--run
    // a", leaving no job. A second job, however it is given (even a repeated "--run"), is counted
    // as "(2 given)" and not reported as a repeated option.
    const ArgsCase cases[] = {
        {{}, Mode::Window, "", {}, {}, ""},
        {{"a.veldra-job"}, Mode::Open, "a.veldra-job", {}, {}, ""},
        {{"--run", "a.veldra-job"}, Mode::Run, "a.veldra-job", {}, {}, ""},
        {{"--run=b c.veldra-job"}, Mode::Run, "b c.veldra-job", {}, {}, ""},
        {{"--plan", "p.veldra-job"}, Mode::Plan, "p.veldra-job", {}, {}, ""},
        {{"--run", "a", "--uv-port", "COM5", "--stage-port", "/dev/ttyUSB0"},
         Mode::Run,
         "a",
         QString("COM5"),
         QString("/dev/ttyUSB0"),
         ""},
        {{"--uv-port", "COM2", "a"}, Mode::Open, "a", QString("COM2"), {}, ""},
        {{"--stage-port", "COM4"}, Mode::Window, "", {}, QString("COM4"), ""},
        {{"--help"}, Mode::Help, "", {}, {}, "--run <JOB>"},
        {{"-h", "--run", "a"}, Mode::Help, "", {}, {}, "--plan <JOB>"},
        {{"--version"}, Mode::Version, "", {}, {}, "veldra 9.8.7\n"},
        {{"--run", "a", "--plan", "b"}, Mode::Error, "", {}, {}, "one job at a time (2 given)"},
        {{"--run", "a", "b"}, Mode::Error, "", {}, {}, "one job at a time (2 given)"},
        {{"a", "b"}, Mode::Error, "", {}, {}, "one job at a time (2 given)"},
        {{"--run", "a", "--run", "b"}, Mode::Error, "", {}, {}, "one job at a time (2 given)"},
        {{"--run"}, Mode::Error, "", {}, {}, "Missing value after '--run'"},
        {{"--run", ""}, Mode::Error, "", {}, {}, "the job file's name is empty"},
        {{"--uv-port", " ", "a"}, Mode::Error, "", {}, {}, "--uv-port needs a port name"},
        {{"--stage-port", "COM1", "--stage-port", "COM2"},
         Mode::Error,
         "",
         {},
         {},
         "--stage-port is given more than once"},
        {{"--start", "a"}, Mode::Error, "", {}, {}, "Unknown option 'start'"},
    };
    for (const ArgsCase &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The cases list only what follows the program's name, so "veldra" is put in front as argv
        // would have it. "9.8.7" is the version that "--version" must print as "veldra 9.8.7\n".
        const CommandLine cl = app::parseCommandLine(QStringList{"veldra"} + c.args, "9.8.7");
        // Modes are compared as ints so that a mismatch prints plain numbers, and the parser's
        // text is shown to tell why.
        EXPECT_EQ(int(cl.mode), int(c.mode)) << cl.text.toStdString();
        EXPECT_EQ(cl.jobPath, c.job);
        EXPECT_EQ(cl.uvPort, c.uvPort);
        EXPECT_EQ(cl.stagePort, c.stagePort);
        EXPECT_TRUE(cl.text.contains(c.textHas)) << cl.text.toStdString();
        // Every refusal names the program first, whatever the problem.
        if (c.mode == Mode::Error) {
            EXPECT_TRUE(cl.text.startsWith("veldra: ")) << cl.text.toStdString();
        }
    }
}

// "--progress json" goes with "--run" alone; anything else is a wrong command
// line, refused as the others are.
TEST(CommandLine, ProgressGoesWithARunAndTakesJson)
{
    using Progress = CommandLine::Progress;
    // The last row shows that "--version" is answered before progress is checked: it gives Version
    // and not the error that a bare "--progress json" gets.
    const struct
    {
        QStringList args;
        Mode mode;
        Progress progress;
        const char *textHas;
    } cases[] = {
        {{"--run", "a"}, Mode::Run, Progress::None, ""},
        {{"--run", "a", "--progress", "json"}, Mode::Run, Progress::Json, ""},
        {{"--progress=json", "--run", "a"}, Mode::Run, Progress::Json, ""},
        {{"--run", "a", "--progress", "xml"}, Mode::Error, Progress::None,
         "--progress takes json (\"xml\" given)"},
        {{"--run", "a", "--progress", "JSON"}, Mode::Error, Progress::None,
         "--progress takes json (\"JSON\" given)"},
        {{"--run", "a", "--progress"}, Mode::Error, Progress::None, "Missing value after '--progress'"},
        {{"--run", "a", "--progress", "json", "--progress", "json"}, Mode::Error, Progress::None,
         "--progress is given more than once"},
        {{"--plan", "a", "--progress", "json"}, Mode::Error, Progress::None,
         "--progress goes with --run only"},
        {{"a", "--progress", "json"}, Mode::Error, Progress::None, "--progress goes with --run only"},
        {{"--progress", "json"}, Mode::Error, Progress::None, "--progress goes with --run only"},
        {{"--version", "--progress", "json"}, Mode::Version, Progress::None, "veldra 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // With version "1" the version text is "veldra 1\n", as the last row expects.
        const CommandLine cl = app::parseCommandLine(QStringList{"veldra"} + c.args, "1");
        EXPECT_EQ(int(cl.mode), int(c.mode)) << cl.text.toStdString();
        // On every refused row progress stays None, even where "json" was read before the error,
        // as in the repeated "--progress".
        EXPECT_EQ(int(cl.progress), int(c.progress));
        EXPECT_TRUE(cl.text.contains(c.textHas)) << cl.text.toStdString();
        if (c.mode == Mode::Error) {
            EXPECT_TRUE(cl.text.startsWith("veldra: ")) << cl.text.toStdString();
        }
    }
}

// A run on a machine without a display goes offscreen, unless a platform was
// chosen; with a display, and in every other mode, nothing is changed.
TEST(CommandLine, ARunWithoutADisplayGoesOffscreenWhenNoPlatformIsChosen)
{
    const struct
    {
        QStringList args;
        QStringList qtOptions; // Qt's own, which the command line's reading never sees
        // This stands for the value of QT_QPA_PLATFORM. Any non-empty value counts as a chosen
        // platform, even "offscreen" itself, and then runsOffscreen reports no change.
        const char *platformVariable;
        bool display;
        bool offscreen;
    } cases[] = {
        {{"--run", "a"}, {}, "", false, true},
        {{"--run", "a", "--progress", "json"}, {}, "", false, true},
        {{"--run", "a"}, {"-style", "fusion"}, "", false, true},
        {{"--run", "a"}, {}, "", true, false},
        {{"--run", "a"}, {}, "xcb", false, false},
        {{"--run", "a"}, {}, "offscreen", false, false},
        {{"--run", "a"}, {"-platform", "minimal"}, "", false, false},
        {{"a"}, {}, "", false, false},
        {{}, {}, "", false, false},
        {{"--plan", "a"}, {}, "", false, false},
        {{"--version"}, {}, "", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.qtOptions + c.args).join(' ').toStdString() + " QT_QPA_PLATFORM=" +
                     c.platformVariable + (c.display ? " with a display" : " without a display"));
        const CommandLine cl = app::parseCommandLine(QStringList{"veldra"} + c.args, "1");
        // runsOffscreen gets the parsed command line and also the raw argv with Qt's options,
        // because "-platform minimal" exists only in the raw list. The "-style fusion" row shows
        // that other Qt options do not count as choosing a platform.
        EXPECT_EQ(app::runsOffscreen(cl, QStringList{"veldra"} + c.qtOptions + c.args,
                                     c.platformVariable, c.display),
                  c.offscreen);
    }
}

// The four statuses are pinned as numbers, so that a changed constant fails here rather than
// silently changing what a caller of the program sees.
TEST(CommandLine, ExitStatusesAreTheDocumentedOnes)
{
    EXPECT_EQ(app::kExitCompleted, 0);
    EXPECT_EQ(app::kExitRefused, 2);
    EXPECT_EQ(app::kExitFaultStop, 3);
    EXPECT_EQ(app::kExitStopped, 4);
}

// Job and mask files go into a temporary folder that is removed with the fixture. plan() returns
// printPlan's exit status and leaves what it printed in out and err.
class PlanCommand : public ::testing::Test
{
protected:
    // A failed ASSERT here ends only this helper, not the test, so a later check on the missing
    // file is what fails.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int plan(const QStringList &args)
    {
        // Cleared so that a second call in one test reads only its own output.
        out.clear();
        err.clear();
        // The streams are flushed into out and err when they are destroyed at the end of plan(),
        // after printPlan has returned.
        QTextStream o(&out);
        QTextStream e(&err);
        // The last argument, 5, is the speed that appears in the estimate as "at 5 mm/s".
        return app::printPlan(app::parseCommandLine(QStringList{"veldra"} + args, "1"), o, e, 5);
    }
    QTemporaryDir dir;
    QString out;
    QString err;
};

TEST_F(PlanCommand, PrintsThePlanOfAJob)
{
    // Two bytes are enough for the mask to be accepted when the plan is printed.
    write("a.bmp", "BM");
    write("list.veldra-job", R"({"format": "veldra-job", "version": 1, "action": "list",
        "list": [{"mask": "a.bmp", "time_ms": 40}, {"mask": "a.bmp", "dose_mj_cm2": 12}],
        "grid": {"rows": 1, "columns": 2, "x_step_mm": 2.5, "y_step_mm": 1, "wait_s": 0.25}})");
    EXPECT_EQ(plan({"--plan", dir.filePath("list.veldra-job")}), app::kExitCompleted);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_TRUE(
        out.startsWith("Job: " + dir.filePath("list.veldra-job") + "\nPlan: list, 1 × 2 spots"))
        << out.toStdString();
    // Spot 2 takes the list's second row, the dose, and column 2 lies one x_step from the first
    // spot, printed as X -2.5 mm. The mask is printed resolved against the job file's folder,
    // though the job names only "a.bmp".
    EXPECT_TRUE(out.contains("2. row 1, column 2 at X -2.5 mm, Y 0 mm:\n   " +
                             dir.filePath("a.bmp") +
                             " 12 mJ/cm² (time unknown)\n"))
        << out.toStdString();
    // 2.5 mm there and back at 5 mm/s, two waits of 0.25 s, 40 ms exposed; the
    // dose's time is not known before the lamp is asked, so there is no total.
    EXPECT_TRUE(out.contains("Estimated run time: not known until the lamp is asked (the times "
                             "of the exposures by dose come from its irradiance at the start of "
                             "the run); besides them: exposures 0.04 s, waits 0.5 s, moves 5 mm "
                             "at 5 mm/s: 1 s\n"))
        << out.toStdString();
}

TEST_F(PlanCommand, ABrokenJobIsRefusedWithEveryProblem)
{
    write("broken.veldra-job", R"({"format": "veldra-job", "version": 1, "action": "list",
        "list": [{"mask": "gone.bmp", "time_ms": 0}]})");
    // A broken job is refused with status 2 and nothing on out.
    EXPECT_EQ(plan({"--plan", dir.filePath("broken.veldra-job")}), app::kExitRefused);
    EXPECT_TRUE(out.isEmpty());
    // trimmed() drops the final newline, so the split gives exactly the heading and one line per
    // problem.
    const QStringList lines = err.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << err.toStdString();
    EXPECT_EQ(lines[0], "The job " + dir.filePath("broken.veldra-job") + " was not opened:");
    // Both problems of the single row are reported, the missing mask and time_ms 0, so reading
    // does not stop at the first. Rows are counted from 1 while list indexes count from 0.
    EXPECT_TRUE(lines[1].startsWith("- list[0].mask (row 1): ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("- list[0].time_ms (row 1): ")) << lines[2].toStdString();
}

TEST_F(PlanCommand, AJobWithoutAPlanIsRefused)
{
    write("d.png", "PNG");
    write(
        "design.veldra-job",
        R"({"format": "veldra-job", "version": 1, "action": "design", "design": {"file": "d.png"}})");
    // A design job opens but has no plan, and "--plan" refuses it with the same status as a broken
    // job.
    EXPECT_EQ(plan({"--plan", dir.filePath("design.veldra-job")}), app::kExitRefused);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(err.contains("has no plan")) << err.toStdString();
}

// The window's list holds times or doses: a job mixing them is refused where
// the window would show or run it, and "--plan" prints what the file says.
TEST_F(PlanCommand, AListOfTimesAndDosesOpensOnlyForItsPlan)
{
    write("a.bmp", "BM");
    write("mixed.veldra-job", R"({"format": "veldra-job", "version": 1, "action": "list",
        "list": [{"mask": "a.bmp", "time_ms": 40}, {"mask": "a.bmp", "dose_mj_cm2": 12},
                 {"mask": "a.bmp", "time_ms": 5}]})");
    const QString path = dir.filePath("mixed.veldra-job");
    struct Case
    {
        QStringList args;
        bool opens;
    };
    // Only "--plan" accepts the mix. "--run" and a bare name, which would put the list in the
    // window, refuse it.
    const Case cases[] = {
        {{"--plan", path}, true},
        {{"--run", path}, false},
        {{path}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const app::CommandLineJob opened =
            app::openCommandLineJob(app::parseCommandLine(QStringList{"veldra"} + c.args, "1"));
        EXPECT_EQ(opened.ok, c.opens) << opened.problems.toStdString();
        // The problem starts with a newline, so it follows a heading line. Rows 1 and 3 hold times
        // and row 2 a dose, which is how the rows are grouped in the text.
        EXPECT_EQ(opened.problems.contains(
                      "\n- list: dose_mj_cm2 in row 2 and time_ms in rows 1, 3; the list's rows "
                      "are all times or all doses"),
                  !c.opens)
            << opened.problems.toStdString();
    }
    // The same file also gives a completed plan through printPlan, not only through
    // openCommandLineJob.
    EXPECT_EQ(plan({"--plan", path}), app::kExitCompleted) << err.toStdString();
}

TEST_F(PlanCommand, PortsOfTheCommandLineReplaceTheJobs)
{
    write("p.veldra-job", R"({"format": "veldra-job", "version": 1, "action": "preview",
        "ports": {"uv": "COM3", "stage": "COM1"}})");
    const QString path = dir.filePath("p.veldra-job");
    const app::CommandLineJob kept =
        app::openCommandLineJob(app::parseCommandLine({"veldra", "--run", path}, "1"));
    // With no port options the job's own ports are kept as the file gives them.
    ASSERT_TRUE(kept.ok);
    EXPECT_EQ(kept.job.ports.uv, "COM3");
    EXPECT_EQ(kept.job.ports.stage, "COM1");
    // Opening through the command line gives the same sha256 as reading the path with readJobFile.
    EXPECT_EQ(kept.sha256, job::readJobFile(path).sha256);
    const app::CommandLineJob replaced = app::openCommandLineJob(app::parseCommandLine(
        {"veldra", "--run", path, "--uv-port", "COM7", "--stage-port", "COM2"}, "1"));
    ASSERT_TRUE(replaced.ok);
    // Each port option replaces the job's port of the same kind.
    EXPECT_EQ(replaced.job.ports.uv, "COM7");
    EXPECT_EQ(replaced.job.ports.stage, "COM2");
}

} // namespace
