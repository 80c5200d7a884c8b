#include "uv/lc8_control.h"

#include "platform/com_port_name.h"
#include "platform/emergency_line.h"

#include <QDir>
#include <QTimer>

namespace {

// A reply of the lamp is a few characters long. A device that sends more than
// this without a carriage return is talking nonsense; its reply is dropped.
constexpr int kMaxReplyLength = 256;

// The timed close asks the timer service for this resolution in milliseconds.
constexpr unsigned kTimerResolutionMs = 5;

// Longest wait for written bytes to leave the port before it is closed.
constexpr int kHandOverMs = 100;

// The watch: a question every second, and the longest a question may wait for
// any reply before the lamp counts as lost.
constexpr int kWatchIntervalMs = 1000;
constexpr int kReplyTimeoutMs = 2000;

} // namespace

LC8Control::LC8Control(QObject *parent)
    : QObject(parent), serialPort(SerialLine::create()), shutterClosePending(false),
      watchTimer(new QTimer(this)), replyDeadline(new QTimer(this))
{
    rxBuffer = QString();
    shutterClosePending = false;
    connect(serialPort, SIGNAL(readyRead()), this, SLOT(slotReadSerialPort()));
    connect(serialPort, &SerialLine::failed, this, &LC8Control::lineFailed);
    connect(watchTimer, &QTimer::timeout, this, &LC8Control::watchTick);
    replyDeadline->setSingleShot(true);
    replyDeadline->setTimerType(Qt::PreciseTimer); // never before its 2 s
    connect(replyDeadline, &QTimer::timeout, this, [this] {
        loseLamp(ReplyError, QStringLiteral("no reply within %1 s").arg(kReplyTimeoutMs / 1000));
    });
}

LC8Control::~LC8Control()
{
    // No timed close may reach a controller that is gone: once a kill returns,
    // that callback does not start any more. A close it already posted is dropped
    // together with this object's pending events.
    for (platform::TimerId id : armedCloses) {
        platform::oneShotKill(id);
    }
    if (serialPort->isOpen()) {
        // Commands already issued (a shutter close above all) still go out.
        handOver();
        closeNow();
    }
    delete serialPort;
}

void LC8Control::openPort(const QString &name)
{
    const std::string device =
        platform::comPortDevice(name.toStdString(), QDir::currentPath().toStdString());
    this->name = name;
    failure.clear();
    if (serialPort->open(QString::fromStdString(device))) {
        losing = false;
        emergencyLine = platform::emergencyLineTake(serialPort->nativeHandle());
        commandControl();
        return;
    }
    if (serialPort->heldElsewhere()) {
        failure = heldElsewhereText(name);
        qWarning("%s", qPrintable(failure));
    } else {
        failure = QStringLiteral("The UV source's port %1 could not be opened (%2).")
                      .arg(name, serialPort->openError());
    }
}

QString LC8Control::heldElsewhereText(const QString &name)
{
    return QStringLiteral(
               "The UV source's port %1 is held by another program; it stays with that "
               "program. Close the other program (another veldra, a terminal) to use the "
               "lamp from here.")
        .arg(name);
}

void LC8Control::closePort()
{
    if (!serialPort->isOpen()) {
        return;
    }
    frontPanelControl();
    handOver();
    closeNow();
}

bool LC8Control::isPortOpen() const
{
    return serialPort->isOpen();
}

void LC8Control::closeNow()
{
    // The emergency line goes first: its descriptor number must not reach
    // whatever the system opens next under it.
    platform::emergencyLineRelease(emergencyLine);
    emergencyLine = -1;
    stopWatch();
    serialPort->close();
}

void LC8Control::emergencyShutterClose() noexcept
{
    static constexpr char kClose[] = "\rS0\r";
    platform::emergencyLineWrite(kClose, sizeof kClose - 1);
}

void LC8Control::startWatch()
{
    replyDeadline->stop();
    watchTimer->start(kWatchIntervalMs);
}

void LC8Control::stopWatch()
{
    watchTimer->stop();
    replyDeadline->stop();
}

void LC8Control::watchTick()
{
    if (!serialPort->isOpen()) {
        return;
    }
    queryIntensity();
    // The deadline runs from the oldest question still unanswered.
    if (!replyDeadline->isActive()) {
        replyDeadline->start(kReplyTimeoutMs);
    }
}

void LC8Control::lineFailed(SerialLine::Failure why)
{
    // A serial line that is cut raises nothing; a device that is gone (a USB
    // adapter pulled out, a pseudo-terminal hung up) gives errors or end of
    // file, which the line reports as a read failure.
    switch (why) {
    case SerialLine::ReadFailure:
        loseLamp(PortError, QStringLiteral("read error or end of file"));
        break;
    case SerialLine::WriteFailure:
        loseLamp(PortError, QStringLiteral("write error"));
        break;
    case SerialLine::ResourceFailure:
        loseLamp(PortError, QStringLiteral("the device is gone"));
        break;
    }
}

