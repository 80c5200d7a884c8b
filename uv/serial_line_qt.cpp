#include "uv/serial_line.h"

#include "platform/port_hold.h"

#include <QSerialPort>

namespace {

// Qt's serial port. Its flush hands the written bytes to the system at once;
// without it they would wait for the event loop.
class QtSerialLine : public SerialLine
{
public:
    QtSerialLine()
    {
        port.setBaudRate(QSerialPort::Baud9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);
        connect(&port, &QSerialPort::readyRead, this, &SerialLine::readyRead);
        connect(&port, &QSerialPort::errorOccurred, this, &QtSerialLine::portError);
    }

    bool open(const QString &device) override
    {
        setOpenFailure(false, QString());
        port.setPortName(device);
        if (!port.open(QIODevice::ReadWrite)) {
            // Qt's lock file, or our lock on the device, of another program.
            const bool lockFile =
                port.errorString() == QSerialPort::tr("The device is already locked");
            setOpenFailure(lockFile || platform::portHeldElsewhere(device.toStdString()),
                           port.errorString());
            return false;
        }
        if (!platform::portHoldTake(port.handle())) {
            port.close();
            setOpenFailure(true, QStringLiteral("another program holds the device"));
            return false;
        }
        return true;
    }
    void close() override { port.close(); }
    bool isOpen() const override { return port.isOpen(); }

    void write(const char *bytes, qint64 size) override
    {
        if (port.isOpen()) {
            port.write(bytes, size);
            port.flush();
        }
    }
    void handOver(int timeoutMs) override
    {
        port.flush();
        if (port.bytesToWrite() > 0) {
            port.waitForBytesWritten(timeoutMs);
        }
    }

    qint64 bytesAvailable() const override { return port.bytesAvailable(); }
    qint64 read(char *bytes, qint64 size) override { return port.read(bytes, size); }

    std::intptr_t nativeHandle() const override { return port.handle(); }

private:
    // A device that is gone (a USB adapter pulled out, a pseudo-terminal hung
    // up) gives errors or end of file, which the port reports as a read error.
    void portError(QSerialPort::SerialPortError error)
    {
        switch (error) {
        case QSerialPort::ReadError:
            emit failed(ReadFailure);
            break;
        case QSerialPort::WriteError:
            emit failed(WriteFailure);
            break;
        case QSerialPort::ResourceError:
            emit failed(ResourceFailure);
            break;
        default:
            break;
        }
    }

    QSerialPort port;
};

} // namespace

SerialLine *SerialLine::create()
{
    return new QtSerialLine();
}
