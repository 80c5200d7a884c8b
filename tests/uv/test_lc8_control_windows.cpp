// The LC8 controller on the Windows serial line. A Windows program cannot start
// the virtual lamp, a Linux program: under Wine the lamps run beside the test
// on pseudo-terminals mapped to COM ports (tools/windows/wine_lamp.sh), and the
// environment names them, VELDRA_TEST_<ROLE>_PORT ("COM5") and
// VELDRA_TEST_<ROLE>_JOURNAL (a Linux or a Windows path). A test whose lamp is
// not named skips.
#include "uv/lc8_control.h"

#include "platform/com_port_name.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"
#include "tests/uv/lc8_recorder.h"
#include "uv/serial_line.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <windows.h>

namespace {

using lc8test::Clock;
using lc8test::MessageCatcher;
using lc8test::Recorder;

// A test against one of the lamps: `role` is LAMP (an ordinary lamp), SPLIT_LAMP
// (replies one byte at a time, 30 ms apart) or HANGUP_LAMP (closes its end of
// the line half a second after the first "S1", for good).
class OnLamp : public ::testing::Test
{
protected:
    explicit OnLamp(const char *role) : role(role) {}

    void SetUp() override
    {
        MessageCatcher::messages().clear();
        const QString prefix = QStringLiteral("VELDRA_TEST_%1_").arg(QLatin1String(role));
        port = qEnvironmentVariable(qPrintable(prefix + "PORT"));
        QString journal = qEnvironmentVariable(qPrintable(prefix + "JOURNAL"));
        if (port.isEmpty() || journal.isEmpty()) {
            GTEST_SKIP() << "No virtual lamp: set " << qPrintable(prefix) << "PORT and "
                         << qPrintable(prefix)
                         << "JOURNAL (tools/windows/wine_lamp.sh starts the lamps and sets them).";
        }
        // Wine shows the Linux root as drive Z:.
        if (journal.startsWith(QLatin1Char('/'))) {
            journal.prepend(QStringLiteral("Z:"));
        }
        lamp = std::make_unique<testsupport::LampJournal>(journal);
        ASSERT_FALSE(lamp->rawJournal().isEmpty()) << "no journal at " << qPrintable(journal);
        lamp->skipWritten(); // the lamp may have served tests before
    }

    QString device() const
    {
        return QString::fromStdString(
            platform::comPortDevice(port.toStdString(), QDir::currentPath().toStdString()));
    }

    bool waitForEvents(const QStringList &expected, int timeoutMs = 5000) const
    {
        return testsupport::waitFor([&] { return lamp->events() == expected; }, timeoutMs);
    }

    const char *role;
    MessageCatcher catcher;
    QString port;
    std::unique_ptr<testsupport::LampJournal> lamp;
};

struct PlainLamp : OnLamp
{
    PlainLamp() : OnLamp("LAMP") {}
};
struct SplitLamp : OnLamp
{
    SplitLamp() : OnLamp("SPLIT_LAMP") {}
};
struct HangupLamp : OnLamp
{
    HangupLamp() : OnLamp("HANGUP_LAMP") {}
};

// A controller wired like the main window's.
struct Station
{
    Station()
    {
        QObject::connect(&control, SIGNAL(signalConnected()), &control, SLOT(queryIntensity()));
    }
    LC8Control control;
    Recorder recorder{control};
};

TEST_F(PlainLamp, TheLineRunsAt9600BaudEightBitsNoParityOneStopBitWithoutFlowControl)
{
    // The port keeps its settings between openings: other ones first, so that
    // every one of the line's own must have been set by the line.
    {
        const HANDLE h =
            CreateFileW(reinterpret_cast<const wchar_t *>(device().utf16()),
                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DCB other{};
        other.DCBlength = sizeof other;
        ASSERT_TRUE(GetCommState(h, &other));
        other.BaudRate = CBR_2400;
        other.ByteSize = 7;
        other.Parity = EVENPARITY;
        other.StopBits = TWOSTOPBITS;
        other.fOutxCtsFlow = TRUE;
        other.fRtsControl = RTS_CONTROL_HANDSHAKE;
        other.fOutX = TRUE;
        other.fInX = TRUE;
        ASSERT_TRUE(SetCommState(h, &other));
        CloseHandle(h);
    }
    std::unique_ptr<SerialLine> line(SerialLine::create());
    ASSERT_TRUE(line->open(device()));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(reinterpret_cast<HANDLE>(line->nativeHandle()), &dcb));
    const struct
    {
        const char *setting;
        DWORD actual;
        DWORD expected;
    } settings[] = {
        {"baud rate", dcb.BaudRate, CBR_9600},
        {"data bits", dcb.ByteSize, 8},
        {"parity", dcb.Parity, NOPARITY},
        {"stop bits", dcb.StopBits, ONESTOPBIT},
        {"CTS flow control", dcb.fOutxCtsFlow, FALSE},
        {"RTS handshake", dcb.fRtsControl == RTS_CONTROL_HANDSHAKE, FALSE},
        {"DSR flow control", dcb.fOutxDsrFlow, FALSE},
        {"XON/XOFF on output", dcb.fOutX, FALSE},
        {"XON/XOFF on input", dcb.fInX, FALSE},
    };
    for (const auto &s : settings) {
        EXPECT_EQ(s.actual, s.expected) << s.setting;
    }
    line->close();
    EXPECT_FALSE(line->isOpen());
    EXPECT_EQ(lamp->events(), QStringList()) << "opening alone sends nothing";
}

TEST_F(PlainLamp, TheIntensityQueryComesBackAndReopeningStartsAfresh)
{
    Station station;
    station.control.openPort(port);
    ASSERT_TRUE(station.control.isPortOpen());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 50") == 1; }, 5000));
    EXPECT_EQ(station.recorder.events, QStringList({"connected", "intensity 50"}));
    EXPECT_TRUE(waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50"}));

    station.control.closePort();
    EXPECT_FALSE(station.control.isPortOpen());
    station.control.lampOn(); // lost, the port is closed
    station.control.openPort(port);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 50") == 2; }, 5000));
    EXPECT_EQ(station.recorder.count("connected"), 2);
    EXPECT_TRUE(waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50", "RX CNT0",
                               "TX CNT0OK", "RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50"}));
    station.control.closePort();
    EXPECT_EQ(MessageCatcher::messages(), QStringList());
}

