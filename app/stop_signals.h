#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

// The program's answer to signals. Every stop or crash signal first closes the
// UV shutter from the handler itself (LC8Control::emergencyShutterClose). A
// stop signal (interrupt, terminate, hang-up) then closes the window, which
// stops a run as closing it by hand does, and the program ends; a second stop
// signal, or kStopGraceSeconds without an end, ends the process at once. A
// crash signal goes on to the handler that was there before.
class StopSignals : public QObject
{
public:
    static constexpr unsigned kStopGraceSeconds = 5;

    // Installs the handlers; once per process, after the window is built.
    explicit StopSignals(QWidget *window);

private:
    void stopSignalCame();

    QWidget *window;
    QSocketNotifier *notifier = nullptr;
    int fd = -1;
};
