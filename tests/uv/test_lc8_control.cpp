#include "uv/lc8_control.h"

#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"
#include "tests/uv/lc8_recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using lc8test::Clock;
using lc8test::MessageCatcher;
using lc8test::monotonicUs;
using lc8test::Recorder;

void makeRaw(int fd)
{
    termios tio;
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
}

// A pseudo-terminal pair: the controller opens the device, the test plays the
// lamp on the master side. The test keeps a descriptor of the device too, never
// read, to see how many bytes wait in the port's queue.
class Pty
{
public:
    explicit Pty(bool unlock = true)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        device = QString::fromLocal8Bit(ptsname(master));
        if (unlock) {
            EXPECT_EQ(unlockpt(master), 0);
            slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
            EXPECT_GE(slave, 0);
            makeRaw(slave);
        }
    }
    ~Pty()
    {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
    }

    // The lamp's end goes away, as when a USB adapter is pulled out or a lamp
    // closes its end: the controller's side reads end of file from then on.
    void hangUp()
    {
        ::close(master);
        master = -1;
    }

    int queued() const
    {
        int n = 0;
        ioctl(slave, FIONREAD, &n);
        return n;
    }

    // Hands bytes to the controller as one read: they are in the port's queue
    // before the event loop runs again, and the loop runs until the controller
    // took them all (its reading slot runs within that same step).
    void feed(const QByteArray &bytes)
    {
        ASSERT_EQ(::write(master, bytes.constData(), bytes.size()), bytes.size());
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (queued() < bytes.size() && Clock::now() < end) {
            QThread::usleep(100);
        }
        ASSERT_EQ(queued(), bytes.size());
        ASSERT_TRUE(testsupport::waitFor([&] { return queued() == 0; }, 2000));
    }

    // Collects what the controller wrote until `size` bytes came in or time ran out.
    QByteArray &collect(int size, int timeoutMs = 2000)
    {
        testsupport::waitFor(
            [&] {
                drain();
                return written.size() >= size;
            },
            timeoutMs);
        return written;
    }

    // Lets the event loop run a while, then returns everything written.
    // Takes what the controller wrote so far, without running the event loop.
    void drainNow() { drain(); }

    QByteArray &settle(int ms = 100)
    {
        testsupport::waitFor(
            [&] {
                drain();
                return false;
            },
            ms);
        return written;
    }

    QString device;
    QByteArray written;
    int master = -1;
    int slave = -1;

private:
    void drain()
    {
        if (master < 0) {
            return;
        }
        char buffer[256];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) {
            written.append(buffer, static_cast<int>(n));
        }
    }
};

TEST(LC8ControlInterface, SignalsAndSlotsKeepTheirOrderAndShutterOpenNeedsNoArgument)
{
    const QMetaObject &meta = LC8Control::staticMetaObject;
    QStringList signalList, slotList;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        if (m.methodType() == QMetaMethod::Signal) {
            signalList << QString::fromLatin1(m.methodSignature());
        } else if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public) {
            slotList << QString::fromLatin1(m.methodSignature());
        }
    }
    EXPECT_EQ(signalList,
              QStringList({"signalConnected()", "signalDisconnected()", "signalShutterTime(double)",
                           "signalIntensity(int)", "signalLampOn()", "signalLampOff()",
                           "signalLampStable()", "signalShutterOpen()", "signalShutterClose()",
                           "signalError(LC8Control::LC8ControlError)",
                           "signalShutterCloseAcknowledged()"}));
    EXPECT_EQ(slotList,
              QStringList({"frontPanelControl()", "commandControl()", "lampOn()", "lampOff()",
                           "shutterOpen(int)", "shutterOpen()", "shutterClose()", "intensityUp()",
                           "intensityDown()", "intensityStop()", "queryIntensity()"}));
    EXPECT_GE(meta.indexOfSlot("slotReadSerialPort()"), 0);
}