// The line hands over what has come as soon as it has come: a reply sent one
// byte at a time arrives in pieces, not once a buffer is full or a time is up.
TEST_F(SplitLamp, RepliesAreDeliveredAsTheirBytesCome)
{
    std::unique_ptr<SerialLine> line(SerialLine::create());
    ASSERT_TRUE(line->open(device()));
    QByteArray received;
    std::vector<Clock::time_point> pieces;
    QObject::connect(line.get(), &SerialLine::readyRead, [&] {
        QByteArray bytes(static_cast<int>(line->bytesAvailable()), '\0');
        EXPECT_EQ(line->read(bytes.data(), bytes.size()), bytes.size());
        received += bytes;
        pieces.push_back(Clock::now());
    });
    line->write("INTQ\r", 5);
    ASSERT_TRUE(testsupport::waitFor([&] { return received.endsWith('\r'); }, 5000))
        << received.constData();
    EXPECT_EQ(received, QByteArray("INT50\r"));
    ASSERT_GE(pieces.size(), 3u) << "the reply came as one piece";
    // Six bytes 30 ms apart: the first is read long before the last is sent.
    EXPECT_GE(pieces.back() - pieces.front(), std::chrono::milliseconds(75));
    EXPECT_TRUE(waitForEvents({"RX INTQ", "TX INT50"}));
    line->close();

    // The controller puts the pieces together again.
    Station station;
    station.control.openPort(port);
    EXPECT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 50") == 1; }, 5000));
    EXPECT_EQ(station.recorder.events, QStringList({"connected", "intensity 50"}));
    station.control.closePort();
}

// A lamp whose end of the line goes away is lost: one signal, one line in the
// message log, the port closed, and commands afterwards lost without a word.
TEST_F(HangupLamp, ALampThatHangsUpIsLostOnceWithOneLogLine)
{
    Station station;
    station.control.openPort(port);
    ASSERT_TRUE(station.control.isPortOpen());
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("connected") == 1; }, 5000));
    station.control.shutterOpen(0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !station.control.isPortOpen(); }, 5000));
    testsupport::waitFor([] { return false; }, 300);
    station.control.shutterClose(); // lost
    EXPECT_EQ(station.recorder.events.filter(QStringLiteral("error")), QStringList({"error 1"}));
    ASSERT_EQ(MessageCatcher::messages().size(), 1)
        << qPrintable(MessageCatcher::messages().join('\n'));
    const QString line = MessageCatcher::messages().first();
    EXPECT_TRUE(line == QStringLiteral("The UV source on %1 is lost (read error or end of "
                                       "file); its port is closed.")
                            .arg(port) ||
                line == QStringLiteral("The UV source on %1 is lost (the device is gone); "
                                       "its port is closed.")
                            .arg(port))
        << qPrintable(line);
    EXPECT_TRUE(lamp->events({"RX", "TX", "HANGUP"}).endsWith(QStringLiteral("HANGUP")));
    EXPECT_FALSE(lamp->commands().contains(QStringLiteral("S0")));
}

// The shutter close that cannot wait goes straight to the open port, from any
// thread; once the port is closed it goes nowhere.
TEST_F(PlainLamp, TheEmergencyCloseReachesTheLampWhileThePortIsOpen)
{
    Station station;
    station.control.openPort(port);
    ASSERT_TRUE(waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50"}));
    std::thread([] { LC8Control::emergencyShutterClose(); }).join();
    EXPECT_TRUE(waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50", "RX", "RX S0",
                               "TX S0OK", "TX INP04", "TX INP00"}));
    station.control.closePort();
    std::thread([] { LC8Control::emergencyShutterClose(); }).join();
    testsupport::waitFor([] { return false; }, 300);
    // The close's leading carriage return is an empty line to the lamp.
    EXPECT_EQ(lamp->commands(), QStringList({"CNT1", "INTQ", "", "S0", "CNT0"}));
    EXPECT_EQ(MessageCatcher::messages(), QStringList());
}

} // namespace
