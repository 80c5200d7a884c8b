#pragma once

#include "platform/oneshot_timer.h"

#include <QObject>
#include <QString>
#include <QVector>

class QSerialPort;

// Serial protocol controller of the UV light source (LC8 kind). Every command
// slot writes its command and returns at once; the lamp's replies are read byte
// by byte as they arrive and turned into signals. Nothing ever waits for a reply.
class LC8Control : public QObject
{
    Q_OBJECT
public:
    // The argument type of signalError; the station never emits it.
    enum LC8ControlError
    {
        NoError,
        PortError,
        ReplyError,
    };
    Q_ENUM(LC8ControlError)

    explicit LC8Control(QObject *parent = nullptr);
    ~LC8Control() override;

    // Opens the port (a COM name is mapped to its device) and asks for command
    // control. A port that cannot be opened is left closed, silently.
    void openPort(const QString &name);
    // Hands the lamp back to its front panel and closes the port at once.
    void closePort();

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

private slots:
    void slotReadSerialPort();

private:
    void parseReply(const QString &reply);
    void send(const char *command, qint64 length);
    void handOver();
    void timedCloseFired(platform::TimerId id);
    static void shutterTimerProc(platform::TimerId id, void *user);

    QSerialPort *serialPort;
    QString rxBuffer;
    bool shutterClosePending;
    // Set after a reply grew past the bound: the bytes up to the next carriage
    // return belong to that reply and are skipped.
    bool discardingReply = false;
    // Timed closes armed and not yet handled here; killed by the destructor.
    QVector<platform::TimerId> armedCloses;
};