// A controller on a pseudo-terminal, wired as the main window wires it: every
// acceptance of command control is followed by an intensity query.
class LC8ControlOnPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MessageCatcher::messages().clear();
        QObject::connect(&control, SIGNAL(signalConnected()), &control, SLOT(queryIntensity()));
        control.openPort(pty.device);
        ASSERT_EQ(pty.collect(5), QByteArray("CNT1\r"));
        pty.written.clear();
    }
    void TearDown() override { EXPECT_EQ(MessageCatcher::messages(), QStringList()); }

    MessageCatcher catcher;
    Pty pty;
    LC8Control control;
    Recorder recorder{control};
};

struct Step
{
    QByteArray feed;    // bytes the lamp sends, taken by the controller in one read
    QStringList events; // signals emitted while they are read
    QByteArray written; // what the controller writes in answer
};

struct ReplyCase
{
    const char *name;
    std::vector<Step> steps;
};

QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

TEST_F(LC8ControlOnPty, TurnsRepliesIntoSignalsAndAnswers)
{
    const std::vector<ReplyCase> cases = {
        {"acceptance of command control, then the query it brings",
         {{"CNT1OK\r", {"connected"}, "INTQ\r"}, {"INT63\r", {"intensity 63"}, ""}}},
        {"front panel control", {{"CNT0OK\r", {"disconnected"}, ""}}},
        {"other CNT remainders", {{"CNT2OK\rCNT1OK \rCNT\rCNT1ok\r", {}, ""}}},
        {"two replies in one read, in arrival order",
         {{"L1OK\rS1OK\r", {"lampOn", "shutterOpen"}, ""}}},
        {"acceptance and intensity in one read",
         {{"CNT1OK\rINT57\r", {"connected", "intensity 57"}, "INTQ\r"}}},
        {"a reply split over two reads", {{"L1", {}, ""}, {"OK\r", {"lampOn"}, ""}}},
        {"a reply split over four reads",
         {{"C", {}, ""}, {"NT0", {}, ""}, {"OK", {}, ""}, {"\r", {"disconnected"}, ""}}},
        {"lamp off", {{"L0OK\r", {"lampOff"}, ""}}},
        {"a lone carriage return", {{"\r", {}, ""}, {"\r\r", {}, ""}}},
        {"CR LF: the line feed spoils the next reply",
         {{"L1OK\r\nL0OK\r\n", {"lampOn"}, ""}, {"S1OK\r", {}, ""}}},
        {"lower case", {{"l1ok\rcnt1ok\rs1ok\rint57\rL1ok\r", {}, ""}}},
        {"whole-text remainders", {{"L1OK \rL1OKX\rLL1OK\rS2OK\rS\rL\r\nS1OK\r", {}, ""}}},
        {"ramp acknowledgements", {{"INT1OK\rINT2OK\r", {}, ""}}},
        {"end of a ramp asks for the intensity", {{"INT0OK\r", {}, "INTQ\r"}}},
        {"intensity numbers",
         {{"INT57\rINTabc\rINT\rINT100\rINT0\r",
           {"intensity 57", "intensity 0", "intensity 0", "intensity 100", "intensity 0"},
           ""}}},
        {"shutter close waits for the status report",
         {{"S0OK\r", {"closeAcknowledged"}, ""},
          {"INP04\r", {}, ""},
          {"INP012\r", {}, ""},
          {"INP00\r", {"shutterClose"}, ""},
          {"INP00\r", {}, ""}}},
        {"status report without a close", {{"INP00\rINP04\rINP0\r", {}, ""}}},
        {"a status report without a number counts as closed",
         {{"S0OK\rINP0x\r", {"closeAcknowledged", "shutterClose"}, ""},
          {"S0OK\rINP0\r", {"closeAcknowledged", "shutterClose"}, ""}}},
        {"bit 2 alone decides",
         {{"S0OK\rINP05\rINP08\r", {"closeAcknowledged", "shutterClose"}, ""}}},
        {"an opened shutter does not cancel the close",
         {{"S0OK\rS1OK\r", {"closeAcknowledged", "shutterOpen"}, ""},
          {"INP00\r", {"shutterClose"}, ""}}},
        {"a report split across reads",
         {{"S0OK\rINP", {"closeAcknowledged"}, ""}, {"00\r", {"shutterClose"}, ""}}},
        {"INP without 0 is no status report",
         {{"S0OK\rINP4\rINP\r", {"closeAcknowledged"}, ""}, {"INP00\r", {"shutterClose"}, ""}}},
        {"256 characters are still one reply",
         {{"INT" + repeated('0', 251) + "42\r", {"intensity 42"}, ""}}},
        {"257 characters: that reply is dropped, the next one is read",
         {{"INT" + repeated('0', 252) + "42\rINT7\r", {"intensity 7"}, ""}}},
        {"an overlong reply over several reads",
         {{repeated('x', 200), {}, ""},
          {repeated('x', 100) + "L1OK", {}, ""},
          {"S1OK\rL0OK\r", {"lampOff"}, ""},
          {"L1OK\r", {"lampOn"}, ""}}},
    };
    QByteArray expectedWritten;
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.feed.constData());
            recorder.events.clear();
            pty.feed(step.feed);
            EXPECT_EQ(recorder.events, step.events);
            expectedWritten += step.written;
            EXPECT_EQ(pty.collect(expectedWritten.size()), expectedWritten);
        }
        // Nothing left over to spoil the next case.
        pty.feed("\r");
    }
    EXPECT_EQ(pty.settle(), expectedWritten);
}

