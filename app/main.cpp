#include "app/command_line.h"
#include "app/exposure_setup.h"
#include "app/job_command.h"
#include "app/message_handler.h"
#include "app/stop_signals.h"
#include "platform/thread_guard.h"
#include "platform/console_output.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QMessageBox>
#include <QCoreApplication>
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
std::optional<int> answerBeforeTheWindow(int argc, char **argv)
{
    std::optional<int> status;
    {
        QCoreApplication core(argc, argv);
        const app::CommandLine commandLine = app::parseCommandLine(core.arguments(), kVersion);
        if (commandLine.mode != app::CommandLine::Mode::Error || !hasQtOption(core.arguments())) {
            status = answer(commandLine);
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

// "--run": the job opened and its action started without a click; the program
// ends when the run ends, its exit status saying how. Nobody answers a box:
// what one would say goes to standard error.
int runJob(QApplication &application, VELDRA &window, const app::CommandLine &commandLine)
{
    platform::joinStartingConsole();
    window.setNoBoxes(true);
    const app::CommandLineJob opened = app::openCommandLineJob(commandLine);
    if (!opened.ok) {
        std::fprintf(stderr, "%s\n", opened.problems.toLocal8Bit().constData());
        std::fflush(stderr);
        return app::kExitRefused;
    }
    // A board that did not open exposes nothing: the run is refused before
    // anything of it happens.
    if (window.refuseRunWithoutBoard(opened.job.action)) {
        return app::kExitRefused;
    }
    window.showJob(opened.job, commandLine.jobPath, opened.sha256);
    // The window closed by hand stops the run; the program ends with the run.
    application.setQuitOnLastWindowClosed(false);
    QObject::connect(
        &window, &VELDRA::runFinished, &application,
        [&application, &window] { application.exit(window.lastRunExitStatus()); },
        Qt::QueuedConnection);
    window.show();
    if (!window.startJobAction()) {
        return app::kExitRefused;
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
    prepareExposurePath();
    VELDRA window(nullptr, Qt::WindowFlags());
    StopSignals stopSignals(&window, &window);
    if (commandLine.mode == app::CommandLine::Mode::Run) {
        return runJob(app, window, commandLine);
    }
    window.show();
    if (commandLine.mode == app::CommandLine::Mode::Open) {
        // A job that does not open leaves the window as it starts, after its box.
        openJob(window, commandLine);
    }
    return app.exec();
}
