// Makes the README's pictures of the window's plan before a run, of a run's
// map.png and of the live view: a list exposure on the virtual station with the
// live view beside it; the window is taken with the list and grid filled in
// before "Action", the view while a mask is up, the run is stopped part-way (so
// some spots stay grey) and its map.png copied. Run by tools/make_run_pictures.sh, which prepares
// the station (working directory, virtual UV source, library path, the
// instruments' view files) and an X server.
// Usage: screenshot_run_pictures <view.png> <map.png> <plan.png> <lamp view file> <mask.bmp>...
#include "sim/published/mapped_state.h"
#include "sim/view/station_view.h"
#include "ui/run_record.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

uint64_t monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: screenshot_run_pictures <view.png> <map.png> <plan.png> "
                             "<lamp view file> <mask.bmp>...\n");
        return 2;
    }
    const QString viewOutput = args[1];
    const QString mapOutput = args[2];
    const QString planOutput = args[3];
    const QStringList masks = args.mid(5);

    VELDRA window;
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    window.setFileDialogs(dialogs);
    window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("3"));
    window.findChild<QLineEdit *>(QStringLiteral("columnEdit"))->setText(QStringLiteral("4"));
    window.findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))
        ->setText(QStringLiteral("0.3"));
    window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("maskTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        table->item(row, 1)->setText(QString::number(300 + 100 * row));
    }
    window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    window.resize(1280, 860);
    window.show();

    StationView view(
        {qEnvironmentVariable("WLP_SIM_VIEW"), qEnvironmentVariable("TANGO_SIM_VIEW"), args[4]});
    view.resize(1100, 900);
    view.show();

    int status = 1;
    bool viewTaken = false;
    bool stopped = false;
    published::Reader<published::BoardState> boardFile(
        qEnvironmentVariable("WLP_SIM_VIEW").toStdString());
    auto board = std::make_unique<published::BoardState>();
    QTimer::singleShot(1000, &window, [&] {
        // The plan as the operator sees it before pressing "Action".
        if (!window.grab().save(planOutput)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(planOutput));
            app.exit();
            return;
        }
        window.findChild<QPushButton *>(QStringLiteral("listActionButton"))->click();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!boardFile.read(*board)) {
            return;
        }
        // The view in the middle of the run, once it has shown the mask up now.
        if (!viewTaken && board->maskCount >= 5 && board->shown.slot % 2 == 1 &&
            monotonicUs() - board->shown.us > 150000) {
            viewTaken = view.grab().save(viewOutput);
            if (!viewTaken) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(viewOutput));
                app.exit();
            }
        }
        // Stopped at the eighth spot, so the last spots stay grey.
        if (viewTaken && !stopped && board->maskCount >= 8) {
            stopped = true;
            window.findChild<QPushButton *>(QStringLiteral("stopButton"))->click();
            // The record ends with the run: once the lamp has acknowledged the
            // close and the controls are back.
            auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
            QElapsedTimer waited;
            waited.start();
            while (!tabs->isEnabled() && waited.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            auto *record = window.findChild<RunRecord *>();
            const QString map = record != nullptr && record->waitWritten()
                                    ? QDir(record->folder()).filePath(QStringLiteral("map.png"))
                                    : QString();
            QFile::remove(mapOutput);
            status = !map.isEmpty() && QFile::copy(map, mapOutput) ? 0 : 1;
            if (status != 0) {
                std::fprintf(stderr, "could not copy the run's map.png to %s\n",
                             qPrintable(mapOutput));
            }
            window.close();
            app.exit();
        }
    });
    poll.start(20);
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "the run did not get far enough\n");
        app.exit();
    });
    app.exec();
    return status;
}
