// Shows the main window on the virtual station during a list exposure and saves
// a picture of it. Run by tools/make_screenshot.sh, which prepares the station
// (working directory, virtual UV source, library path) and an X server.
// Usage: screenshot_main_window <output.png> <mask.bmp>...
#include "ui/veldra.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: screenshot_main_window <output.png> <mask.bmp>...\n");
        return 2;
    }
    const QString output = args[1];
    const QStringList masks = args.mid(2);

    VELDRA window;
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    dialogs.openFileName = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks.first();
    };
    window.setFileDialogs(dialogs);
    window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QStringLiteral("2"));
    window.findChild<QLineEdit *>(QStringLiteral("columnEdit"))->setText(QStringLiteral("3"));
    window.findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))
        ->setText(QStringLiteral("0.5"));
    window.findChild<QPushButton *>(QStringLiteral("openButton"))->click();
    window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("maskTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        table->item(row, 1)->setText(QString::number(400 + 100 * row));
    }
    window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    window.resize(900, 820);
    window.show();

    int status = 1;
    // Start the run once the lamp has answered, take the picture in the middle of
    // it (the second spot), then stop and end.
    QTimer::singleShot(800, &window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("listActionButton"))->click();
    });
    QTimer::singleShot(2200, &window, [&] {
        status = window.grab().save(output) ? 0 : 1;
        window.findChild<QPushButton *>(QStringLiteral("stopButton"))->click();
        window.close();
    });
    app.exec();
    if (status != 0) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(output));
    }
    return status;
}
