#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The UV source's serial line as the LC8 controller uses it: 9600 baud, 8 data
// bits, no parity, one stop bit, no flow control. Qt's serial port on Linux
// (serial_line_qt.cpp), the system's serial API on Windows
// (serial_line_windows.cpp). Everything runs on the owner's thread.
class SerialLine : public QObject
{
    Q_OBJECT
public:
    // Why the line failed; every one of them means the lamp is gone.
    enum Failure
    {
        ReadFailure,     // a read failed, or the line ended (end of file)
        WriteFailure,    // a write failed
        ResourceFailure, // the device went away (a USB adapter pulled out)
    };
    Q_ENUM(Failure)

    // The implementation of this platform.
    static SerialLine *create();

    // Opens the device with the line settings and holds it for this program
    // alone (platform/port_hold.h); false leaves the line closed, and says why
    // below.
    virtual bool open(const QString &device) = 0;
    // Why the last open failed: another program holds the port, and the
    // system's own words.
    bool heldElsewhere() const { return openHeldElsewhere; }
    QString openError() const { return openErrorText; }
    // Drops what was received and not read, and what was written and has not
    // left yet (Linux keeps what its terminal already holds; on Windows a write
    // the driver has not finished is cancelled): handOver first.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Hands the bytes to the system at once, without waiting for the line; on
    // a closed line they are lost.
    virtual void write(const char *bytes, qint64 size) = 0;
    // Waits at most `timeoutMs` for written bytes to leave this object (for a
    // close that would drop them).
    virtual void handOver(int timeoutMs) = 0;

    // Bytes received and not read yet, and taking them.
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 read(char *bytes, qint64 size) = 0;

    // The system's handle of the open port (a descriptor, or a HANDLE on
    // Windows), for the emergency line.
    virtual std::intptr_t nativeHandle() const = 0;

protected:
    void setOpenFailure(bool held, const QString &text)
    {
        openHeldElsewhere = held;
        openErrorText = text;
    }

signals:
    // New bytes were received; emitted from the event loop as they come.
    void readyRead();
    // The line failed. It may be emitted again until the line is closed.
    void failed(SerialLine::Failure why);

private:
    bool openHeldElsewhere = false;
    QString openErrorText;
};
