// Dead time between the spots of a list exposure on the whole virtual station,
// from the instruments' journals, as an operator gets it: in the main window,
// shown (under the offscreen platform unless QT_QPA_PLATFORM says otherwise),
// and through the command line, `veldra --run` of the same job.
//
// The window is built in a prepared working directory, as the program builds
// it, with the virtual UV source running as a child on ports/COM3 and the
// virtual board and stage loaded through the library path. A list of 10 masks
// of 1 ms is exposed without waits on grids of 10 x 10, 30 x 30 and 100 x 100
// spots, with moves that take no time (a stage velocity of 0: instantaneous).
//
// For each pair of neighbouring spots the gap runs from the black frame's STEP
// (the end of one spot's exposure) to the next mask's STEP in the board's
// journal. The dead time is that gap less the move's own time (the stage
// journal's took= of the MoveRel in between; the wait is 0): the time the
// program itself adds. Printed per grid and per way of running: the dead
// time's median, 99th percentile, maximum and minimum in microseconds, then
// how the median and the 99th percentile grow from 100 to 10,000 spots (their
// ratios), and the goal: a median under 1 ms at every size.
//
// A run that has not ended within the time limit is stopped (the "Stop"
// button; SIGINT for `--run`) and its gaps up to there are counted, so that a
// slow program still gives its figures for the largest grid.
//
// Run: <build>/bin/dead_time_bench [runs] [limit_s] [window|cli|both]
// (default 1 run per grid, 120 s each, both). It puts <build>/lib on
// LD_LIBRARY_PATH and starts again by itself.

#include "bench/station_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::waitFor;

constexpr int kMasks = 10;
constexpr int kMaskMs = 1;
constexpr int kSides[] = {10, 30, 100};

struct Gaps
{
    std::vector<double> dead, beforeMove, afterMove;
    int spots = 0;       // reached, over all runs
    int plannedSpots = 0; // over all runs
    bool stopped = false; // a run was stopped at the time limit
};

// The gaps of one run from its journals; false when they do not read.
bool addGaps(const QString &boardJournal, const QString &stageJournal, Gaps &gaps)
{
    const std::vector<bench::Shown> shown = bench::exposures(bench::readJournal(boardJournal));
    const std::vector<bench::JournalLine> stage = bench::readJournal(stageJournal);
    std::vector<const bench::JournalLine *> moves;
    for (const bench::JournalLine &call : stage) {
        if (call.event == "LSX_MoveRel")
            moves.push_back(&call);
    }
    gaps.spots += int(shown.size());
    if (shown.size() < 2) {
        std::fprintf(stderr, "the board showed %zu exposures\n", shown.size());
        return false;
    }
    std::size_t m = 0;
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        const long long blackUs = shown[i].offUs, maskUs = shown[i + 1].onUs;
        // The move between the two spots: a stage call ends at its stamp and
        // began `took` before it.
        while (m < moves.size() && moves[m]->us < blackUs)
            ++m;
        if (m >= moves.size() || moves[m]->us > maskUs ||
            (m + 1 < moves.size() && moves[m + 1]->us <= maskUs)) {
            std::fprintf(stderr, "not one move between spot %zu and the next\n", i + 1);
            return false;
        }
        const long long tookUs = std::atoll(moves[m]->field("took").c_str());
        const long long moveEndUs = moves[m]->us;
        const long long moveStartUs = moveEndUs - tookUs;
        gaps.dead.push_back(double(maskUs - blackUs - tookUs));
        gaps.beforeMove.push_back(double(moveStartUs - blackUs));
        gaps.afterMove.push_back(double(maskUs - moveEndUs));
    }
    return true;
}

struct Journals
{
    QString board, stage;
    explicit Journals(const bench::Station &station)
        : board(station.journal("board.journal")), stage(station.journal("stage.journal"))
    {
        QFile::remove(board);
        QFile::remove(stage);
    }
};

