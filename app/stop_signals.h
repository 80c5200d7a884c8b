#pragma once

#include "platform/signals.h"

#include <QObject>

class QWidget;

// The program's answer to signals. Every stop or crash signal first closes the
// UV shutter from the handler itself (LC8Control::emergencyShutterClose). A
// stop signal (interrupt, terminate, hang-up; a console's close on Windows)
// then closes the window, which stops a run as closing it by hand does, and
// the program ends; a second stop signal, or kStopGraceSeconds without an end,
// ends the process at once. A crash signal goes on to the handler that was
// there before. Where the system ends the session by telling the windows
// (Windows' log-off and shut-down), the shutter is closed and the window
// closed before the program answers.
class StopSignals : public QObject
{
public:
    static constexpr unsigned kStopGraceSeconds = 5;

    // Installs the handlers; once per process, after the window is built.
    explicit StopSignals(QWidget *window);

private:
    void stopSignalCame();
    void sessionEnding();

    QWidget *window;
    platform::StopHandle handle = -1;
};
