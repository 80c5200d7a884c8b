/*
 * Shared test helpers: a polling wait that pumps the event loop, a timer-driven catcher that
 * answers modal message boxes, a fixture of dead COM port links, and a working directory that is
 * restored on scope exit.
 */
#include "tests/support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QThread>

namespace testsupport {

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            // Once the deadline has passed, done is asked one more time, so a condition met during
            // the last slice still counts.
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

MessageBoxCatcher::MessageBoxCatcher()
{
    // A box runs its own event loop, in which this timer keeps firing.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes.append({box->windowTitle(), box->text()});
            // done(Ok) ends the box's own event loop, so the code that showed the box carries on.
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
}

NoInstruments::NoInstruments()
{
    QDir().mkpath(QStringLiteral("ports"));
    for (int n = 1; n <= 8; ++n) {
        QFile::link(QStringLiteral("/nonexistent/veldra-test-port"),
                    QStringLiteral("ports/COM%1").arg(n));
    }
}

ScopedWorkDir::ScopedWorkDir() : previous(QDir::currentPath())
{
    QDir::setCurrent(dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // This runs in the destructor body, before the temporary folder member is destroyed, so the
    // folder is no longer the working directory when it is removed.
    QDir::setCurrent(previous);
}

} // namespace testsupport
