#include "app/stop_signals.h"

#include "platform/signals.h"
#include "uv/lc8_control.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

StopSignals::StopSignals(QWidget *window) : window(window)
{
    fd = platform::installSignalHandlers(&LC8Control::emergencyShutterClose, kStopGraceSeconds);
    if (fd >= 0) {
        notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &StopSignals::stopSignalCame);
    }
}

void StopSignals::stopSignalCame()
{
    platform::acknowledgeStopSignal(fd);
    // Nobody is there to answer a box: one that is open is closed, and the
    // window closes once the code that opened it has gone on.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
}
