// Time from choosing a list of 500 masks to its first mask on the board, in
// the main window shown, against reading the same files in the same run.
//
// The window is built in a prepared working directory with the virtual board,
// stage and UV source, as dead_time_bench builds it. The 500 masks (1-bit, of
// the virtual board's size) are written, then read once so that the page cache
// holds them for both measurements. Baseline: reading every file's bytes, and
// reading and decoding every file as a picture. Then, in the window: "Add"
// (the file dialog answers the 500 paths), "List on one spot" on a 1 x 1 grid,
// "Action", until the board's journal shows the first mask's STEP; the run is
// then stopped. Printed: the time to the first mask, split at "Action", and
// its ratio to each baseline; goal: within 2x reading the files.
//
// Run: <build>/bin/list_start_bench [runs] [masks]   (default 3 runs of 500).

#include "bench/station_window.h"
#include "ui/mask_pictures.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using bench::waitFor;

double readBytesMs(const QStringList &masks)
{
    QElapsedTimer clock;
    clock.start();
    qint64 bytes = 0;
    for (const QString &path : masks) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    if (bytes == 0)
        std::fprintf(stderr, "nothing read\n");
    return double(clock.nsecsElapsed()) / 1e6;
}

double decodeMs(const QStringList &masks)
{
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    for (const QString &path : masks)
        read += QImage(path).isNull() ? 0 : 1;
    if (read != masks.size())
        std::fprintf(stderr, "%d of %lld masks decoded\n", read, qint64(masks.size()));
    return double(clock.nsecsElapsed()) / 1e6;
}

// New modification times: the window's cache of mask pictures reads the files
// again, as for a list opened the first time.
void touch(const QStringList &masks, int round)
{
    const QDateTime when = QDateTime::currentDateTime().addSecs(-1000 + round);
    for (const QString &path : masks) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(when, QFileDevice::FileModificationTime))
            std::fprintf(stderr, "cannot touch %s\n", qPrintable(path));
    }
}

double picturesMs(const QStringList &masks)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : masks)
        MaskPictures::shared().thumbnail(path, false, false);
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Start
{
    double addMs = 0;      // "Add" until the list and its plan are there
    double firstMs = 0;    // "Add" until the first mask's STEP
    double downloadMs = 0; // the board's download, its first command to its trigger set-up
    double afterMs = 0;    // from there to the first mask's STEP: the shutter opened and settled
};

bool startOnce(const bench::Station &station, Start &start)
{
    const QString boardJournal = station.journal("board.journal");
    QFile::remove(boardJournal);
    QFile::remove(station.journal("stage.journal"));
    bench::StationWindow window(station.masks);
    window.edit("rowEdit")->setText(QStringLiteral("1"));
    window.edit("columnEdit")->setText(QStringLiteral("1"));
    window.edit("interMovingEdit")->setText(QStringLiteral("0"));
    window.child<QCheckBox>("oneSpotBox")->setChecked(true);
    waitFor([] { return false; }, 100);

    QElapsedTimer clock;
    clock.start();
    if (!window.addMasks(int(station.masks.size())))
        return false;
    QCoreApplication::processEvents(); // the plan drawn as the operator sees it
    start.addMs = double(clock.nsecsElapsed()) / 1e6;
    window.button("listActionButton")->click();
    // The first STEP onto a mask: an odd slot (bench::Shown).
    const auto maskUp = [&] {
        for (const bench::JournalLine &line : bench::readJournal(boardJournal)) {
            if (line.event == "STEP" && std::atoi(line.field("slot").c_str()) % 2 == 1)
                return true;
        }
        return false;
    };
    const bool shown = waitFor(maskUp, 120000);
    start.firstMs = double(clock.nsecsElapsed()) / 1e6;
    // The journal's stamps and the clock's are both the monotonic clock's.
    const long long actionUs = clock.msecsSinceReference() * 1000 + qint64(start.addMs * 1000);
    long long downloadFrom = 0, downloadTo = 0, stepAt = 0;
    for (const bench::JournalLine &line : bench::readJournal(boardJournal)) {
        if (line.us < actionUs)
            continue;
        if (downloadFrom == 0 && line.event == "CMD")
            downloadFrom = line.us;
        if (downloadTo == 0 && line.event == "TRIGGER_EXTENSION")
            downloadTo = line.us;
        if (stepAt == 0 && line.event == "STEP" && std::atoi(line.field("slot").c_str()) % 2 == 1)
            stepAt = line.us;
    }
    start.downloadMs = double(downloadTo - downloadFrom) / 1000.0;
    start.afterMs = double(stepAt - downloadTo) / 1000.0;
    window.stopAndWait();
    for (const QString &box : window.boxes())
        std::fprintf(stderr, "message box: %s\n", qPrintable(box));
    if (!shown)
        std::fprintf(stderr, "no mask went up\n");
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    bench::stationProcess(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    QApplication app(argc, argv);
    const bench::Station station(count);
    if (!station.ready())
        return 1;
    const QStringList &masks = station.masks;

    readBytesMs(masks); // into the page cache
    std::vector<double> bytes, decoded, pictures, adds, firsts, downloads, afters;
    bool done = true;
    for (int r = 0; r < runs && done; ++r) {
        bytes.push_back(readBytesMs(masks));
        decoded.push_back(decodeMs(masks));
        touch(masks, 2 * r);
        pictures.push_back(picturesMs(masks));
        touch(masks, 2 * r + 1);
        Start start;
        done = startOnce(station, start);
        adds.push_back(start.addMs);
        firsts.push_back(start.firstMs);
        downloads.push_back(start.downloadMs);
        afters.push_back(start.afterMs);
    }
    if (!done)
        return 1;
    const double read = bench::summarize(bytes).median;
    const double decode = bench::summarize(decoded).median;
    const double made = bench::summarize(pictures).median;
    const double add = bench::summarize(adds).median;
    const double first = bench::summarize(firsts).median;
    const double download = bench::summarize(downloads).median;
    const double after = bench::summarize(afters).median;
    std::printf("A list of %d masks (1-bit, 1024 x 768) on one spot, window shown; medians of %d "
                "runs, in ms:\n",
                count, runs);
    std::printf("%-44s %9.1f\n", "baseline: reading the files' bytes", read);
    std::printf("%-44s %9.1f\n", "baseline: reading and decoding the files", decode);
    std::printf("%-44s %9.1f\n", "thumbnails and previews, one read a file", made);
    std::printf("%-44s %9.1f\n", "\"Add\" to the list and its plan", add);
    std::printf("%-44s %9.1f  (%.2fx reading, %.2fx decoding)\n",
                "\"Add\" to the first mask's STEP", first, first / std::max(read, 0.001),
                first / std::max(decode, 0.001));
    std::printf("%-44s %9.1f\n", "  of which the board's download of the list", download);
    std::printf("%-44s %9.1f\n", "  of which the shutter opened and settled", after);
    const double own = first - download - after;
    std::printf("%-44s %9.1f  (%.2fx reading)\n", "  the rest: the window's own", own,
                own / std::max(read, 0.001));
    std::printf("Goal: the first mask within 2x reading the files: %s\n",
                first <= 2 * read ? "met" : "MISSED");
    return 0;
}
