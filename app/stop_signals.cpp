#include "app/stop_signals.h"

#include "app/stop_watch.h"
#include "uv/lc8_control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

StopSignals::StopSignals(QWidget *window) : window(window)
{
    handle = platform::installSignalHandlers(&LC8Control::emergencyShutterClose, kStopGraceSeconds);
    if (handle != -1) {
        watchStopHandle(handle, this, [this] { stopSignalCame(); });
    }
    watchSessionEnd(this, [this] { sessionEnding(); });
}

void StopSignals::stopSignalCame()
{
    platform::acknowledgeStopSignal(handle);
    // Nobody is there to answer a box: one that is open is closed, and the
    // window closes once the code that opened it has gone on.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}

void StopSignals::sessionEnding()
{
    // The process ends as soon as this returns: the shutter is closed at once,
    // then the window gets the grace to stop a run as closing it by hand does.
    LC8Control::emergencyShutterClose();
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    window->close();
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < qint64(kStopGraceSeconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}
