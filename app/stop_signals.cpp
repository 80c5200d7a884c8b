#include "app/stop_signals.h"

#include "app/command_line.h"
#include "app/stop_watch.h"
#include "uv/lc8_control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

platform::StopEnds StopSignals::ends()
{
    platform::StopEnds e;
    e.overdueStatus = app::kExitFaultStop;
    e.secondStatus = app::kExitStopped;
    return e;
}

StopSignals::StopSignals(QWidget *window, StopTarget *target) : window(window), target(target)
{
    handle = platform::installSignalHandlers(&LC8Control::emergencyShutterClose, ends());
    platform::setStopBoundMs(target->stopBoundMs());
    if (handle != -1) {
        watchStopHandle(handle, this, [this] { stopSignalCame(); });
    }
    watchSessionEnd(this, [this] { sessionEnding(); });
}

void StopSignals::stopSignalCame()
{
    platform::acknowledgeStopSignal(handle);
    const int taken = platform::stopSignalsTaken();
    if (taken > 1) {
        // Asked twice: the shutter's close went out from the handler again;
        // the record is finished and the process ends now.
        target->endOnSecondSignal();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(ends().secondStatus);
    }
    if (taken < 1 || stopsHandled > 0) {
        return;
    }
    stopsHandled = taken;
    target->stopOnSignal();
    // The bound counts from the stop the program has just made, with the
    // limits of the end it has begun.
    platform::setStopBoundMs(target->stopBoundMs());
}

void StopSignals::sessionEnding()
{
    // The process ends as soon as this returns: the shutter is closed at once,
    // then the run is stopped and the window closes once it has ended, within
    // the run's own limits.
    LC8Control::emergencyShutterClose();
    target->stopOnSignal();
    const unsigned boundMs = target->stopBoundMs();
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < qint64(boundMs)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}