TEST_F(LC8ControlOnPty, EveryCommandIsOneWriteOfItsBytes)
{
    const struct
    {
        const char *slot;
        QByteArray bytes;
    } commands[] = {
        {"frontPanelControl", "CNT0\r"},
        {"commandControl", "CNT1\r"},
        {"lampOn", "L1\r"},
        {"lampOff", "L0\r"},
        {"shutterOpen", "S1\r"},
        {"shutterClose", "S0\r"},
        {"intensityUp", "INT1\r"},
        {"intensityDown", "INT2\r"},
        {"intensityStop", "INT0\r"},
        {"queryIntensity", "INTQ\r"},
    };
    for (const auto &c : commands) {
        pty.written.clear();
        // By name through the meta-object, as buttons and the sequencer reach them.
        ASSERT_TRUE(QMetaObject::invokeMethod(&control, c.slot)) << c.slot;
        EXPECT_EQ(pty.collect(c.bytes.size()), c.bytes) << c.slot;
    }
    EXPECT_EQ(pty.settle(50), QByteArray("INTQ\r"));
    EXPECT_EQ(recorder.events, QStringList());
}

TEST_F(LC8ControlOnPty, ClosingHandsBackControlAndCommandsOnAClosedPortAreLost)
{
    control.closePort();
    EXPECT_EQ(pty.collect(5), QByteArray("CNT0\r"));
    pty.written.clear();
    control.closePort();
    control.lampOn();
    control.shutterOpen(0);
    control.queryIntensity();
    EXPECT_EQ(pty.settle(), QByteArray());
    // Lost, not kept for later: reopening sends the acceptance request alone.
    control.openPort(pty.device);
    EXPECT_EQ(pty.collect(5), QByteArray("CNT1\r"));
    EXPECT_EQ(pty.settle(), QByteArray("CNT1\r"));
}

TEST_F(LC8ControlOnPty, APartialReplyAndAPendingCloseOutliveReopening)
{
    pty.feed("S0OK\rL1");
    control.closePort();
    control.openPort(pty.device);
    EXPECT_EQ(pty.collect(10), QByteArray("CNT0\rCNT1\r"));
    pty.feed("OK\rINP00\r");
    EXPECT_EQ(recorder.events, QStringList({"closeAcknowledged", "lampOn", "shutterClose"}));
}

