#pragma once

// The program's command line: what it was asked to do, read before any window
// or instrument exists, and how the program ends.

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// How the program ends, for scripts. A command line or a job that cannot be
// used counts as refused: nothing began.
enum ExitStatus : int
{
    kExitCompleted = 0, // the run went to its end (also --plan, --help, --version)
    kExitRefused = 2,   // refused before it began
    kExitFaultStop = 3, // a fault stopped the run
    kExitStopped = 4,   // stopped: "Stop", a stop signal or the window closed
    // Every exposure completed, but some ran outside the timing tolerance.
    kExitTimingOutside = 5,
};

struct CommandLine
{
    enum class Mode
    {
        Window,  // no job: the window as always
        Open,    // veldra JOB
        Run,     // veldra --run JOB
        Plan,    // veldra --plan JOB
        Help,    // print `text` to standard output and end
        Version, // likewise
        Error,   // print `text` to standard error and end refused
    };
    Mode mode = Mode::Window;
    QString jobPath;
    // Given on the command line, these replace the job's ports.
    std::optional<QString> uvPort;
    std::optional<QString> stagePort;
    // "--progress json" (with "--run" only): the run's events as JSON lines
    // on standard output (app/progress_json.h).
    enum class Progress
    {
        None,
        Json,
    };
    Progress progress = Progress::None;
    QString text;
};

// Reads the arguments, the program's name first (as QCoreApplication::arguments
// gives them). `version` is what --version prints after the name.
CommandLine parseCommandLine(const QStringList &arguments, const QString &version);

// Whether "--run" puts its window on Qt's offscreen platform: when nobody chose
// a platform (`platformVariable`, QT_QPA_PLATFORM's value, is empty and the
// arguments hold no "-platform") and the session has no display. With a
// display the run shows its window as always; the other modes never build one.
bool runsOffscreen(const CommandLine &commandLine, const QStringList &arguments,
                   const QString &platformVariable, bool displayAvailable);

} // namespace app
