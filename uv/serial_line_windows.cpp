#include "uv/serial_line.h"

#include <QByteArray>
#include <QWinEventNotifier>

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <list>

namespace {

// System errors of a read or write that mean the device itself is gone (a USB
// adapter pulled out, a driver that stopped); any other error is a failed read
// or write.
constexpr DWORD kDeviceGoneErrors[] = {
    ERROR_ACCESS_DENIED,        ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST,
    ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE, ERROR_INVALID_HANDLE,
};

SerialLine::Failure failureOf(DWORD error, SerialLine::Failure otherwise)
{
    return std::find(std::begin(kDeviceGoneErrors), std::end(kDeviceGoneErrors), error) !=
                   std::end(kDeviceGoneErrors)
               ? SerialLine::ResourceFailure
               : otherwise;
}

// The most one read takes.
constexpr DWORD kReadChunk = 4096;

// The port is opened for overlapped I/O: one read always waits on the line,
// every write goes to the system at once, and their events are watched on the
// Qt event loop. Nothing here blocks the thread but handOver and close.
class WindowsSerialLine : public SerialLine
{
public:
    WindowsSerialLine() : readEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        readNotifier = new QWinEventNotifier(readEvent, this);
        readNotifier->setEnabled(false);
        connect(readNotifier, &QWinEventNotifier::activated, this, [this] { readDone(); });
    }
    ~WindowsSerialLine() override
    {
        close();
        delete readNotifier;
        CloseHandle(readEvent);
    }

    bool open(const QString &device) override
    {
        if (isOpen()) {
            return false;
        }
        const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(device.utf16()),
                                     GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Opened without sharing, a COM port is one handle's: another
            // program that has it open makes this open "access denied".
            const DWORD error = GetLastError();
            setOpenFailure(error == ERROR_ACCESS_DENIED, qt_error_string(int(error)));
            return false;
        }
        if (!configure(h)) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            setOpenFailure(false, qt_error_string(int(error)));
            return false;
        }
        setOpenFailure(false, QString());
        port = h;
        readNotifier->setEnabled(true);
        startRead();
        return true;
    }

    void close() override
    {
        if (!isOpen()) {
            return;
        }
        // Cancelled operations end with ERROR_OPERATION_ABORTED; each one must
        // have ended before its buffer and the handle go.
        CancelIoEx(port, nullptr);
        DWORD n = 0;
        if (readPending) {
            GetOverlappedResult(port, &readOverlapped, &n, TRUE);
            readPending = false;
        }
        readNotifier->setEnabled(false);
        ResetEvent(readEvent);
        while (!writes.empty()) {
            GetOverlappedResult(port, &writes.front().overlapped, &n, TRUE);
            finishWrite(writes.begin());
        }
        CloseHandle(port);
        port = INVALID_HANDLE_VALUE;
        received.clear();
    }

    bool isOpen() const override { return port != INVALID_HANDLE_VALUE; }

    void write(const char *bytes, qint64 size) override
    {
        if (!isOpen() || size <= 0) {
            return;
        }
        // Each write has its own operation, so a command never waits here for
        // the one before it to leave the line.
        writes.emplace_back();
        const auto w = std::prev(writes.end());
        w->bytes = QByteArray(bytes, static_cast<int>(size));
        w->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        w->overlapped.hEvent = w->event;
        if (!WriteFile(port, w->bytes.constData(), static_cast<DWORD>(w->bytes.size()), nullptr,
                       &w->overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            const DWORD error = GetLastError();
            finishWrite(w);
            emit failed(failureOf(error, WriteFailure));
            return;
        }
        w->notifier = new QWinEventNotifier(w->event, this);
        connect(w->notifier, &QWinEventNotifier::activated, this, [this, w] { writeDone(w, 0); });
    }

    void handOver(int timeoutMs) override
    {
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
        while (!writes.empty()) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end || !writeDone(writes.begin(), static_cast<DWORD>(end - now))) {
                return;
            }
        }
    }

    qint64 bytesAvailable() const override { return received.size(); }

    qint64 read(char *bytes, qint64 size) override
    {
        const int n = static_cast<int>(std::min<qint64>(size, received.size()));
        std::copy_n(received.constData(), n, bytes);
        received.remove(0, n);
        return n;
    }

    std::intptr_t nativeHandle() const override { return reinterpret_cast<std::intptr_t>(port); }

