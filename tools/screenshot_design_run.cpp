// Shows the main window on the virtual station during a design run from the
// "Design" tab, saves a picture of it, and once the run has ended copies the
// run's map. Run by tools/make_design_pictures.sh, which prepares the station
// (working directory, virtual UV source, library path) and an X server.
// Usage: screenshot_design_run <window.png> <map.png> <design picture>
#include "ui/design_tab.h"
#include "core/run_record.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr,
                     "usage: screenshot_design_run <window.png> <map.png> <design picture>\n");
        return 2;
    }
    const QString windowPicture = args[1];
    const QString mapPicture = args[2];

    VELDRA window;
    auto *tab = window.findChild<DesignTab *>(QStringLiteral("designTab"));
    if (tab == nullptr || !tab->openDesign(args[3])) {
        std::fprintf(stderr, "could not open the design %s\n", qPrintable(args[3]));
        return 1;
    }
    window.findChild<QLineEdit *>(QStringLiteral("designPitchXEdit"))->setText(QStringLiteral("2"));
    window.findChild<QLineEdit *>(QStringLiteral("designOverlapEdit"))
        ->setText(QStringLiteral("16"));
    window.findChild<QLineEdit *>(QStringLiteral("designTimeEdit"))->setText(QStringLiteral("300"));
    window.findChild<QComboBox *>(QStringLiteral("designSeamBox"))->setCurrentIndex(1);
    window.findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))
        ->setText(QStringLiteral("0.3"));
    window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentWidget(tab);
    window.resize(900, 820);
    window.show();

    int status = 1;
    // Start the run once the lamp has answered, take the picture in the middle of
    // it, and copy the map when it has ended.
    QTimer::singleShot(800, &window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("designActionButton"))->click();
    });
    QTimer::singleShot(2500, &window, [&] {
        status = window.grab().save(windowPicture) ? 0 : 1;
    });
    QObject::connect(&window, &VELDRA::runFinished, &window, [&] {
        auto *record = window.findChild<RunRecord *>();
        if (record == nullptr || !record->waitWritten()) {
            status = 1;
        } else {
            const QString map = QDir(record->folder()).filePath(QStringLiteral("map.png"));
            QFile::remove(mapPicture);
            if (!QFile::copy(map, mapPicture)) {
                status = 1;
            }
        }
        window.close();
    });
    app.exec();
    if (status != 0) {
        std::fprintf(stderr, "could not write %s or %s\n", qPrintable(windowPicture),
                     qPrintable(mapPicture));
    }
    return status;
}
