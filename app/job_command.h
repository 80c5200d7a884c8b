#pragma once

// The command line's jobs: the job it names, opened all or nothing with its
// ports replaced by the command line's, and "--plan", which prints the job's
// plan without touching any instrument.

#include "app/command_line.h"
#include "job/job.h"

#include <QString>
#include <QTextStream>

#include <optional>

namespace app {

// The stage velocity the printed plan's moves are estimated at. The program
// never sets the stage's velocity and "--plan" asks no instrument, so this is
// the velocity the station's stage runs at as delivered (and the virtual
// stage's default).
inline constexpr double kPlanStageVelocityMmS = 10.0;

struct CommandLineJob
{
    bool ok = false;
    job::Job job;
    QString sha256;   // of the file's bytes, for the run's record
    QString problems; // the box's text when not ok
};

CommandLineJob openCommandLineJob(const CommandLine &commandLine);

// The text of the one box that says why a job did not open: the file, then
// every problem on a line of its own.
QString jobProblemsText(const QString &path, const QStringList &problems);

// What the command line asks that needs no window: help, version, "--plan",
// or a wrong command line (said on `err`). The exit status, or nothing when
// the window is needed.
std::optional<int> answerWithoutWindow(const CommandLine &commandLine, QTextStream &out,
                                       QTextStream &err);

// "--plan": the plan on `out`, or why there is none on `err`; the exit status.
int printPlan(const CommandLine &commandLine, QTextStream &out, QTextStream &err,
              double stageVelocityMmS = kPlanStageVelocityMmS);

} // namespace app