private:
    struct PendingWrite
    {
        OVERLAPPED overlapped{};
        HANDLE event = nullptr;
        QByteArray bytes;
        QWinEventNotifier *notifier = nullptr;
    };
    using WriteIt = std::list<PendingWrite>::iterator;

    static bool configure(HANDLE h)
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(h, &dcb)) {
            return false;
        }
        dcb.BaudRate = CBR_9600;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        // No flow control; DTR and RTS raised, as a Linux terminal raises them
        // when it is opened.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // A line error (a framing error of a lamp switched on) must not stop
        // every read and write until someone clears it.
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(h, &dcb)) {
            return false;
        }
        // A read returns as soon as at least one byte has come, with what has
        // come; writes have no time limit.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
        return SetCommTimeouts(h, &timeouts) != 0;
    }

    void startRead()
    {
        if (!isOpen() || readPending) {
            return;
        }
        // Asking for what is queued (at least one byte) returns at once when
        // something is there and waits for the first byte otherwise, whatever
        // the driver makes of the time-outs.
        DWORD want = 1;
        DWORD errors = 0;
        COMSTAT status{};
        if (ClearCommError(port, &errors, &status) && status.cbInQue > 0) {
            want = std::min(status.cbInQue, kReadChunk);
        }
        readOverlapped = OVERLAPPED{};
        readOverlapped.hEvent = readEvent;
        if (!ReadFile(port, readChunk, want, nullptr, &readOverlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            emit failed(failureOf(GetLastError(), ReadFailure));
            return;
        }
        readPending = true;
    }

    void readDone()
    {
        if (!readPending) {
            ResetEvent(readEvent);
            return;
        }
        DWORD n = 0;
        if (!GetOverlappedResult(port, &readOverlapped, &n, FALSE)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) {
                return;
            }
            readPending = false;
            ResetEvent(readEvent);
            if (error != ERROR_OPERATION_ABORTED) {
                // A failed read ends the reading; the owner closes the line.
                emit failed(failureOf(error, ReadFailure));
                return;
            }
            // Aborted by a purge of the input, not by the device: read on.
            startRead();
            return;
        }
        readPending = false;
        ResetEvent(readEvent);
        if (n > 0) {
            received.append(readChunk, static_cast<int>(n));
            emit readyRead();
        }
        // A receiver may have closed the line, or closed and opened it again.
        startRead();
    }

    // Takes the result of a write that has ended within `waitMs`; false while
    // it goes on.
    bool writeDone(WriteIt w, DWORD waitMs)
    {
        if (WaitForSingleObject(w->event, waitMs) != WAIT_OBJECT_0) {
            return false;
        }
        DWORD n = 0;
        const bool ok = GetOverlappedResult(port, &w->overlapped, &n, FALSE) != 0;
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_INCOMPLETE) {
            return false;
        }
        finishWrite(w);
        // Output discarded on purpose (the emergency line purges it before the
        // shutter close) is not a failure.
        if (!ok && error != ERROR_OPERATION_ABORTED) {
            emit failed(failureOf(error, WriteFailure));
        }
        return true;
    }

    void finishWrite(WriteIt w)
    {
        if (w->notifier) {
            // Possibly inside its own signal: it goes once that has returned.
            w->notifier->setEnabled(false);
            w->notifier->deleteLater();
        }
        CloseHandle(w->event);
        writes.erase(w);
    }

    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent;
    QWinEventNotifier *readNotifier;
    OVERLAPPED readOverlapped{};
    bool readPending = false;
    char readChunk[kReadChunk];
    QByteArray received;
    std::list<PendingWrite> writes;
};

} // namespace

SerialLine *SerialLine::create()
{
    return new WindowsSerialLine();
}
