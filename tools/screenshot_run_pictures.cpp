// Makes the README's pictures of the window's plan before a run, of a run's
// map.png, of the live view and of a dose series' map.png: a list exposure on
// the virtual station with the live view beside it; the window is taken with
// the list and grid filled in before "Action", the view while a mask is up,
// the run is stopped part-way (so some spots stay grey) and its map.png
// copied; then a labelled 3 × 3 dose series runs to its end and its map.png is
// copied. The calibration is the tool's own (a configuration folder of its
// own), never the user's. Run by tools/make_run_pictures.sh, which prepares
// the station (working directory, virtual UV source, library path, the
// instruments' view files) and an X server.
// Usage: screenshot_run_pictures <view.png> <map.png> <plan.png> <series map.png>
//        <lamp view file> <mask.bmp>...
#include "sim/published/mapped_state.h"
#include "sim/view/station_view.h"
#include "core/run_record.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

uint64_t monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// The virtual lamp's 50 % gives 100 mW/cm² at the sample: the series' doses
// of 50 to 215 mJ/cm² take 0.5 to 2.1 s.
void writeCalibration()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("irradiance.json")));
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    file.write(QStringLiteral("{\"max_age_days\": 7, \"rows\": ["
                              "{\"intensity_percent\": 40, \"irradiance_mw_cm2\": 80, "
                              "\"measured\": \"%1\", \"note\": \"UV meter, 365 nm\"}, "
                              "{\"intensity_percent\": 60, \"irradiance_mw_cm2\": 120, "
                              "\"measured\": \"%1\", \"note\": \"UV meter, 365 nm\"}]}")
                   .arg(today)
                   .toUtf8());
}

// A test pattern for the series of the board's size: a ring and a cross in
// the middle, the corners dark for the dose label.
QString writeSeriesMask()
{
    QImage mask(1024, 768, QImage::Format_Mono);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mask.fill(0);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            const int dx = x - 512;
            const int dy = y - 384;
            const int r2 = dx * dx + dy * dy;
            const bool ring = r2 >= 200 * 200 && r2 <= 240 * 240;
            const bool cross = (std::abs(dx) < 20 && std::abs(dy) < 180) ||
                               (std::abs(dy) < 20 && std::abs(dx) < 180);
            mask.setPixel(x, y, ring || cross ? 1 : 0);
        }
    }
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("masks/series.bmp"));
    return mask.save(path) ? path : QString();
}

template <typename T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fprintf(stderr, "usage: screenshot_run_pictures <view.png> <map.png> <plan.png> "
                             "<series map.png> <lamp view file> <mask.bmp>...\n");
        return 2;
    }
    const QString viewOutput = args[1];
    const QString mapOutput = args[2];
    const QString planOutput = args[3];
    const QString seriesMapOutput = args[4];
    const QStringList masks = args.mid(6);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    writeCalibration();
    const QString seriesMask = writeSeriesMask();

    VELDRA window;
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    dialogs.openFileName = [seriesMask](QWidget *, const QString &, const QString &,
                                        const QString &) { return seriesMask; };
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
        {qEnvironmentVariable("WLP_SIM_VIEW"), qEnvironmentVariable("TANGO_SIM_VIEW"), args[5]});
    view.resize(1100, 900);
    view.show();

    int status = 1;
    // Waits for the run to end (the controls back) and copies its map.png.
    const auto copyMap = [&window](int timeoutMs, const QString &output) {
        auto *tabs = child<QTabWidget>(window, "tabWidget");
        QElapsedTimer waited;
        waited.start();
        while (!tabs->isEnabled() && waited.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        auto *record = window.findChild<RunRecord *>();
        const QString map = tabs->isEnabled() && record != nullptr && record->waitWritten()
                                ? QDir(record->folder()).filePath(QStringLiteral("map.png"))
                                : QString();
        QFile::remove(output);
        if (map.isEmpty() || !QFile::copy(map, output)) {
            std::fprintf(stderr, "could not copy the run's map.png to %s\n", qPrintable(output));
            return false;
        }
        return true;
    };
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
            if (!copyMap(5000, mapOutput)) {
                window.close();
                app.exit();
                return;
            }
            // Then a labelled dose series on a 3 × 3 grid, run to its end.
            poll.stop();
            child<QLineEdit>(window, "rowEdit")->setText(QStringLiteral("3"));
            child<QLineEdit>(window, "columnEdit")->setText(QStringLiteral("3"));
            child<QPushButton>(window, "doseSeriesOpen")->click();
            child<QLineEdit>(window, "firstDose")->setText(QStringLiteral("50"));
            child<QLineEdit>(window, "doseStep")->setText(QStringLiteral("1.2"));
            auto *kind = child<QComboBox>(window, "stepKind");
            kind->setCurrentIndex(kind->findText(QStringLiteral("multiply")));
            auto *along = child<QComboBox>(window, "doseAlong");
            along->setCurrentIndex(along->findText(QStringLiteral("walking order")));
            child<QCheckBox>(window, "labelDose")->setChecked(true);
            auto *corner = child<QComboBox>(window, "labelCorner");
            corner->setCurrentIndex(corner->findText(QStringLiteral("bottom right")));
            child<QLineEdit>(window, "labelHeight")->setText(QStringLiteral("60"));
            auto *tabs = child<QTabWidget>(window, "tabWidget");
            tabs->setCurrentWidget(child<QWidget>(window, "doseSeriesTab"));
            child<QPushButton>(window, "doseSeriesAction")->click();
            // Asking the lamp, then the run: the controls come back at its end.
            QElapsedTimer begun;
            begun.start();
            while (tabs->isEnabled() && begun.elapsed() < 5000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
            status = copyMap(60000, seriesMapOutput) ? 0 : 1;
            window.close();
            app.exit();
        }
    });
    poll.start(20);
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "the run did not get far enough\n");
        app.exit();
    });
    app.exec();
    return status;
}
