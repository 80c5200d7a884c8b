#pragma once

#include "platform/signals.h"

#include <QObject>

class QWidget;

// What a stop signal asks of the program's window.
class StopTarget
{
public:
    virtual ~StopTarget() = default;
    // A first stop signal: a run under way is stopped at once, its ordinary
    // stop (shutter closed, display stopped, stage sent back), and the window
    // closes, asking nothing, once the run has ended.
    virtual void stopOnSignal() = 0;
    // A second one: what must be written before the process ends (the run's
    // record) is written now; the process ends right after.
    virtual void endOnSecondSignal() = 0;
    // The longest the program may take to end from now, in ms: the limits of
    // what an end waits for (the close's acknowledgement, a move under way,
    // the way back), with a run under way or without.
    virtual unsigned stopBoundMs() const = 0;
};

// The program's answer to signals. Every stop or crash signal first closes the
// UV shutter from the handler itself (LC8Control::emergencyShutterClose). A
// stop signal (interrupt, terminate, hang-up; a console's close on Windows)
// then stops the run at once and the program ends once the run has ended. If
// it has not ended within the run's own limits (target's stopBoundMs), the
// close is written again and the process ends with status 3; a second stop
// signal ends it at once with status 4, its record written. A crash signal
// goes on to the handler that was there before. Where the system ends the
// session by telling the windows (Windows' log-off and shut-down), the shutter
// is closed and the run stopped before the program answers.
class StopSignals : public QObject
{
public:
    // The exit statuses of a process ended by the handlers.
    static platform::StopEnds ends();

    // Installs the handlers; once per process, after the window is built.
    StopSignals(QWidget *window, StopTarget *target);

private:
    void stopSignalCame();
    void sessionEnding();

    QWidget *window;
    StopTarget *target;
    platform::StopHandle handle = -1;
    int stopsHandled = 0;
};
