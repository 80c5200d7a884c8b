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
// Then the same runs with the black frame's trigger hung instead of failed
// (WLP_SIM_HANG, 300 ms each, so that the board is free again for the next
// run): the exposure watchdog closes the shutter. The latency runs from the
// watchdog's deadline (the mask's STEP + its 5 ms + the 10 ms margin) to the
// lamp's first "RX S0" after the hang began; the goal: a maximum under 100 ms
// past the mask's time, and the median beside the failed trigger's.
//
// Run: <build>/bin/shutter_close_bench [faults]   (default 50; a fifth of them
// hung). It puts <build>/lib on LD_LIBRARY_PATH and starts again by itself.

#include "bench/bench_support.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QDir>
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

using bench::waitFor;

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

// When the lamp received each "S0", from its journal.
bool lampCloses(const QString &uvJournal, std::vector<long long> &closes)
{
    QFile uv(uvJournal);
    if (!uv.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : uv.readAll().split('\n'))
        if (line.endsWith(" RX S0"))
            closes.push_back(line.split(' ').value(0).toLongLong());
    return true;
}

// "command:19:3=300,command:19:6=300,...": the black frame of each of `runs` held.
QByteArray blackFrameHangs(int runs)
{
    QByteArray rules;
    for (int run = 1; run <= runs; ++run) {
        if (!rules.isEmpty())
            rules += ',';
        rules += "command:19:" + QByteArray::number(3 * run) + "=300";
    }
    return rules;
}

// The first "RX S0" of the lamp after each hung trigger, from the watchdog's
// deadline: the mask's last STEP before the hang + its time + the margin.
bool measureHangs(const QString &boardJournal, const QString &uvJournal, int runs, int maskMs,
                  std::vector<double> &out)
{
    std::vector<long long> deadlines, closes;
    long long maskUp = -1;
    for (const bench::JournalLine &line : bench::readJournal(boardJournal)) {
        if (line.event == "STEP" && std::atoi(line.field("slot").c_str()) % 2 == 1)
            maskUp = line.us;
        if (line.event == "HANG" && maskUp >= 0)
            deadlines.push_back(maskUp + (maskMs + 10) * 1000LL);
    }
    if (!lampCloses(uvJournal, closes))
        return false;
    if (int(deadlines.size()) != runs) {
        std::fprintf(stderr, "the board hung %zu triggers, not %d\n", deadlines.size(), runs);
        return false;
    }
    for (long long deadline : deadlines) {
        // The close may come a hair before the deadline as the journals' clocks read it.
        const long long from = deadline - (maskMs + 10) * 1000LL;
        long long first = -1;
        for (long long close : closes)
            if (close >= from && first < 0)
                first = close;
        if (first < 0) {
            std::fprintf(stderr, "a hang after %lld us was not followed by a close\n", from);
            return false;
        }
        out.push_back(double(first - deadline));
    }
    return true;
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
    if (!lampCloses(uvJournal, closes))
        return false;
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

// Runs `faults` single-mask runs of 5 ms on the virtual station, each of
// which ends in a fault stop, with the board's setting `knob` = `rules`; after
// each the window's box is answered. False when a run did not end so.
bool runFaultStops(bench::WorkDir &work, const char *knob, const QByteArray &rules, int faults,
                   int pauseMs, QStringList &boxes)
{
    // The window's working directory: its ports, its black frame.
    QDir::setCurrent(QFileInfo(work.filePath(QStringLiteral("ports"))).absolutePath());
    const QStringList masks = work.makeMasks(1);
    const QString uvJournal = work.filePath(QStringLiteral("uv.journal"));
    bench::virtualInstruments(work, "100");
    qputenv(knob, rules);

    QProcess uvSource;
    if (!bench::startUvSource(uvSource, work)) {
        return false;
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
            const int before = closer.texts.size();
            action->click();
            done = waitFor([&] { return closer.texts.size() > before; }, 10000) &&
                   waitFor([&] { return !stop->isEnabled() && tabs->isEnabled(); }, 10000);
            if (!done)
                std::fprintf(stderr, "run %d did not end in a fault stop\n", run + 1);
            // A hung call returns before the next run may use the board.
            waitFor([] { return false; }, pauseMs);
        }
    }
    uvSource.terminate();
    uvSource.waitForFinished(5000);
    boxes = closer.texts;
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int faults = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int hangs = std::max(1, faults / 5);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::WorkDir failWork;
    bench::WorkDir hangWork;
    QStringList boxes;
    Latencies latencies;
    std::vector<double> hung;
    const bool done =
        runFaultStops(failWork, "WLP_SIM_FAIL", blackFrameFailures(faults), faults, 0, boxes) &&
        measure(failWork.filePath(QStringLiteral("board.journal")),
                failWork.filePath(QStringLiteral("uv.journal")), faults, latencies) &&
        runFaultStops(hangWork, "WLP_SIM_HANG", blackFrameHangs(hangs), hangs, 350, boxes) &&
        measureHangs(hangWork.filePath(QStringLiteral("board.journal")),
                     hangWork.filePath(QStringLiteral("uv.journal")), hangs, 5, hung);
    if (!done) {
        for (const QString &box : boxes)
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

    const bench::Summary h = bench::summarize(hung);
    std::printf("\nShutter close after a hung black-frame trigger (the watchdog): %d hangs.\n",
                hangs);
    std::printf("From the watchdog's deadline to the lamp's RX S0, in microseconds:\n");
    std::printf("%-48s %5s %9s %9s\n", "", "n", "median", "max");
    printRow("close from the watchdog's thread", hung);
    std::printf("Against the failed trigger's close (medians): %.1fx.\n",
                median > 0 ? h.median / median : 0.0);
    std::printf("Goal: every close within 100 ms of the mask's time: %s (max %.1f us past the "
                "deadline, which is 10 ms past the mask's time)\n",
                h.max + 10000.0 < 100000.0 ? "met" : "MISSED", h.max);
    return 0;
}
