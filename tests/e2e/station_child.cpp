// The station program as the signal tests run it: main's own set-up (message
// log, window, signal handlers), and then a run that starts by itself, since
// nobody clicks. The working directory is prepared by the test (lamp, masks in
// masks/, journals through the environment).
//
// Arguments: <rows> <columns> <exposure ms> <wait s> [<hang ms>]
// With <hang ms>, the GUI thread sleeps that long once the first exposure is
// over: a program that does not answer a stop signal for that long.
//
// Or: --job <job file> [--change]: the job opened in the window as the
// operator opens it, with --change a field changed afterwards (the shutter
// time, which a list or design run does not read), so that the job has changes
// not saved; then its action starts as its button would.
#include "app/message_handler.h"
#include "app/stop_signals.h"
#include "platform/thread_guard.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    platform::guardThisThread();
    QApplication app(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--job") {
        qInstallMessageHandler(messageHandler);
        VELDRA window(nullptr, Qt::WindowFlags());
        StopSignals stopSignals(&window, &window);
        if (!window.openJob(QString::fromLocal8Bit(argv[2]))) {
            return 2;
        }
        if (argc == 4 && QByteArray(argv[3]) == "--change") {
            window.findChild<QLineEdit *>(QStringLiteral("shutterTimeEdit"))
                ->setText(QStringLiteral("0.7"));
        }
        window.show();
        QTimer::singleShot(500, &window, [&window] { window.startJobAction(); });
        return app.exec();
    }
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: e2e_station_child <rows> <columns> <exposure ms> <wait s> "
                             "[<hang ms>]\n");
        return 2;
    }
    qInstallMessageHandler(messageHandler);
    VELDRA window(nullptr, Qt::WindowFlags());
    StopSignals stopSignals(&window, &window);

    QStringList masks;
    for (const QString &name : QDir(QStringLiteral("masks")).entryList({"*.bmp"}, QDir::Files)) {
        masks << QDir(QStringLiteral("masks")).absoluteFilePath(name);
    }
    FileDialogs dialogs;
    dialogs.openFileNames = [masks](QWidget *, const QString &, const QString &, const QString &) {
        return masks;
    };
    window.setFileDialogs(dialogs);
    window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("maskTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        table->item(row, 1)->setText(QString::fromLatin1(argv[3]));
    }
    window.findChild<QLineEdit *>(QStringLiteral("rowEdit"))->setText(QString::fromLatin1(argv[1]));
    window.findChild<QLineEdit *>(QStringLiteral("columnEdit"))
        ->setText(QString::fromLatin1(argv[2]));
    window.findChild<QLineEdit *>(QStringLiteral("interMovingEdit"))
        ->setText(QString::fromLatin1(argv[4]));
    if (argc == 6) {
        const unsigned long hangMs = QString::fromLatin1(argv[5]).toULong();
        QObject::connect(&window, &VELDRA::runProgress, &window,
                         [hangMs](const run::RunProgress &where) {
                             static bool hung = false;
                             if (!hung && where.exposuresDone >= 1) {
                                 hung = true;
                                 QThread::msleep(hangMs);
                             }
                         });
    }
    window.show();
    // Once the lamp has come under control and had its start-up close.
    QTimer::singleShot(500, &window, [&window] {
        window.findChild<QPushButton *>(QStringLiteral("listActionButton"))->click();
    });
    return app.exec();
}