TEST_F(LC8ControlOnPty, ShutterOpenWithoutTimeArmsNoClose)
{
    control.shutterOpen(0);
    control.shutterOpen(-5);
    ASSERT_TRUE(QMetaObject::invokeMethod(&control, "shutterOpen", Q_ARG(int, 0)));
    EXPECT_EQ(pty.settle(400), QByteArray("S1\rS1\rS1\r"));
}

TEST_F(LC8ControlOnPty, TimedClosesComeAfterTheirTimeAndAreNotCancelled)
{
    // Two timed openings arm two closes; an explicit close does not stop them.
    // A close written from the timer's thread would make the port complain
    // (see TearDown).
    const auto start = Clock::now();
    control.shutterOpen(400);
    control.shutterOpen(600);
    control.shutterClose();
    EXPECT_EQ(pty.collect(9).left(9), QByteArray("S1\rS1\rS0\r"));
    pty.collect(12, 3000);
    const auto firstClose = Clock::now();
    pty.collect(15, 3000);
    const auto secondClose = Clock::now();
    EXPECT_GE(firstClose - start, std::chrono::milliseconds(400));
    EXPECT_GE(secondClose - start, std::chrono::milliseconds(600));
    EXPECT_EQ(pty.settle(300), QByteArray("S1\rS1\rS0\rS0\rS0\r"));
}

TEST(LC8ControlPort, APortThatCannotBeOpenedWritesNothingAndSaysNothing)
{
    MessageCatcher catcher;
    MessageCatcher::messages().clear();
    Pty locked(false); // its device refuses to open until unlocked
    Pty good;
    {
        LC8Control control;
        Recorder recorder(control);
        control.openPort(locked.device);
        control.lampOn();
        control.shutterOpen(0);
        control.closePort();
        EXPECT_EQ(locked.settle(), QByteArray());
        // Still usable: the next port opens and gets only the acceptance request.
        control.openPort(good.device);
        EXPECT_EQ(good.settle(), QByteArray("CNT1\r"));
        EXPECT_EQ(recorder.events, QStringList());
    }
    EXPECT_EQ(locked.settle(), QByteArray());
    EXPECT_EQ(good.settle(), QByteArray("CNT1\r")); // nothing sent at the end
    EXPECT_EQ(MessageCatcher::messages(), QStringList());
}

// The port keeps its settings between openings: other ones first, so that every
// one of the line's own must have been set by the controller's open.
TEST(LC8ControlLine, OpensAt9600BaudEightBitsNoParityOneStopBitWithoutFlowControl)
{
    Pty pty;
    termios other;
    ASSERT_EQ(tcgetattr(pty.slave, &other), 0);
    cfsetispeed(&other, B2400);
    cfsetospeed(&other, B2400);
    other.c_cflag = (other.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    other.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &other), 0);
    LC8Control control;
    control.openPort(pty.device);
    ASSERT_TRUE(control.isPortOpen());
    termios tio;
    ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
    const struct
    {
        const char *setting;
        unsigned long actual;
        unsigned long expected;
    } settings[] = {
        {"output baud rate", cfgetospeed(&tio), B9600},
        {"input baud rate", cfgetispeed(&tio), B9600},
        {"data bits", tio.c_cflag & CSIZE, CS8},
        {"parity", tio.c_cflag & PARENB, 0},
        {"stop bits", tio.c_cflag & CSTOPB, 0},
        {"RTS/CTS flow control", tio.c_cflag & CRTSCTS, 0},
        {"XON/XOFF flow control", tio.c_iflag & (IXON | IXOFF), 0},
    };
    for (const auto &s : settings) {
        EXPECT_EQ(s.actual, s.expected) << s.setting;
    }
}

