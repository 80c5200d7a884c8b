// Time from a failed black-frame trigger to the shutter close at the lamp, on
// the whole virtual station, from the instruments' journals.
//
// The main window is built in a prepared working directory, as the program
// builds it, with the virtual UV source running as a child on ports/COM3 and
// the virtual board and stage loaded through the library path. The board is
// told to fail the trigger that should take the mask down in every run: a
// single-mask run on one spot takes three triggers (the pair that shows the
// mask, then the black frame), so the 3rd, 6th, 9th ... fail. Each failure
// ends its run as a fault stop; its box is answered and the next run starts.
//
// For each failure the latency runs from the board's FAIL line (stamped when
// the trigger was refused) to the lamp's first "RX S0" after it: the close the
// exposure timer's thread writes at once. Beside it, as the baseline, the
// lamp's second "RX S0": the fault stop's own close, sent from the GUI thread
// once the failure has reached it. Printed: median and maximum of both in
// microseconds, their ratio, and the goal: a median under 2 ms. (On a real
// 9600-baud line "S0\r" itself takes another 3.1 ms.)
//
// Run: <build>/bin/shutter_close_bench [faults]   (default 50). It puts
// <build>/lib on LD_LIBRARY_PATH and starts again by itself.

#include "bench/bench_support.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// "command:19:3,command:19:6,...": the black frame of each of `faults` runs.
QByteArray blackFrameFailures(int faults)
{
    QByteArray rules;
    for (int run = 1; run <= faults; ++run) {
        if (!rules.isEmpty())
            rules += ',';
        rules += "command:19:" + QByteArray::number(3 * run);
    }
    return rules;
}

// The first and second "RX S0" of the lamp after each failed trigger.
struct Latencies
{
    std::vector<double> timerThread, guiThread;
};

bool measure(const QString &boardJournal, const QString &uvJournal, int faults, Latencies &out)
{
    std::vector<long long> failures, closes;
    for (const bench::JournalLine &line : bench::readJournal(boardJournal))
        if (line.event == "FAIL" && line.field("call") == "command:19")
            failures.push_back(line.us);
    QFile uv(uvJournal);
    if (!uv.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : uv.readAll().split('\n'))
        if (line.endsWith(" RX S0"))
            closes.push_back(line.split(' ').value(0).toLongLong());
    if (int(failures.size()) != faults) {
        std::fprintf(stderr, "the board failed %zu triggers, not %d\n", failures.size(), faults);
        return false;
    }
    for (long long failed : failures) {
        std::vector<long long> after;
        for (long long close : closes)
            if (close >= failed && after.size() < 2)
                after.push_back(close);
        if (after.size() < 2) {
            std::fprintf(stderr, "a failure at %lld us was not followed by two closes\n", failed);
            return false;
        }
        out.timerThread.push_back(double(after[0] - failed));
        out.guiThread.push_back(double(after[1] - failed));
    }
    return true;
}

void printRow(const char *name, const std::vector<double> &v)
{
    const bench::Summary s = bench::summarize(v);
    std::printf("%-48s %5zu %9.1f %9.1f\n", name, v.size(), s.median, s.max);
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int faults = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::WorkDir work;
    const QStringList masks = work.makeMasks(1);
    const QString boardJournal = work.filePath(QStringLiteral("board.journal"));
    const QString uvJournal = work.filePath(QStringLiteral("uv.journal"));
    qputenv("WLP_SIM_JOURNAL", QFile::encodeName(boardJournal));
    qputenv("TANGO_SIM_JOURNAL", QFile::encodeName(work.filePath(QStringLiteral("stage.journal"))));
    qputenv("TANGO_SIM_VELOCITY_MM_S", "100");
    qputenv("WLP_SIM_TYPE", "2");
    qputenv("WLP_SIM_FAIL", blackFrameFailures(faults));
    qunsetenv("WLP_SIM_MEMORY_MB");
    qunsetenv("WLP_SIM_FIRMWARE");

    // The virtual UV source, linked where the window looks for "COM3".
    QProcess uvSource;
    uvSource.setProgram(QString::fromStdString(bench::binaryDir()) +
                        QStringLiteral("/veldra_uv_sim"));
    uvSource.setArguments({QStringLiteral("--link"), work.filePath(QStringLiteral("ports/COM3")),
                           QStringLiteral("--journal"), uvJournal, QStringLiteral("--close-ms"),
                           QStringLiteral("20"), QStringLiteral("--exit-with-parent")});
    uvSource.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    uvSource.start();
    if (!uvSource.waitForStarted(5000) ||
        !waitFor([&] { return QFileInfo::exists(work.filePath(QStringLiteral("ports/COM3"))); },
                 5000)) {
        std::fprintf(stderr, "the virtual UV source did not start: %s\n",
                     qPrintable(uvSource.program()));
        return 1;
    }

    bench::MessageBoxCloser closer;
    bool done = true;
    {
        bench::Silence quiet; // the board adapter's console texts
        auto window = std::make_unique<VELDRA>();
        FileDialogs dialogs;
        dialogs.openFileName = [masks](QWidget *, const QString &, const QString &,
                                       const QString &) { return masks.first(); };
        window->setFileDialogs(dialogs);
        window->findChild<QPushButton *>(QStringLiteral("openButton"))->click();
        window->findChild<QLineEdit *>(QStringLiteral("shutterTimeEdit"))
            ->setText(QStringLiteral("0.005"));
        window->findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))
            ->setText(QStringLiteral("0.01"));
        QPushButton *action = window->findChild<QPushButton *>(QStringLiteral("keslActionButton"));
        QPushButton *stop = window->findChild<QPushButton *>(QStringLiteral("stopButton"));
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        // The lamp under control and its start-up close done.
        waitFor([] { return false; }, 500);
        for (int run = 0; run < faults && done; ++run) {
            const int boxes = closer.texts.size();
            action->click();
            done = waitFor([&] { return closer.texts.size() > boxes; }, 10000) &&
                   waitFor([&] { return !stop->isEnabled() && tabs->isEnabled(); }, 10000);
            if (!done)
                std::fprintf(stderr, "run %d did not end in a fault stop\n", run + 1);
        }
    }
    uvSource.terminate();
    uvSource.waitForFinished(5000);
    Latencies latencies;
    if (!done || !measure(boardJournal, uvJournal, faults, latencies)) {
        for (const QString &box : closer.texts)
            std::fprintf(stderr, "message box: %s\n", qPrintable(box));
        return 1;
    }

    std::printf("Shutter close after a failed black-frame trigger on the virtual station: "
                "%d faults.\n",
                faults);
    std::printf("From the board's FAIL line to the lamp's RX S0, in microseconds:\n");
    std::printf("%-48s %5s %9s %9s\n", "", "n", "median", "max");
    printRow("close from the timer's thread (first S0)", latencies.timerThread);
    printRow("fault stop's close from the GUI thread (second)", latencies.guiThread);
    const double median = bench::summarize(latencies.timerThread).median;
    const double baseline = bench::summarize(latencies.guiThread).median;
    std::printf("The timer's thread is %.1fx sooner than the GUI thread (medians).\n",
                median > 0 ? baseline / median : 0.0);
    std::printf("Goal: median under 2 ms: %s (%.1f us)\n", median < 2000.0 ? "met" : "MISSED",
                median);
    return 0;
}
