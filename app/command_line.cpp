/*
 * Turns the program's arguments into one CommandLine value before any window or instrument exists,
 * and decides whether a run's window goes to Qt's offscreen platform. parseCommandLine declares
 * every option on a QCommandLineParser, then checks in a fixed order: parse errors, help, version,
 * the job count, the port options, the choice of mode, an empty job path and finally --progress.
 * The first failed check returns at once as Mode::Error through error(), so a later check never
 * sees a command line an earlier one refused. runsOffscreen takes the parsed result together with
 * the raw arguments, the platform variable and whether a display exists.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace app {

namespace {

// The text is prefixed with the program's name and ends in a newline because it is written to
// standard error as it stands, e.g. "veldra: one job at a time (2 given)\n".
CommandLine error(const QString &text)
{
    CommandLine c;
    c.mode = CommandLine::Mode::Error;
    c.text = QStringLiteral("veldra: ") + text + QLatin1Char('\n');
    return c;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &version)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The operator's control program of the maskless photolithography station.\n"
                       "Without JOB the window opens empty; with JOB it opens that job."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption versionOption(
        QStringList{QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("Shows the program's version and ends."));
    const QCommandLineOption run(
        QStringLiteral("run"),
        QStringLiteral(
            "Opens JOB and starts its action at once; the program ends when the run ends, "
            "its exit status saying how: 0 completed, 2 refused before it began, "
            "3 fault stop, 4 stopped, 5 completed with timing outside its tolerance."),
        QStringLiteral("JOB"));
    const QCommandLineOption plan(
        QStringLiteral("plan"),
        QStringLiteral("Prints the plan of JOB (spots, masks, times, totals) "
                       "and ends without touching any instrument."),
        QStringLiteral("JOB"));
    const QCommandLineOption uvPort(QStringLiteral("uv-port"),
                                    QStringLiteral("The UV source's port, instead of the job's."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption stagePort(QStringLiteral("stage-port"),
                                       QStringLiteral("The stage's port, instead of the job's."),
                                       QStringLiteral("NAME"));
    const QCommandLineOption progress(
        QStringLiteral("progress"),
        QStringLiteral("With --run: \"json\" writes each event of the run (spot reached, mask "
                       "up, exposure done, way back, end) as one JSON object per line on "
                       "standard output, and nothing else there."),
        QStringLiteral("FORMAT"));
    parser.addOptions({help, versionOption, run, plan, uvPort, stagePort, progress});
    parser.addPositionalArgument(QStringLiteral("JOB"),
                                 QStringLiteral("A job file (.veldra-job) to open."),
                                 QStringLiteral("[JOB]"));

    // Parsing fails on an unknown option or a missing value, such as "--run" with no JOB after it,
    // and the parser's own message becomes the error text.
    if (!parser.parse(arguments)) {
        return error(parser.errorText());
    }
    CommandLine c;
    // Help is checked before every other rule, so "-h --run a --run b" prints the help instead of
    // the count error; version comes next with the same precedence.
    if (parser.isSet(help)) {
        c.mode = CommandLine::Mode::Help;
        c.text = parser.helpText();
        return c;
    }
    if (parser.isSet(versionOption)) {
        c.mode = CommandLine::Mode::Version;
        c.text = QStringLiteral("veldra %1\n").arg(version);
        return c;
    }

    const QStringList positional = parser.positionalArguments();
    // Jobs from all three sources are counted, and values() counts repeats: "veldra a.job --plan
    // b.job" gives 1 + 0 + 1 = 2 and "--run x --run y" gives 2, so both are refused.
    const int jobs = positional.size() + (parser.isSet(run) ? parser.values(run).size() : 0) +
                     (parser.isSet(plan) ? parser.values(plan).size() : 0);
    if (jobs > 1) {
        return error(QStringLiteral("one job at a time (%1 given)").arg(jobs));
    }
    // Both port options go through the same two checks; names().constFirst() supplies the name for
    // the message, e.g. "--uv-port is given more than once".
    for (const QCommandLineOption *port : {&uvPort, &stagePort}) {
        if (parser.values(*port).size() > 1) {
            return error(
                QStringLiteral("--%1 is given more than once").arg(port->names().constFirst()));
        }
        // A value of only spaces is refused like an empty one, and the stored value below is
        // trimmed the same way.
        if (parser.isSet(*port) && parser.value(*port).trimmed().isEmpty()) {
            return error(QStringLiteral("--%1 needs a port name").arg(port->names().constFirst()));
        }
    }
    if (parser.isSet(uvPort)) {
        c.uvPort = parser.value(uvPort).trimmed();
    }
    if (parser.isSet(stagePort)) {
        c.stagePort = parser.value(stagePort).trimmed();
    }

    // Since at most one source holds a job by now, the order of these branches decides nothing;
    // with no job at all the mode stays Window.
    if (parser.isSet(run)) {
        c.mode = CommandLine::Mode::Run;
        c.jobPath = parser.value(run);
    } else if (parser.isSet(plan)) {
        c.mode = CommandLine::Mode::Plan;
        c.jobPath = parser.value(plan);
    } else if (!positional.isEmpty()) {
        c.mode = CommandLine::Mode::Open;
        c.jobPath = positional.constFirst();
    }
    // An explicit empty name, such as --run "" or an empty positional argument, still sets a mode
    // and is refused here.
    if (c.mode != CommandLine::Mode::Window && c.jobPath.isEmpty()) {
        return error(QStringLiteral("the job file's name is empty"));
    }
    // The --progress checks come after the mode is known because the option is valid with Run
    // only; "--plan j --progress json" is refused.
    if (parser.isSet(progress)) {
        if (parser.values(progress).size() > 1) {
            return error(QStringLiteral("--progress is given more than once"));
        }
        if (c.mode != CommandLine::Mode::Run) {
            return error(QStringLiteral("--progress goes with --run only"));
        }
        // The comparison is exact and case-sensitive, so "JSON" is refused with the given value
        // quoted.
        if (parser.value(progress) != QLatin1String("json")) {
            return error(QStringLiteral("--progress takes json (\"%1\" given)")
                             .arg(parser.value(progress)));
        }
        c.progress = CommandLine::Progress::Json;
    }
    return c;
}

// The result is true only in Run mode with no platform variable, no display and no "-platform"
// argument. contains() matches whole arguments, so only "-platform" standing as its own element
// counts as a choice.
bool runsOffscreen(const CommandLine &commandLine, const QStringList &arguments,
                   const QString &platformVariable, bool displayAvailable)
{
    if (commandLine.mode != CommandLine::Mode::Run || !platformVariable.isEmpty() ||
        displayAvailable) {
        return false;
    }
    return !arguments.contains(QStringLiteral("-platform"));
}

} // namespace app