// A port that hangs up is the lamp lost: one signal and one line in the message
// log, however often the port repeats its error, and the port closed; commands
// afterwards are lost silently, and a reopening starts afresh.
TEST(LC8ControlLostLamp, AHungUpPortIsLostOnceWithOneLogLineAndClosed)
{
    MessageCatcher catcher;
    MessageCatcher::messages().clear();
    LC8Control control;
    Recorder recorder(control);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        Pty pty;
        control.openPort(pty.device);
        ASSERT_TRUE(control.isPortOpen());
        ASSERT_EQ(pty.collect(5), QByteArray("CNT1\r"));
        pty.hangUp();
        ASSERT_TRUE(testsupport::waitFor([&] { return !control.isPortOpen(); }, 2000));
        testsupport::waitFor([] { return false; }, 200);
        control.shutterClose(); // lost, without another word
        EXPECT_EQ(recorder.count("error 1"), opening);
        ASSERT_EQ(MessageCatcher::messages().size(), opening);
        // End of file or a gone device, as the terminal reports it first.
        const QString line = MessageCatcher::messages().last();
        EXPECT_TRUE(line == QStringLiteral("The UV source on %1 is lost (read error or end of "
                                           "file); its port is closed.")
                                .arg(pty.device) ||
                    line == QStringLiteral("The UV source on %1 is lost (the device is gone); "
                                           "its port is closed.")
                                .arg(pty.device))
            << qPrintable(line);
    }
    EXPECT_EQ(recorder.events, QStringList({"error 1", "error 1"}));
}

// While the watch runs, a question every second; a lamp that answers nothing
// for 2 s after one is lost. A receiver of the loss may still send a last
// command (the shutter close) before the port closes.
// What the lamp had been sent when the message log got a line (the lamp on the
// other end of `lampAtLogLine`).
Pty *lampAtLogLine = nullptr;
QByteArray sentAtLogLine;
QtMessageHandler handlerBefore = nullptr;

void noteWhatWasSent(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (lampAtLogLine != nullptr) {
        lampAtLogLine->drainNow();
        sentAtLogLine = lampAtLogLine->written;
    }
    handlerBefore(type, context, text);
}

TEST(LC8ControlWatch, ALampSilentForTwoSecondsAfterAQuestionIsLost)
{
    MessageCatcher catcher;
    MessageCatcher::messages().clear();
    Pty pty;
    lampAtLogLine = &pty;
    sentAtLogLine.clear();
    handlerBefore = qInstallMessageHandler(noteWhatWasSent);
    LC8Control control;
    Recorder recorder(control);
    QObject::connect(&control, &LC8Control::signalError, &control, &LC8Control::shutterClose);
    control.openPort(pty.device);
    ASSERT_EQ(pty.collect(5), QByteArray("CNT1\r"));
    pty.written.clear();
    const auto start = Clock::now();
    control.startWatch();
    ASSERT_TRUE(testsupport::waitFor([&] { return !control.isPortOpen(); }, 6000));
    const auto lostAfter = Clock::now() - start;
    // 1 s to the question (a coarse timer, up to 5 % early), 2 s for a reply.
    EXPECT_GE(lostAfter, std::chrono::milliseconds(2900));
    EXPECT_LT(lostAfter, std::chrono::milliseconds(4500));
    const QByteArray written = pty.settle();
    EXPECT_TRUE(written.startsWith("INTQ\rINTQ\r")) << written.constData();
    EXPECT_TRUE(written.endsWith("S0\r")) << "the last command went out before the close";
    qInstallMessageHandler(handlerBefore);
    lampAtLogLine = nullptr;
    // The close cannot wait for the message log: it was out before the line.
    EXPECT_TRUE(sentAtLogLine.endsWith("INTQ\r\rS0\r")) << sentAtLogLine.constData();
    EXPECT_TRUE(written.endsWith("INTQ\r\rS0\rS0\r"))
        << "the controller's own close, then the receiver's: " << written.constData();
    EXPECT_EQ(recorder.events, QStringList({"error 2"}));
    ASSERT_EQ(MessageCatcher::messages().size(), 1);
    EXPECT_TRUE(
        MessageCatcher::messages().first().contains(QStringLiteral("(no reply within 2 s)")))
        << qPrintable(MessageCatcher::messages().first());
}

