// Shows the main window on the virtual station during a list exposure and saves
// a picture of it, and one of the plan on its central area at full size, taken
// while the run waits at its third spot. Run by tools/make_screenshot.sh, which
// prepares the station (working directory, virtual UV source, library path) and
// an X server.
// Usage: screenshot_main_window <window.png> <plan.png> <mask.bmp>...
#include "ui/plan_view.h"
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
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: screenshot_main_window <window.png> <plan.png> <mask.bmp>...\n");
        return 2;
    }
    const QString output = args[1];
    const QString planOutput = args[2];
    const QStringList masks = args.mid(3);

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
        ->setText(QStringLiteral("1"));
    window.findChild<QPushButton *>(QStringLiteral("openButton"))->click();
    window.findChild<QPushButton *>(QStringLiteral("addButton"))->click();
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("maskTable"));
    for (int row = 0; row < table->rowCount(); ++row) {
        table->item(row, 1)->setText(QString::number(400 + 100 * row));
    }
    window.findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(0);
    window.resize(1240, 900);
    window.show();

    int status = 1;
    // Start the run once the lamp has answered; take the pictures while it
    // waits at its third spot (a wait of 1 s holds it there), then stop and end.
    QTimer::singleShot(800, &window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("listActionButton"))->click();
    });
    auto *plan = window.findChild<PlanView *>();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const PlanRunState &state = plan->picture().state;
        if (state.phase != PlanRunState::Running || state.progress.spot != 2 ||
            state.progress.exposing || state.progress.moving) {
            return;
        }
        poll.stop();
        const bool windowSaved = window.grab().save(output);
        const bool planSaved = plan->fullPicture().save(planOutput);
        status = windowSaved && planSaved ? 0 : 1;
        if (status != 0) {
            std::fprintf(stderr, "could not write %s or %s\n", qPrintable(output),
                         qPrintable(planOutput));
        }
        window.findChild<QPushButton *>(QStringLiteral("stopButton"))->click();
        window.close();
    });
    poll.start(20);
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "the run did not reach its third spot\n");
        app.exit();
    });
    app.exec();
    return status;
}