// One list exposure in a shown window on a fresh station; adds its gaps.
bool runInWindow(const bench::Station &station, int side, int limitS, Gaps &gaps,
                 QStringList &boxes)
{
    const Journals journals(station);
    bench::StationWindow window(station.masks);
    if (!window.typeListRun(kMasks, kMaskMs, side))
        return false;

    window.button("listActionButton")->click();
    if (!waitFor([&] { return window.button("stopButton")->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "the list exposure did not start\n");
        return false;
    }
    if (!waitFor([&] { return window.ended(); }, limitS * 1000)) {
        gaps.stopped = true;
        if (!window.stopAndWait()) {
            std::fprintf(stderr, "the list exposure did not stop\n");
            return false;
        }
    }
    boxes << window.boxes();
    gaps.plannedSpots += side * side;
    return addGaps(journals.board, journals.stage, gaps);
}

// The same job through `veldra --run`; adds its gaps.
bool runFromCommandLine(const bench::Station &station, int side, int limitS, Gaps &gaps)
{
    const bench::WorkDir &work = station.work;
    const Journals journals(station);
    const QString jobPath = bench::writeListJob(station, side, kMaskMs);
    if (jobPath.isEmpty())
        return false;

    QProcess veldra;
    veldra.setProgram(QString::fromStdString(bench::binaryDir()) + QStringLiteral("/veldra"));
    veldra.setArguments({QStringLiteral("--run"), jobPath});
    veldra.setWorkingDirectory(work.filePath(QStringLiteral(".")));
    veldra.setStandardOutputFile(QProcess::nullDevice());
    veldra.setStandardErrorFile(work.filePath(QStringLiteral("run.err")));
    veldra.start();
    if (!veldra.waitForStarted(10000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(veldra.program()));
        return false;
    }
    if (!veldra.waitForFinished(limitS * 1000)) {
        gaps.stopped = true;
        ::kill(pid_t(veldra.processId()), SIGINT); // the program's own stop
        if (!veldra.waitForFinished(60000)) {
            std::fprintf(stderr, "veldra --run did not stop\n");
            veldra.kill();
            veldra.waitForFinished(5000);
            return false;
        }
    }
    gaps.plannedSpots += side * side;
    const int reachedBefore = gaps.spots;
    const bool read = addGaps(journals.board, journals.stage, gaps);
    if (veldra.exitCode() != 0 || gaps.spots - reachedBefore < side * side) {
        // Not a whole run: say how it ended.
        QFile err(work.filePath(QStringLiteral("run.err")));
        const QString said = err.open(QIODevice::ReadOnly)
                                 ? QString::fromUtf8(err.readAll()).trimmed().section(QLatin1Char('\n'), -3)
                                 : QString();
        std::printf("  (veldra --run ended with status %d after %d of %d spots: %s)\n",
                    veldra.exitCode(), gaps.spots - reachedBefore, side * side, qPrintable(said));
    }
    return read;
}

void printRow(const char *name, const std::vector<double> &v)
{
    const bench::Summary s = bench::summarize(v);
    std::printf("%-36s %6zu %9.1f %9.1f %9.1f %9.1f\n", name, v.size(), s.median, s.p99, s.max,
                s.min);
}

} // namespace

int main(int argc, char **argv)
{
    bench::stationProcess(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const int limitS = argc > 2 ? std::max(1, std::atoi(argv[2])) : 120;
    const std::string ways = argc > 3 ? argv[3] : "both";
    const bool inWindow = ways != "cli";
    const bool fromCommandLine = ways != "window";
    QApplication app(argc, argv);
    const bench::Station station(kMasks);
    if (!station.ready())
        return 1;

    std::printf("Dead time between spots on the virtual station: list of %d masks of %d ms, "
                "no wait, moves that take no time; %d run(s) per grid, each stopped after %d s.\n",
                kMasks, kMaskMs, runs, limitS);
    std::printf("From the journals, in microseconds: dead time = black STEP to next mask STEP "
                "less the move's took=.\n");
    bool allMet = true;
    bool failed = false;
    QStringList boxes;
    for (int way = 0; way < 2; ++way) {
        if ((way == 0 && !inWindow) || (way == 1 && !fromCommandLine))
            continue;
        const char *wayName = way == 0 ? "shown window" : "veldra --run";
        std::printf("\n%s\n%-36s %6s %9s %9s %9s %9s\n", wayName, "", "n", "median", "p99", "max",
                    "min");
        std::vector<bench::Summary> bySize;
        for (int side : kSides) {
            Gaps gaps;
            bool done = true;
            for (int r = 0; r < runs && done; ++r)
                done = way == 0 ? runInWindow(station, side, limitS, gaps, boxes)
                                : runFromCommandLine(station, side, limitS, gaps);
            if (!done) {
                failed = true;
                break;
            }
            char name[64];
            std::snprintf(name, sizeof name, "%d spots: dead time%s", side * side,
                          gaps.stopped ? " (stopped)" : "");
            printRow(name, gaps.dead);
            printRow("  before the move", gaps.beforeMove);
            printRow("  after the move", gaps.afterMove);
            if (gaps.stopped)
                std::printf("  (%d of %d spots reached within %d s)\n", gaps.spots,
                            gaps.plannedSpots, limitS);
            bySize.push_back(bench::summarize(gaps.dead));
            allMet = allMet && bySize.back().median < 1000.0;
        }
        if (bySize.size() == std::size(kSides)) {
            std::printf("growth 10,000 vs 100 spots: median %.2fx, p99 %.2fx\n",
                        bySize.back().median / std::max(bySize.front().median, 1.0),
                        bySize.back().p99 / std::max(bySize.front().p99, 1.0));
        }
    }
    for (const QString &box : boxes)
        std::fprintf(stderr, "message box: %s\n", qPrintable(box));
    if (failed)
        return 1;
    std::printf("\nGoal: median dead time under 1 ms at every size: %s\n",
                allMet ? "met" : "MISSED");
    return 0;
}
