// Dead time between the spots of a list exposure on the whole virtual station,
// from the instruments' journals.
//
// The main window is built in a prepared working directory, as the program
// builds it, with the virtual UV source running as a child on ports/COM3 and the
// virtual board and stage loaded through the library path. A list of 10 masks of
// 10 ms is exposed on a 5 x 5 grid with waits of 10 ms between the spots (steps
// of 0.5 mm at a stage velocity of 100 mm/s: each move takes 5 ms).
//
// For each pair of neighbouring spots the gap runs from the black frame's STEP
// (the end of one spot's exposure) to the next mask's STEP in the board's
// journal. The dead time is that gap less the wait (10 ms) and less the move's
// own time (the stage journal's took= of the MoveRel in between): the time the
// program itself adds. Printed: the dead time's median, 99th percentile and
// maximum in microseconds, and the goal: a median under 2 ms. For comparison,
// the whole gap and the wait plus the move, and the dead time in two parts:
// before the move (from the black frame to the move's start, less the wait: the
// clear reaching the window and the wait's timer) and after it (from the move's
// return to the next mask's STEP: the window showing the next mask).
//
// Run: <build>/bin/dead_time_bench [runs]   (default 8 runs of 24 gaps). It puts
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
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kMasks = 10;
constexpr int kGrid = 5;
constexpr long long kWaitUs = 10000;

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

struct Gaps
{
    std::vector<double> dead, whole, waitAndMove, beforeMove, afterMove;
};

// One list exposure on a fresh station; adds its gaps to `gaps`.
bool runOnce(const QStringList &masks, const bench::WorkDir &work, Gaps &gaps, QStringList &boxes)
{
    const QString boardJournal = work.filePath(QStringLiteral("board.journal"));
    const QString stageJournal = work.filePath(QStringLiteral("stage.journal"));
    QFile::remove(boardJournal);
    QFile::remove(stageJournal);

    bench::MessageBoxCloser closer;
    bench::Silence quiet; // the board adapter's console texts
    auto window = std::make_unique<VELDRA>();
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    window->setFileDialogs(dialogs);
    auto button = [&](const char *name) {
        return window->findChild<QPushButton *>(QLatin1String(name));
    };
    auto edit = [&](const char *name) {
        return window->findChild<QLineEdit *>(QLatin1String(name));
    };
    button("addButton")->click();
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("maskTable"));
    if (table == nullptr || table->rowCount() != kMasks) {
        std::fprintf(stderr, "the mask list did not take the masks\n");
        return false;
    }
    for (int row = 0; row < table->rowCount(); ++row)
        table->item(row, 1)->setText(QStringLiteral("10"));
    edit("rowEdit")->setText(QString::number(kGrid));
    edit("columnEdit")->setText(QString::number(kGrid));
    edit("xStepEdit")->setText(QStringLiteral("0.5"));
    edit("yStepEdit")->setText(QStringLiteral("0.5"));
    edit("interMovingEdit")->setText(QStringLiteral("0.01"));

    QPushButton *stop = button("stopButton");
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    button("listActionButton")->click();
    if (!waitFor([&] { return stop->isEnabled(); }, 5000) ||
        !waitFor([&] { return !stop->isEnabled() && tabs->isEnabled(); }, 60000)) {
        std::fprintf(stderr, "the list exposure did not run to its end\n");
        return false;
    }
    window.reset();
    boxes << closer.texts;

    const std::vector<bench::Shown> shown = bench::exposures(bench::readJournal(boardJournal));
    const std::vector<bench::JournalLine> stage = bench::readJournal(stageJournal);
    if (shown.size() != std::size_t(kGrid * kGrid)) {
        std::fprintf(stderr, "the board showed %zu exposures, not %d\n", shown.size(),
                     kGrid * kGrid);
        return false;
    }
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const long long blackUs = shown[i].offUs, maskUs = shown[i + 1].onUs;
        // The move between the two spots: a stage call ends at its stamp and began
        // `took` before it.
        int moves = 0;
        long long tookUs = 0, moveStartUs = 0, moveEndUs = 0;
        for (const bench::JournalLine &call : stage) {
            if (call.event != "LSX_MoveRel" || call.us < blackUs || call.us > maskUs)
                continue;
            ++moves;
            tookUs = std::atoll(call.field("took").c_str());
            moveEndUs = call.us;
            moveStartUs = call.us - tookUs;
        }
        if (moves != 1) {
            std::fprintf(stderr, "%d moves between spot %zu and the next\n", moves, i);
            return false;
        }
        const double whole = double(maskUs - blackUs);
        gaps.whole.push_back(whole);
        gaps.waitAndMove.push_back(double(kWaitUs + tookUs));
        gaps.dead.push_back(whole - double(kWaitUs + tookUs));
        gaps.beforeMove.push_back(double(moveStartUs - blackUs - kWaitUs));
        gaps.afterMove.push_back(double(maskUs - moveEndUs));
    }
    return true;
}