TEST(LC8ControlWatch, ALampThatAnswersStaysAndStoppingTheWatchEndsTheQuestions)
{
    MessageCatcher catcher;
    MessageCatcher::messages().clear();
    Pty pty;
    LC8Control control;
    Recorder recorder(control);
    control.openPort(pty.device);
    ASSERT_EQ(pty.collect(5), QByteArray("CNT1\r"));
    pty.written.clear();
    control.startWatch();
    int answered = 0;
    testsupport::waitFor(
        [&] {
            const int asked = pty.settle(20).count("INTQ\r");
            for (; answered < asked; ++answered) {
                EXPECT_EQ(::write(pty.master, "INT50\r", 6), 6);
            }
            return false;
        },
        3600);
    EXPECT_TRUE(control.isPortOpen());
    EXPECT_EQ(answered, 3);
    control.stopWatch();
    testsupport::waitFor([] { return false; }, 100);
    const QByteArray before = pty.settle(0);
    EXPECT_EQ(pty.settle(1300), before) << "no question after the watch stopped";
    EXPECT_EQ(recorder.count("intensity 50"), 3);
    EXPECT_EQ(recorder.events.filter(QStringLiteral("error")), QStringList());
    EXPECT_EQ(MessageCatcher::messages(), QStringList());
}

// The shutter close that cannot wait goes straight to the open port, from any
// thread; once the port is closed it goes nowhere.
TEST(LC8ControlEmergencyClose, WritesTheCloseFromAnyThreadWhileThePortIsOpen)
{
    Pty pty;
    LC8Control control;
    control.openPort(pty.device);
    ASSERT_EQ(pty.collect(5), QByteArray("CNT1\r"));
    pty.written.clear();
    std::thread([] { LC8Control::emergencyShutterClose(); }).join();
    EXPECT_EQ(pty.collect(4), QByteArray("\rS0\r"));
    control.closePort();
    EXPECT_EQ(pty.settle(), QByteArray("\rS0\rCNT0\r"));
    LC8Control::emergencyShutterClose();
    EXPECT_EQ(pty.settle(), QByteArray("\rS0\rCNT0\r"));
}

// --- Against the virtual UV source ---------------------------------------------

using JournalLine = testsupport::VirtualLamp::Line;

// The virtual UV source on ports/COM3 of a fresh working directory, where the
// controller finds it.
struct LampFolder
{
    testsupport::ScopedWorkDir work;
};

class VirtualLamp : public LampFolder, public testsupport::VirtualLamp
{
public:
    explicit VirtualLamp(const QStringList &options = {})
        : testsupport::VirtualLamp(work.path(), options)
    {
    }
    bool waitForEvents(const QStringList &expected, int timeoutMs = 5000) const
    {
        return testsupport::waitFor([&] { return events() == expected; }, timeoutMs);
    }
};

// A controller wired like the main window's, against the virtual lamp.
struct Station
{
    Station()
    {
        QObject::connect(&control, SIGNAL(signalConnected()), &control, SLOT(queryIntensity()));
    }
    LC8Control control;
    Recorder recorder{control};
};

