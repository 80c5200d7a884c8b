#include "app/command_line.h"
#include "app/exposure_setup.h"
#include "app/job_command.h"
#include "app/message_handler.h"
#include "app/progress_json.h"
#include "app/stop_signals.h"
#include "platform/thread_guard.h"
#include "platform/console_output.h"
#include "platform/display.h"
#include "platform/standard_output.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QMessageBox>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

const QString kVersion = QStringLiteral(VELDRA_VERSION);

// Whether the arguments hold one of Qt's own options ("-platform", "-style"):
// one dash and a word. Ours are "--word", "-h" and "-v".
bool hasQtOption(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (a.size() > 2 && a.startsWith(QLatin1Char('-')) && a[1] != QLatin1Char('-')) {
            return true;
        }
    }
    return false;
}

// The answer of a command line that needs no window, on the starting
// console; nothing for one that opens the window.
std::optional<int> answer(const app::CommandLine &commandLine)
{
    using Mode = app::CommandLine::Mode;
    if (commandLine.mode == Mode::Window || commandLine.mode == Mode::Open ||
        commandLine.mode == Mode::Run) {
        return std::nullopt;
    }
    platform::joinStartingConsole();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return app::answerWithoutWindow(commandLine, out, err);
}

// Help, version, "--plan" and a wrong command line end before any window
// exists, so they work on a machine without a display. Qt's own options are
// still in the arguments here: with one of them, a command line that looks
// wrong is read again once the window's application has taken them out.
// A run on a machine without a display, where nobody chose a platform, puts
// its window on the offscreen platform.
std::optional<int> answerBeforeTheWindow(int argc, char **argv)
{
    std::optional<int> status;
    {
        QCoreApplication core(argc, argv);
        const app::CommandLine commandLine = app::parseCommandLine(core.arguments(), kVersion);
        if (commandLine.mode != app::CommandLine::Mode::Error || !hasQtOption(core.arguments())) {
            status = answer(commandLine);
        }
        if (app::runsOffscreen(commandLine, core.arguments(),
                               qEnvironmentVariable("QT_QPA_PLATFORM"),
                               platform::displayAvailable())) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    return status;
}

// The command line's job in the window, its ports replaced by the command
// line's; false, after the box that lists its problems.
bool openJob(VELDRA &window, const app::CommandLine &commandLine)
{
    const app::CommandLineJob opened = app::openCommandLineJob(commandLine);
    if (!opened.ok) {
        QMessageBox::warning(&window, window.windowTitle(), opened.problems);
        return false;
    }
    window.showJob(opened.job, commandLine.jobPath, opened.sha256);
    return true;
}

// The run's record folder, absolute (the record names it from the working
// directory); empty when the run has none.
QString recordFolder(const VELDRA &window)
{
    const QString folder = window.lastRunFolder();
    return folder.isEmpty() ? folder : QDir(folder).absolutePath();
}

// "--run": the job opened and its action started without a click; the program
// ends when the run ends, its exit status saying how. Nobody answers a box:
// what one would say goes to standard error.
// With "--progress json" (`events` not null) the run's events are handed on
// as they come, and the end's line is the last.
int runJob(QApplication &application, VELDRA &window, const app::CommandLine &commandLine,
           app::ProgressEvents *events)
{
    platform::joinStartingConsole();
    window.setNoBoxes(true);
    const auto refused = [&window, events] {
        if (events != nullptr) {
            const QString folder = recordFolder(window);
            events->end(app::runOutcomeText(app::kExitRefused, false, !folder.isEmpty()),
                        app::kExitRefused, folder);
        }
        return app::kExitRefused;
    };
    const app::CommandLineJob opened = app::openCommandLineJob(commandLine);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.problems.toLocal8Bit().constData());
        std::fflush(stderr);
        return refused();
    }
    // A board that did not open exposes nothing: the run is refused before
    // anything of it happens.
    if (window.refuseRunWithoutBoard(opened.job.action)) {
        return refused();
    }
    window.showJob(opened.job, commandLine.jobPath, opened.sha256);
    if (events != nullptr) {
        QObject::connect(&window, &VELDRA::runProgress, &window,
                         [&window, events](const run::RunProgress &where) {
                             if (const run::ExposurePlan *plan = window.currentPlan()) {
                                 events->progress(*plan, where);
                             }
                         });
        QObject::connect(&window, &VELDRA::exposureResult, &window,
                         [events](const run::ExposureResult &result) { events->exposure(result); });
        QObject::connect(&window, &VELDRA::runFinished, &window, [&window, events] {
            const int status = window.lastRunExitStatus();
            const QString folder = recordFolder(window);
            events->end(app::runOutcomeText(
                            status, window.lastRunOutcome().kind == RunOutcome::FaultStopped,
                            !folder.isEmpty()),
                        status, folder);
        });
    }
    // The window closed by hand stops the run; the program ends with the run.
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(
        &window, &VELDRA::runFinished, &application,
        [&application, &window] { application.exit(window.lastRunExitStatus()); },
        Qt::QueuedConnection);
    window.show();
    if (!window.startJobAction()) {
        return refused();
    }
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Before any other thread starts: they inherit what this thread has set.
    platform::guardThisThread();
    if (const std::optional<int> status = answerBeforeTheWindow(argc, argv)) {
        return *status;
    }
    QApplication app(argc, argv);
    const app::CommandLine commandLine = app::parseCommandLine(app.arguments(), kVersion);
    if (const std::optional<int> status = answer(commandLine)) {
        return *status;
    }
    qInstallMessageHandler(messageHandler);
    // With "--progress json" standard output carries the run's events alone:
    // whatever else would go there (the board adapter's steps, a library's
    // own texts) goes to standard error, from before the board is opened.
    std::unique_ptr<app::ProgressEvents> events;
    if (commandLine.progress == app::CommandLine::Progress::Json) {
        platform::joinStartingConsole();
        std::FILE *kept = platform::keepStandardOutputApart();
        std::FILE *out = kept != nullptr ? kept : stdout;
        events = std::make_unique<app::ProgressEvents>([out](const QByteArray &line) {
            std::fwrite(line.constData(), 1, std::size_t(line.size()), out);
            std::fflush(out);
        });
    }
    prepareExposurePath();
    VELDRA window(nullptr, Qt::WindowFlags());
    StopSignals stopSignals(&window, &window);
    if (commandLine.mode == app::CommandLine::Mode::Run) {
        return runJob(app, window, commandLine, events.get());
    }
    window.show();
    if (commandLine.mode == app::CommandLine::Mode::Open) {
        // A job that does not open leaves the window as it starts, after its box.
        openJob(window, commandLine);
    }
    return app.exec();
}