void LC8Control::loseLamp(LC8ControlError why, const QString &cause)
{
    if (!serialPort->isOpen() || losing) {
        return;
    }
    losing = true;
    // A lamp that no longer answers may still listen: the close goes out
    // before anything else, the message log's line included.
    emergencyShutterClose();
    stopWatch();
    // The port is closed from the event loop, never from inside its own
    // notification; until then it may repeat its error, which is ignored.
    QMetaObject::invokeMethod(
        this,
        [this, why, cause] {
            if (!serialPort->isOpen()) {
                return;
            }
            qWarning("The UV source on %s is lost (%s); its port is closed.", qPrintable(name),
                     qPrintable(cause));
            // Receivers may still write a last command (the shutter close) before
            // the port closes: a lamp that no longer answers may still listen.
            emit signalError(why);
            if (serialPort->isOpen()) {
                handOver();
                closeNow();
            }
        },
        Qt::QueuedConnection);
}

void LC8Control::frontPanelControl()
{
    send("CNT0\r", 5);
}

void LC8Control::commandControl()
{
    send("CNT1\r", 5);
}

void LC8Control::lampOn()
{
    send("L1\r", 3);
}

void LC8Control::lampOff()
{
    send("L0\r", 3);
}

void LC8Control::shutterOpen(int msec)
{
    send("S1\r", 3);
    if (msec > 0) {
        // A timed close is not cancelled by anything but the end of the
        // controller: an explicit close before it does not stop it.
        armedCloses.append(platform::oneShotStart(static_cast<unsigned>(msec), kTimerResolutionMs,
                                                  &LC8Control::shutterTimerProc, this));
    }
}

void LC8Control::shutterClose()
{
    send("S0\r", 3);
}

void LC8Control::intensityUp()
{
    send("INT1\r", 5);
}

void LC8Control::intensityDown()
{
    send("INT2\r", 5);
}

void LC8Control::intensityStop()
{
    send("INT0\r", 5);
}

void LC8Control::queryIntensity()
{
    send("INTQ\r", 5);
}

void LC8Control::send(const char *command, qint64 length)
{
    // A command for a closed port is lost, without a word in the message log.
    // The port would keep the bytes until the event loop runs again, which may
    // be after a blocking stage move: they are handed to the system at once
    // (without waiting for the line), so a shutter close leaves before the
    // stage travels.
    serialPort->write(command, length);
}

void LC8Control::handOver()
{
    // The port keeps written bytes until the event loop passes them on, and
    // closing it drops what it still holds. Before a close they are handed to
    // the system at once; the wait is bounded, the line never holds them back.
    serialPort->handOver(kHandOverMs);
}

void LC8Control::shutterTimerProc(platform::TimerId id, void *user)
{
    // Runs on the timer service's thread. The close is written on the
    // controller's own thread, like every other command, so writes never mix.
    auto *self = static_cast<LC8Control *>(user);
    QMetaObject::invokeMethod(
        self, [self, id] { self->timedCloseFired(id); }, Qt::QueuedConnection);
}

void LC8Control::timedCloseFired(platform::TimerId id)
{
    armedCloses.removeOne(id);
    shutterClose();
}

void LC8Control::slotReadSerialPort()
{
    const qint64 available = serialPort->bytesAvailable();
    if (available < 1) {
        return;
    }
    for (qint64 i = 0; i < available; ++i) {
        char byte;
        // A receiver of a reply's signal may have closed the port meanwhile.
        if (serialPort->read(&byte, 1) != 1) {
            return;
        }
        if (byte == '\r') {
            replyDeadline->stop(); // the lamp answers
            if (discardingReply) {
                discardingReply = false;
            } else {
                const QString reply = rxBuffer;
                rxBuffer.clear();
                parseReply(reply);
            }
        } else if (!discardingReply) {
            if (rxBuffer.size() >= kMaxReplyLength) {
                rxBuffer.clear();
                discardingReply = true;
            } else {
                rxBuffer.append(QChar(static_cast<uchar>(byte)));
            }
        }
    }
}

void LC8Control::parseReply(const QString &reply)
{
    // The first prefix that matches decides; the rest must match as a whole.
    if (reply.startsWith(QLatin1String("CNT"))) {
        const QString rest = reply.mid(3);
        if (rest == QLatin1String("1OK")) {
            emit signalConnected();
        } else if (rest == QLatin1String("0OK")) {
            emit signalDisconnected();
        }
    } else if (reply.startsWith(QLatin1String("L"))) {
        const QString rest = reply.mid(1);
        if (rest == QLatin1String("1OK")) {
            emit signalLampOn();
        } else if (rest == QLatin1String("0OK")) {
            emit signalLampOff();
        }
    } else if (reply.startsWith(QLatin1String("S"))) {
        const QString rest = reply.mid(1);
        if (rest == QLatin1String("1OK")) {
            emit signalShutterOpen();
        } else if (rest == QLatin1String("0OK")) {
            // Only the input-status report tells that the shutter is closed.
            shutterClosePending = true;
            emit signalShutterCloseAcknowledged();
        }
    } else if (reply.startsWith(QLatin1String("INT"))) {
        const QString rest = reply.mid(3);
        if (rest == QLatin1String("1OK") || rest == QLatin1String("2OK")) {
            // The ramp has started; its end is answered by "INT0OK".
        } else if (rest == QLatin1String("0OK")) {
            queryIntensity();
        } else {
            emit signalIntensity(rest.toInt(nullptr, 10));
        }
    } else if (reply.startsWith(QLatin1String("INP0"))) {
        // Bit 2 of the input status is set while the shutter is not yet closed.
        const int status = reply.mid(4).toInt(nullptr, 10);
        if (shutterClosePending && (status & 4) == 0) {
            shutterClosePending = false;
            emit signalShutterClose();
        }
    }
}