TEST(LC8ControlWithVirtualLamp, OpenAcceptanceIntensityAndReopeningOnTheSamePort)
{
    VirtualLamp lamp({"--intensity", "63"});
    ASSERT_TRUE(lamp.started);
    Station station;
    station.control.openPort(QStringLiteral("COM3"));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 63") == 1; }, 5000));
    EXPECT_EQ(station.recorder.events, QStringList({"connected", "intensity 63"}));
    EXPECT_TRUE(lamp.waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT63"}));

    // "Set" on the port in use: front panel control, close, reopen, command control.
    station.control.closePort();
    station.control.openPort(QStringLiteral("COM3"));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 63") == 2; }, 5000));
    EXPECT_EQ(station.recorder.count("connected"), 2);
    // The acknowledgement of the hand-back may arrive after the reopening; it is
    // read like any other reply then.
    EXPECT_LE(station.recorder.count("disconnected"), 1);
    EXPECT_TRUE(lamp.waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT63", "RX CNT0",
                                    "TX CNT0OK", "RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT63"}));
    EXPECT_TRUE(lamp.stop());
    const auto journal = lamp.journal();
    ASSERT_GE(journal.size(), 2u);
    EXPECT_EQ(journal.front().kind, QStringLiteral("START"));
    EXPECT_EQ(journal.back().kind, QStringLiteral("STOP"));
    for (std::size_t i = 1; i < journal.size(); ++i) {
        EXPECT_LE(journal[i - 1].us, journal[i].us);
    }
}

TEST(LC8ControlWithVirtualLamp, TimedCloseArrivesAboutASecondLaterNeverBefore)
{
    VirtualLamp lamp;
    ASSERT_TRUE(lamp.started);
    Station station;
    station.control.openPort(QStringLiteral("COM3"));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("intensity 50") == 1; }, 5000));
    station.recorder.events.clear();
    station.recorder.times.clear();

    const std::int64_t openedAt = monotonicUs();
    station.control.shutterOpen(1000);
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.recorder.count("shutterClose") == 1; }, 6000));
    EXPECT_EQ(station.recorder.events,
              QStringList({"shutterOpen", "closeAcknowledged", "shutterClose"}));
    EXPECT_GE(station.recorder.times.back(), openedAt + 1000000);

    std::int64_t s1At = -1, s0At = -1;
    for (const JournalLine &j : lamp.journal()) {
        if (j.kind == QLatin1String("RX") && j.text == QLatin1String("S1")) {
            s1At = j.us;
        } else if (j.kind == QLatin1String("RX") && j.text == QLatin1String("S0")) {
            EXPECT_EQ(s0At, -1) << "one timed close, one close command";
            s0At = j.us;
        }
    }
    ASSERT_GE(s1At, openedAt);
    ASSERT_GE(s0At, 0);
    EXPECT_GE(s0At, openedAt + 1000000) << "the close came before its time";
    EXPECT_LT(s0At, openedAt + 5000000);
    EXPECT_LT(s1At, openedAt + 500000) << "the shutter opens at once";
    EXPECT_TRUE(lamp.waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50", "RX S1",
                                    "TX S1OK", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}));
    EXPECT_TRUE(lamp.stop());
}

TEST(LC8ControlWithVirtualLamp, AControllerDestroyedWithATimedCloseArmedStaysQuiet)
{
    VirtualLamp lamp;
    ASSERT_TRUE(lamp.started);
    auto control = std::make_unique<LC8Control>();
    control->openPort(QStringLiteral("COM3"));
    control->shutterOpen(300);
    ASSERT_TRUE(lamp.waitForEvents({"RX CNT1", "TX CNT1OK", "RX S1", "TX S1OK"}));
    control.reset();
    testsupport::waitFor([] { return false; }, 700);
    EXPECT_EQ(lamp.events(), QStringList({"RX CNT1", "TX CNT1OK", "RX S1", "TX S1OK"}));
    EXPECT_TRUE(lamp.stop());
}

