/*
 * Opens the job named on the command line and answers the commands that need no window, returning
 * ExitStatus values. openCommandLineJob reads the file, gathers its problems and applies the
 * command line's port overrides. answerWithoutWindow dispatches on the mode. printPlan opens the
 * job the same way, loads the field calibration and response curve from the application's config
 * folder, plans the job and prints it.
 */
#include "app/job_command.h"

#include "design/field_calibration.h"

#include "job/job_file.h"
#include "job/job_plan.h"
#include "run/plan_text.h"

#include <QDir>
#include <QStandardPaths>

namespace app {

// For a path "a/b.veldra-job" with problems "x" and "y" the text is the header line, then "\n-
// x\n- y". It has no final newline, so printPlan adds one, and separators are shown in the
// platform's native form.
QString jobProblemsText(const QString &path, const QStringList &problems)
{
    QString text = QStringLiteral("The job %1 was not opened:").arg(QDir::toNativeSeparators(path));
    for (const QString &p : problems) {
        text += QStringLiteral("\n- ") + p;
    }
    return text;
}

CommandLineJob openCommandLineJob(const CommandLine &commandLine)
{
    CommandLineJob result;
    const job::ReadResult read = job::readJobFile(commandLine.jobPath);
    // The window shows and runs the job as the file says it, or not at all;
    // "--plan" prints the file's plan, which needs no window.
    QStringList problems = read.problems;
    // Window problems refuse the job only where a window shows it; in Plan mode the file's own
    // problems alone decide.
    if (commandLine.mode != CommandLine::Mode::Plan) {
        problems += read.windowProblems;
    }
    if (!problems.isEmpty()) {
        result.problems = jobProblemsText(commandLine.jobPath, problems);
        return result;
    }
    // ok is set only when the problem list is empty; a refused result carries only the problems
    // text.
    result.ok = true;
    result.job = read.job;
    result.sha256 = read.sha256;
    // The overrides are applied after reading, so they replace the file's ports whatever the file
    // says; parseCommandLine has already trimmed them and refused empty ones.
    if (commandLine.uvPort) {
        result.job.ports.uv = *commandLine.uvPort;
    }
    if (commandLine.stagePort) {
        result.job.ports.stage = *commandLine.stagePort;
    }
    return result;
}

std::optional<int> answerWithoutWindow(const CommandLine &commandLine, QTextStream &out,
                                       QTextStream &err)
{
    // Window, Open and Run return nothing, which tells the caller that a window is needed.
    switch (commandLine.mode) {
    case CommandLine::Mode::Help:
    case CommandLine::Mode::Version:
        out << commandLine.text;
        out.flush();
        return kExitCompleted;
    case CommandLine::Mode::Error:
        err << commandLine.text;
        err.flush();
        return kExitRefused;
    case CommandLine::Mode::Plan:
        // The plan is estimated at the default stage velocity from the header.
        return printPlan(commandLine, out, err);
    case CommandLine::Mode::Window:
    case CommandLine::Mode::Open:
    case CommandLine::Mode::Run:
        break;
    }
    return std::nullopt;
}

int printPlan(const CommandLine &commandLine, QTextStream &out, QTextStream &err,
              double stageVelocityMmS)
{
    const CommandLineJob opened = openCommandLineJob(commandLine);
    if (!opened.ok) {
        err << opened.problems << '\n';
        err.flush();
        return kExitRefused;
    }
    // A design's tiles are placed with the station's field calibration, as the
    // window places them; one that does not read places them without.
    const design::LoadedFieldCalibration field = design::loadFieldCalibration(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    // A gray design's levels are taken from the response curve the window uses.
    const design::ChosenCurve curve = design::loadChosenCurve(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const job::JobPlan plan = job::planOfJob(opened.job, std::nullopt, field.field, curve);
    // A job that opens but cannot be planned is still refused, with the planner's reason as the
    // message.
    if (!plan.ok) {
        err << QStringLiteral("The job %1 has no plan: %2.\n")
                   .arg(QDir::toNativeSeparators(commandLine.jobPath), plan.why);
        err.flush();
        return kExitRefused;
    }
    out << QStringLiteral("Job: %1\n").arg(QDir::toNativeSeparators(commandLine.jobPath));
    for (const QString &note : plan.notes) {
        out << note << '\n';
    }
    // This note is printed only for a Design job whose calibration failed to load, since only a
    // design's tiles are placed with it.
    if (opened.job.action == job::Action::Design && !field.error.isEmpty()) {
        out << QStringLiteral("The field calibration was not used: %1\n").arg(field.error);
    }
    out << run::planText(plan.plan, stageVelocityMmS);
    out.flush();
    return kExitCompleted;
}

} // namespace app
