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

#include "bench/bench_support.h"
#include "ui/mask_pictures.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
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
    double addMs = 0;   // "Add" until the list and its plan are there
    double firstMs = 0; // "Add" until the first mask's STEP
};

bool startOnce(const QStringList &masks, const bench::WorkDir &work, Start &start)
{
    const QString boardJournal = work.filePath(QStringLiteral("board.journal"));
    QFile::remove(boardJournal);
    QFile::remove(work.filePath(QStringLiteral("stage.journal")));
    bench::MessageBoxCloser closer;
    bench::Silence quiet;
    auto window = std::make_unique<VELDRA>();
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    window->setFileDialogs(dialogs);
    window->show();
    waitFor([] { return false; }, 200);
    auto button = [&](const char *name) {
        return window->findChild<QPushButton *>(QLatin1String(name));
    };
    window->findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("1"));
    window->findChild<QLineEdit *>(QStringLiteral("columnEdit"))->setText(QStringLiteral("1"));
    window->findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))->setText(QStringLiteral("0"));
    window->findChild<QCheckBox *>(QStringLiteral("oneSpotBox"))->setChecked(true);
    waitFor([] { return false; }, 100);

    QElapsedTimer clock;
    clock.start();
    button("addButton")->click();
    QCoreApplication::processEvents(); // the plan drawn as the operator sees it
    start.addMs = double(clock.nsecsElapsed()) / 1e6;
    auto *table = window->findChild<QTableWidget *>(QStringLiteral("maskTable"));
    if (table == nullptr || table->rowCount() != masks.size()) {
        std::fprintf(stderr, "the mask list did not take the masks\n");
        return false;
    }
    button("listActionButton")->click();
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
    QPushButton *stop = button("stopButton");
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    if (stop->isEnabled())
        stop->click();
    waitFor([&] { return !stop->isEnabled() && tabs->isEnabled(); }, 60000);
    window.reset();
    for (const QString &box : closer.texts)
        std::fprintf(stderr, "message box: %s\n", qPrintable(box));
    if (!shown)
        std::fprintf(stderr, "no mask went up\n");
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bench::WorkDir work;
    const QStringList masks = work.makeMasks(count);
    bench::virtualInstruments(work, "0");

    QProcess uvSource;
    if (!bench::startUvSource(uvSource, work)) {
        return 1;
    }

    readBytesMs(masks); // into the page cache
    std::vector<double> bytes, decoded, pictures, adds, firsts;
    bool done = true;
    for (int r = 0; r < runs && done; ++r) {
        bytes.push_back(readBytesMs(masks));
        decoded.push_back(decodeMs(masks));
        touch(masks, 2 * r);
        pictures.push_back(picturesMs(masks));
        touch(masks, 2 * r + 1);
        Start start;
        done = startOnce(masks, work, start);
        adds.push_back(start.addMs);
        firsts.push_back(start.firstMs);
    }
    uvSource.terminate();
    uvSource.waitForFinished(5000);
    if (!done)
        return 1;
    const double read = bench::summarize(bytes).median;
    const double decode = bench::summarize(decoded).median;
    const double made = bench::summarize(pictures).median;
    const double add = bench::summarize(adds).median;
    const double first = bench::summarize(firsts).median;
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
    std::printf("Goal: the first mask within 2x reading the files: %s\n",
                first <= 2 * read ? "met" : "MISSED");
    return 0;
}