TEST(LC8ControlWithVirtualLamp, HoldingUpOrDownRampsWithinTheLampsRange)
{
    const struct
    {
        const char *start;
        const char *hold;
        int expectedLow;
        int expectedHigh;
    } cases[] = {
        {"50", "intensityUp", 51, 100},
        {"50", "intensityDown", 0, 49},
        {"98", "intensityUp", 100, 100},
        {"3", "intensityDown", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.hold);
        VirtualLamp lamp({"--intensity", c.start, "--ramp-ms", "5"});
        ASSERT_TRUE(lamp.started);
        Station station;
        station.control.openPort(QStringLiteral("COM3"));
        ASSERT_TRUE(
            testsupport::waitFor([&] { return station.recorder.events.size() == 2; }, 5000));
        station.recorder.events.clear();
        QMetaObject::invokeMethod(&station.control, c.hold);
        testsupport::waitFor([] { return false; }, 300);
        station.control.intensityStop();
        ASSERT_TRUE(testsupport::waitFor([&] { return !station.recorder.events.isEmpty(); }, 5000));
        ASSERT_EQ(station.recorder.events.size(), 1);
        const int value = station.recorder.events.front().section(' ', 1).toInt();
        EXPECT_GE(value, c.expectedLow);
        EXPECT_LE(value, c.expectedHigh);
        const QString command = c.hold == QLatin1String("intensityUp") ? "INT1" : "INT2";
        EXPECT_EQ(lamp.events(), QStringList({"RX CNT1", "TX CNT1OK", "RX INTQ",
                                              QStringLiteral("TX INT") + c.start, "RX " + command,
                                              "TX " + command + "OK", "RX INT0", "TX INT0OK",
                                              "RX INTQ", QStringLiteral("TX INT%1").arg(value)}));
        EXPECT_TRUE(lamp.stop());
    }
}

TEST(LC8ControlWithVirtualLamp, DevicesThatSplitEndWithLineFeedsOrStaySilent)
{
    struct Case
    {
        const char *option;
        QStringList signalsExpected;
        QStringList journalExpected;
    };
    const Case cases[] = {
        // Single bytes with pauses: the replies still come together.
        {"--split",
         {"connected", "intensity 50", "lampOn", "closeAcknowledged", "shutterClose"},
         {"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50", "RX L1", "TX L1OK", "RX S0", "TX S0OK",
          "TX INP04", "TX INP00"}},
        // CR LF: only the first reply survives the line feed in front of the next.
        {"--crlf",
         {"connected"},
         {"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50", "RX L1", "TX L1OK", "RX S0", "TX S0OK",
          "TX INP04", "TX INP00"}},
        {"--silent", {}, {"RX CNT1", "RX L1", "RX S0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        VirtualLamp lamp({c.option});
        ASSERT_TRUE(lamp.started);
        Station station;
        station.control.openPort(QStringLiteral("COM3"));
        ASSERT_TRUE(
            lamp.waitForEvents(c.journalExpected.mid(0, c.journalExpected.indexOf("RX L1"))));
        testsupport::waitFor([] { return false; }, 200);
        station.control.lampOn();
        station.control.shutterClose();
        EXPECT_TRUE(lamp.waitForEvents(c.journalExpected));
        testsupport::waitFor([&] { return station.recorder.events == c.signalsExpected; }, 3000);
        testsupport::waitFor([] { return false; }, 200);
        EXPECT_EQ(station.recorder.events, c.signalsExpected);
        EXPECT_TRUE(lamp.stop());
    }
}

TEST(LC8ControlWithVirtualLamp, APortThatCannotBeOpenedLosesItsCommands)
{
    VirtualLamp lamp;
    ASSERT_TRUE(lamp.started);
    // COM4 is linked to a device that is gone: the open fails, nothing else is tried.
    QFile::link(lamp.work.filePath("ports/gone"), lamp.work.filePath("ports/COM4"));
    Station station;
    station.control.openPort(QStringLiteral("COM4"));
    station.control.lampOn();
    station.control.shutterOpen(0);
    station.control.closePort();
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(lamp.events(), QStringList());
    station.control.openPort(QStringLiteral("COM3"));
    EXPECT_TRUE(lamp.waitForEvents({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50"}));
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_EQ(lamp.events(), QStringList({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT50"}));
    EXPECT_TRUE(lamp.stop());
}

} // namespace
