#pragma once

#include "platform/oneshot_timer.h"

#include "uv/serial_line.h"

#include <QObject>
#include <QString>
#include <QVector>

class QTimer;

// Serial protocol controller of the UV light source (LC8 kind). Every command
// slot writes its command and returns at once; the lamp's replies are read byte
// by byte as they arrive and turned into signals. Nothing ever waits for a reply.
//
// A lamp that is gone is noticed: an error of the port (a cable pulled out of a
// USB adapter, a pseudo-terminal hung up) and, while the watch runs, a lamp that
// stops answering. Either closes the port with one line in the message log and
// one signalError.
class LC8Control : public QObject
{
    Q_OBJECT
public:
    // The argument type of signalError: why the lamp counts as lost.
    enum LC8ControlError
    {
        NoError,
        PortError,  // the port reported a read, write or resource error, or end of file
        ReplyError, // the lamp stopped answering
    };
    Q_ENUM(LC8ControlError)

    explicit LC8Control(QObject *parent = nullptr);
    ~LC8Control() override;

    // Opens the port (a COM name is mapped to its device) and asks for command
    // control. A port that cannot be opened is left closed; a port another
    // program holds is left to it, with one line in the message log.
    void openPort(const QString &name);
    // Why the last openPort left the port closed, as a sentence for the
    // operator; empty when it opened.
    QString openFailure() const { return failure; }
    // The sentence for a port that another program holds.
    static QString heldElsewhereText(const QString &name);
    // Hands the lamp back to its front panel and closes the port at once.
    void closePort();

    // The name given to the last openPort ("COM3"), whether it opened or not.
    QString portName() const { return name; }
    bool isPortOpen() const;

    // While the watch runs the lamp is asked for its intensity every second; a
    // lamp that has not answered anything 2 s after a question is lost.
    void startWatch();
    void stopWatch();

    // Writes the shutter close ("\rS0\r": the carriage return ends a command
    // half on the wire) straight to the open port, past the port's own
    // buffers. Async-signal-safe: for signal handlers and for the exposure
    // timer's thread, when the close cannot wait for the GUI thread.
    static void emergencyShutterClose() noexcept;

public slots:
    void frontPanelControl();
    void commandControl();
    void lampOn();
    void lampOff();
    void shutterOpen(int msec = 0);
    void shutterClose();
    void intensityUp();
    void intensityDown();
    void intensityStop();
    void queryIntensity();

signals:
    void signalConnected();
    void signalDisconnected();
    void signalShutterTime(double sec);
    void signalIntensity(int percent);
    void signalLampOn();
    void signalLampOff();
    void signalLampStable();
    void signalShutterOpen();
    void signalShutterClose();
    void signalError(LC8Control::LC8ControlError error);
    // The lamp acknowledged the shutter close ("S" + "0OK"); the shutter is
    // closing, signalShutterClose follows once it reports it closed.
    void signalShutterCloseAcknowledged();

private slots:
    void slotReadSerialPort();

private:
    void parseReply(const QString &reply);
    void send(const char *command, qint64 length);
    void handOver();
    void timedCloseFired(platform::TimerId id);
    static void shutterTimerProc(platform::TimerId id, void *user);
    void lineFailed(SerialLine::Failure why);
    void watchTick();
    void loseLamp(LC8ControlError why, const QString &cause);
    void closeNow();

    SerialLine *serialPort;
    QString rxBuffer;
    bool shutterClosePending;
    // Set after a reply grew past the bound: the bytes up to the next carriage
    // return belong to that reply and are skipped.
    bool discardingReply = false;
    // Timed closes armed and not yet handled here; killed by the destructor.
    QVector<platform::TimerId> armedCloses;
    QString name;
    QString failure;
    // The emergency line on the open port (platform/emergency_line.h), or -1.
    int emergencyLine = -1;
    // Set from the first sign of a lost lamp until its port is closed: the port
    // repeats its error at every notification, the log gets one line.
    bool losing = false;
    QTimer *watchTimer;
    QTimer *replyDeadline;
};