void printRow(const char *name, const std::vector<double> &v)
{
    const bench::Summary s = bench::summarize(v);
    std::printf("%-40s %5zu %9.1f %9.1f %9.1f %9.1f\n", name, v.size(), s.median, s.p99, s.max,
                s.min);
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::WorkDir work;
    const QStringList masks = work.makeMasks(kMasks);
    qputenv("WLP_SIM_JOURNAL", QFile::encodeName(work.filePath(QStringLiteral("board.journal"))));
    qputenv("TANGO_SIM_JOURNAL", QFile::encodeName(work.filePath(QStringLiteral("stage.journal"))));
    qputenv("TANGO_SIM_VELOCITY_MM_S", "100");
    qputenv("WLP_SIM_TYPE", "2");
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("WLP_SIM_MEMORY_MB");
    qunsetenv("WLP_SIM_FIRMWARE");

    // The virtual UV source, linked where the window looks for "COM3".
    QProcess uvSource;
    uvSource.setProgram(QString::fromStdString(bench::binaryDir()) +
                        QStringLiteral("/veldra_uv_sim"));
    uvSource.setArguments({QStringLiteral("--link"), work.filePath(QStringLiteral("ports/COM3")),
                           QStringLiteral("--journal"), work.filePath(QStringLiteral("uv.journal")),
                           QStringLiteral("--close-ms"), QStringLiteral("20"),
                           QStringLiteral("--exit-with-parent")});
    uvSource.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    uvSource.start();
    if (!uvSource.waitForStarted(5000) ||
        !waitFor([&] { return QFileInfo::exists(work.filePath(QStringLiteral("ports/COM3"))); },
                 5000)) {
        std::fprintf(stderr, "the virtual UV source did not start: %s\n",
                     qPrintable(uvSource.program()));
        return 1;
    }

    Gaps gaps;
    QStringList boxes;
    bool done = true;
    for (int r = 0; r < runs && done; ++r)
        done = runOnce(masks, work, gaps, boxes);
    uvSource.terminate();
    uvSource.waitForFinished(5000);
    for (const QString &box : boxes)
        std::fprintf(stderr, "message box: %s\n", qPrintable(box));
    if (!done)
        return 1;

    std::printf("Dead time between spots on the virtual station: list of %d masks of 10 ms, "
                "%d x %d grid, waits of 10 ms, moves of 0.5 mm at 100 mm/s; %d runs.\n",
                kMasks, kGrid, kGrid, runs);
    std::printf("From the journals, in microseconds:\n");
    std::printf("%-40s %5s %9s %9s %9s %9s\n", "", "n", "median", "p99", "max", "min");
    printRow("dead time (gap - wait - move)", gaps.dead);
    printRow("  before the move (less the wait)", gaps.beforeMove);
    printRow("  after the move", gaps.afterMove);
    printRow("gap (black STEP to next mask STEP)", gaps.whole);
    printRow("wait + move (took=)", gaps.waitAndMove);
    const double median = bench::summarize(gaps.dead).median;
    std::printf("Goal: median dead time under 2 ms: %s (%.1f us)\n",
                median < 2000.0 ? "met" : "MISSED", median);
    return 0;
}
