// The virtual UV source on its own: its replies byte for byte, its options, its
// journal and its end, talked to through its link as the station would.

#include "sim/published/mapped_state.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_lamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Journal timestamps are checked against this value, so the checks only hold if the lamp stamps
// its journal from the same steady clock.
std::int64_t monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// An unset VELDRA_BIN_DIR leaves just "/veldra_uv_sim", which will not start.
QString simPath()
{
    return qEnvironmentVariable("VELDRA_BIN_DIR") + QStringLiteral("/veldra_uv_sim");
}

// The lamp in a working directory of its own.
struct SimFolder
{
    // Held in a base listed before VirtualLamp, because bases are built in the order they are
    // declared: the folder exists before the lamp's constructor is given its path.
    testsupport::ScopedWorkDir work;
};

// The base order matters: SimFolder must come first so `work` is built before VirtualLamp uses it.
class Sim : public SimFolder, public testsupport::VirtualLamp
{
public:
    explicit Sim(const QStringList &options = {}) : testsupport::VirtualLamp(work.path(), options)
    {
    }
    // Hides VirtualLamp::journal; the hang-up test reaches the parsed journal through the
    // qualified name.
    QStringList journal() const { return rawJournal(); }
};

// The station's end of the line: the device behind the link, raw, 9600 8N1.
class Port
{
public:
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK
    // makes a read with nothing waiting fail with EAGAIN, which the hang-up test relies on.
    explicit Port(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << path.toStdString();
        termios tio;
        // Raw mode turns off echo and input translation, so a carriage return arrives as itself
        // rather than as a line feed; failures of tcsetattr go unchecked.
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetspeed(&tio, B9600);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A short or failed write fails the test; the ASSERT only leaves this method, so the caller
    // goes on.
    void send(const QByteArray &bytes)
    {
        ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    }
    // Reads until `size` bytes came or `timeoutMs` passed; every read is kept.
    QByteArray receive(int size, int timeoutMs = 3000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        QByteArray all;
        while (all.size() < size && Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // Polling in 10 ms slices keeps the deadline checked at least that often.
            if (::poll(&p, 1, 10) > 0) {
                char buffer[256];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    // Chunk boundaries are kept for the split-reply test, which counts how many
                    // reads one reply took.
                    reads.push_back(QByteArray(buffer, static_cast<int>(n)));
                    all.append(buffer, static_cast<int>(n));
                }
            }
        }
        return all;
    }
    // Reads until `replies` carriage returns came.
    QByteArray receiveReplies(int replies, int timeoutMs = 3000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        QByteArray all;
        while (all.count('\r') < replies && Clock::now() < end) {
            all += receive(1, 10);
        }
        return all;
    }
    // Public so a test can read the descriptor directly and see end of file.
    int fd = -1;
    // Grows over the whole life of the port, across calls to receive.
    std::vector<QByteArray> reads;
};

TEST(VirtualUvSource, AnswersEveryCommandOfTheLamp)
{
    Sim sim({"--intensity", "42"});
    ASSERT_TRUE(sim.started);
    Port port(sim.link());
    // An empty reply means the lamp must stay silent: the loop waits up to 200 ms for a single
    // byte and expects none.
    const struct
    {
        QByteArray command;
        QByteArray reply;
    } cases[] = {
        {"CNT1\r", "CNT1OK\r"},
        {"INTQ\r", "INT42\r"},
        {"L1\r", "L1OK\r"},
        {"L0\r", "L0OK\r"},
        {"S1\r", "S1OK\r"},
        {"INT1\r", "INT1OK\r"},
        {"INT0\r", "INT0OK\r"},
        {"INT2\r", "INT2OK\r"},
        {"INT0\r", "INT0OK\r"},
        {"XYZ\r", ""},
        {"\r", ""},
        {"s1\r", ""},
        {"CNT0\r", "CNT0OK\r"},
    };
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.constData());
        port.send(c.command);
        const QByteArray reply =
            port.receive(c.reply.isEmpty() ? 1 : c.reply.size(), c.reply.isEmpty() ? 200 : 3000);
        EXPECT_EQ(reply, c.reply);
        // Each command is journaled as "RX" plus the command without its carriage return, each
        // answer as "TX" plus the reply.
        expected << "RX " + QString::fromLatin1(c.command).chopped(1);
        if (!c.reply.isEmpty()) {
            expected << "TX " + QString::fromLatin1(c.reply).chopped(1);
        }
    }
    // The bare "\r" command gives "RX " here, but the journal writes it as "RX" with no trailing
    // space.
    expected.replaceInStrings(QRegularExpression("^RX $"), "RX");
    EXPECT_EQ(sim.events(), expected);
}

TEST(VirtualUvSource, ClosingTheShutterReportsItMovingThenClosed)
{
    Sim sim({"--close-ms", "150"});
    ASSERT_TRUE(sim.started);
    Port port(sim.link());
    const auto sent = Clock::now();
    port.send("S0\r");
    // 11 bytes are the acknowledgement "S0OK\r" (5) and the moving report "INP04\r" (6); the
    // closed report "INP00\r" is expected only after the 150 ms close time.
    EXPECT_EQ(port.receive(11), QByteArray("S0OK\rINP04\r"));
    EXPECT_EQ(port.receive(6), QByteArray("INP00\r"));
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(150));
    // Opening again before the close is reported: no closed report follows.
    port.send("S0\r");
    EXPECT_EQ(port.receive(11), QByteArray("S0OK\rINP04\r"));
    port.send("S1\r");
    EXPECT_EQ(port.receive(5), QByteArray("S1OK\r"));
    // After S1 interrupts the close, no INP00 arrives within 400 ms.
    EXPECT_EQ(port.receive(1, 400), QByteArray());
}

TEST(VirtualUvSource, HeldRampsStayWithinZeroToHundred)
{
    const struct
    {
        const char *start;
        QByteArray ramp;
        int low, high;
    } cases[] = {
        {"50", "INT1\r", 51, 100},
        {"50", "INT2\r", 0, 49},
        {"99", "INT1\r", 100, 100},
        {"2", "INT2\r", 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.ramp.constData());
        Sim sim({"--intensity", c.start, "--ramp-ms", "5"});
        ASSERT_TRUE(sim.started);
        Port port(sim.link());
        port.send(c.ramp);
        // The acknowledgement is the first four characters plus "OK\r", for example "INT1OK\r", 7
        // bytes.
        EXPECT_EQ(port.receive(7), c.ramp.left(4) + "OK\r");
        port.receive(1, 300); // the ramp runs while the button is held
        port.send("INT0\rINTQ\r");
        const QByteArray reply = port.receiveReplies(2);
        ASSERT_TRUE(reply.startsWith("INT0OK\rINT")) << reply.constData();
        ASSERT_TRUE(reply.endsWith('\r')) << reply.constData();
        bool ok = false;
        // From a reply such as "INT0OK\rINT73\r", skipping 10 characters ("INT0OK\rINT") and
        // dropping the final carriage return leaves "73".
        const int value = reply.mid(10, reply.size() - 11).toInt(&ok);
        ASSERT_TRUE(ok) << reply.constData();
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
        // Stopped: the value holds.
        port.receive(1, 100);
        port.send("INTQ\r");
        // mid(7) is the second reply alone, for example "INT73\r": after INT0 the intensity no
        // longer changes.
        EXPECT_EQ(port.receiveReplies(1), reply.mid(7));
    }
}

TEST(VirtualUvSource, OptionsForLineFeedsSplitRepliesAndSilence)
{
    {
        Sim sim({"--crlf"});
        ASSERT_TRUE(sim.started);
        Port port(sim.link());
        port.send("CNT1\rINTQ\r");
        // 15 bytes: "CNT1OK\r\n" (8) and "INT50\r\n" (7); with no --intensity option the lamp
        // reports 50.
        EXPECT_EQ(port.receive(15), QByteArray("CNT1OK\r\nINT50\r\n"));
    }
    {
        Sim sim({"--split", "--byte-pause-ms", "20"});
        ASSERT_TRUE(sim.started);
        Port port(sim.link());
        port.send("CNT1\r");
        EXPECT_EQ(port.receive(7), QByteArray("CNT1OK\r"));
        EXPECT_GE(port.reads.size(), 2u) << "the reply came in one piece";
    }
    {
        Sim sim({"--silent"});
        ASSERT_TRUE(sim.started);
        Port port(sim.link());
        port.send("CNT1\rS0\r");
        EXPECT_EQ(port.receive(1, 300), QByteArray());
        // A silent lamp still journals what it hears, but writes no TX lines.
        EXPECT_EQ(sim.events(), QStringList({"RX CNT1", "RX S0"}));
    }
}

// A lamp that hears some commands and never answers them.
TEST(VirtualUvSource, IgnoredCommandsAreJournaledAndLeftUnanswered)
{
    Sim sim({"--ignore", "S1", "--ignore", "INTQ"});
    ASSERT_TRUE(sim.started);
    Port port(sim.link());
    port.send("S1\rINTQ\rS0\r");
    // Only the reply to S0 is waited for; the ignored commands leave only their RX lines in the
    // journal.
    EXPECT_EQ(port.receiveReplies(1), QByteArray("S0OK\r"));
    EXPECT_EQ(sim.events(), QStringList({"RX S1", "RX INTQ", "RX S0", "TX S0OK"}));
}

// A lamp that says some answers twice: the reply to those commands twice in a
// row, the later status reports and every other answer once.
TEST(VirtualUvSource, AnswersSaidTwiceAreJournaledTwice)
{
    Sim sim({"--answer-twice", "S1", "--answer-twice", "S0", "--close-ms", "20"});
    ASSERT_TRUE(sim.started);
    Port port(sim.link());
    port.send("S1\rINTQ\rS0\r");
    // Seven carriage returns: both doubled acknowledgements, INT50 once, and the two shutter
    // reports once each.
    EXPECT_EQ(port.receiveReplies(7),
              QByteArray("S1OK\rS1OK\rINT50\rS0OK\rS0OK\rINP04\rINP00\r"));
    EXPECT_EQ(port.receive(1, 100), QByteArray()) << "nothing after the closed report";
    EXPECT_EQ(sim.events(), QStringList({"RX S1", "TX S1OK", "TX S1OK", "RX INTQ", "TX INT50",
                                         "RX S0", "TX S0OK", "TX S0OK", "TX INP04", "TX INP00"}));
}

// The station's emergency close is "\rS0\r": its first carriage return ends
// whatever part of a command was already on the wire, as a line of its own that
// the lamp takes or ignores, and the close after it is taken whole.
TEST(VirtualUvSource, ACommandCutShortBeforeTheEmergencyCloseStillLeavesTheShutterClosed)
{
    const struct
    {
        const char *name;
        // Each case lists the fragment, the full expected byte stream, and the journal lines it
        // should produce.
        QByteArray onTheWire; // sent before the close, without its carriage return
        QByteArray replies;
        QStringList events;
    } cases[] = {
        {"half a question",
         "IN",
         "S0OK\rINP04\rINP00\r",
         {"RX IN", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}},
        {"half a close", "S", "S0OK\rINP04\rINP00\r", {"RX S", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}},
        {"an opening without its end",
         "S1",
         "S1OK\rS0OK\rINP04\rINP00\r",
         {"RX S1", "TX S1OK", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}},
        {"a question without its end",
         "INTQ",
         "INT42\rS0OK\rINP04\rINP00\r",
         {"RX INTQ", "TX INT42", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}},
        {"nothing", "", "S0OK\rINP04\rINP00\r", {"RX", "RX S0", "TX S0OK", "TX INP04", "TX INP00"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A 20 ms close time keeps the wait for INP00 short in every case.
        Sim sim({"--intensity", "42", "--close-ms", "20"});
        ASSERT_TRUE(sim.started);
        Port port(sim.link());
        if (!c.onTheWire.isEmpty()) {
            port.send(c.onTheWire);
        }
        port.send("\rS0\r");
        // The number of carriage returns in the expected replies tells how many replies to wait
        // for.
        EXPECT_EQ(port.receiveReplies(c.replies.count('\r')), c.replies);
        EXPECT_EQ(port.receive(1, 100), QByteArray()) << "nothing after the closed report";
        EXPECT_EQ(sim.events(), c.events);
    }
}

// A lamp that closes its end of the port a while after the first "S1": the
// station reads end of file, the link goes, and the lamp still ends cleanly.
TEST(VirtualUvSource, HangsUpAWhileAfterTheFirstS1)
{
    Sim sim({"--hangup-after-s1", "0.2"});
    ASSERT_TRUE(sim.started);
    Port port(sim.link());
    port.send("CNT1\r");
    EXPECT_EQ(port.receiveReplies(1), QByteArray("CNT1OK\r"));
    const std::int64_t openedAt = monotonicUs();
    port.send("S1\r");
    EXPECT_EQ(port.receiveReplies(1), QByteArray("S1OK\r"));
    // The lamp removes its link when it hangs up, so the wait ends once the path is no longer a
    // symbolic link.
    ASSERT_TRUE(testsupport::waitFor([&] { return !QFileInfo(sim.link()).isSymLink(); }, 3000));
    std::int64_t hungUpAt = -1;
    // The parsed journal gives each line's kind and its microsecond time; the last HANGUP line is
    // the one measured.
    for (const testsupport::VirtualLamp::Line &j : sim.VirtualLamp::journal()) {
        if (j.kind == QLatin1String("HANGUP")) {
            hungUpAt = j.us;
        }
    }
    ASSERT_GT(hungUpAt, 0);
    // openedAt is taken before S1 is sent, so the difference can only overstate the delay; it must
    // be at least the 0.2 s asked for and under 2 s.
    EXPECT_GE(hungUpAt - openedAt, 200000);
    EXPECT_LT(hungUpAt - openedAt, 2000000);
    // The station's side: no more data, end of file or an error on reading.
    char byte;
    ssize_t n = 1;
    // Up to 100 tries of about 10 ms each: the loop ends on end of file (0) or on an error other
    // than EAGAIN.
    for (int i = 0; i < 100 && n > 0; ++i) {
        n = ::read(port.fd, &byte, 1);
        if (n < 0 && errno == EAGAIN) {
            n = 1; // nothing yet: the hang-up has not reached the terminal
            QThread::msleep(10);
        }
    }
    EXPECT_LE(n, 0);
    // After the hang-up, stop must still succeed, and the journal must end with a STOP line.
    EXPECT_TRUE(sim.stop());
    EXPECT_TRUE(sim.journal().last().endsWith(QStringLiteral(" STOP")));
}

TEST(VirtualUvSource, OutlivesThePortBeingClosedAndReopened)
{
    Sim sim;
    ASSERT_TRUE(sim.started);
    // Each round opens and closes a new Port on the same link, and each must still get an answer.
    for (int round = 0; round < 3; ++round) {
        Port port(sim.link());
        port.send("CNT1\r");
        EXPECT_EQ(port.receive(7), QByteArray("CNT1OK\r")) << round;
    }
}

TEST(VirtualUvSource, EndsCleanlyOnTerminateAndItsJournalParses)
{
    const std::int64_t before = monotonicUs();
    Sim sim({"--intensity", "7"});
    ASSERT_TRUE(sim.started);
    {
        Port port(sim.link());
        port.send("CNT1\rINTQ\r");
        EXPECT_EQ(port.receive(12), QByteArray("CNT1OK\rINT7\r"));
        // A backslash and the control byte 0x01 check how the journal escapes them; the reply, if
        // any, is drained and ignored.
        port.send("A\\B\x01\r");
        port.receive(1, 100);
    }
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(sim.link()).isSymLink());
    const std::int64_t after = monotonicUs();

    const QStringList lines = sim.journal();
    // Seven lines: START, the two command and answer pairs, the escaped RX line, and STOP.
    ASSERT_EQ(lines.size(), 7);
    // A line is the microsecond time, a kind, and optional text after a space.
    const QRegularExpression format("^(\\d+) (START|RX|TX|DROP|STOP)( (.*))?$");
    std::int64_t last = before;
    for (const QString &line : lines) {
        const auto m = format.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const std::int64_t us = m.captured(1).toLongLong();
        // Times must not go backwards and must lie between the moments taken before the start and
        // after the end.
        EXPECT_GE(us, last) << line.toStdString();
        EXPECT_LE(us, after) << line.toStdString();
        last = us;
    }
    // The START line records the pty device, the link path and the starting intensity.
    EXPECT_TRUE(lines.front().contains(QRegularExpression(
        " START device=/dev/pts/\\d+ link=" + QRegularExpression::escape(sim.link()) +
        " intensity=7$")))
        << lines.front().toStdString();
    EXPECT_EQ(sim.events(),
              QStringList({"RX CNT1", "TX CNT1OK", "RX INTQ", "TX INT7", "RX A\\\\B\\x01"}));
    EXPECT_TRUE(lines.back().endsWith(" STOP"));
}

TEST(VirtualUvSource, RefusesBadCommandLinesAndForeignFiles)
{
    testsupport::ScopedWorkDir work;
    const QString link = work.filePath("COM3");
    const struct
    {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"--journal", "j"}, 2},
        {{"--link", link, "--intensity", "101"}, 2},
        {{"--link", link, "--intensity", "-1"}, 2},
        {{"--link", link, "--intensity", "5x"}, 2},
        {{"--link", link, "--ramp-ms", "0"}, 2},
        {{"--link", link, "--bogus"}, 2},
        {{"--link", link, "--ignore"}, 2},
        {{"--link", link, "--answer-twice"}, 2},
        {{"--link", link, "--hangup-after-s1", "soon"}, 2},
        {{"--link", link, "--hangup-after-s1", "-1"}, 2},
        {{"--link", link, "--journal", work.filePath("no/such/folder/j")}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QProcess::execute(simPath(), c.arguments), c.exitCode)
            << c.arguments.join(' ').toStdString();
        // No case may leave a link behind.
        EXPECT_FALSE(QFileInfo::exists(link));
    }
    // A file that is not a link is never replaced.
    QFile foreign(link);
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("keep");
    foreign.close();
    // An ordinary file at the link path makes the lamp exit with 1 and leaves the file's contents
    // untouched.
    EXPECT_EQ(QProcess::execute(simPath(), {"--link", link}), 1);
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    EXPECT_EQ(foreign.readAll(), QByteArray("keep"));
}

TEST(VirtualUvSource, ReplacesALinkLeftBehind)
{
    testsupport::ScopedWorkDir work;
    const QString link = work.filePath("COM3");
    // A symbolic link to a path that does not exist stands in for a link left by an earlier run.
    ASSERT_TRUE(QFile::link(work.filePath("gone"), link));
    QProcess process;
    process.start(simPath(), {"--link", link, "--exit-with-parent"});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The lamp has replaced the link once it points at a pty.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"); }, 5000));
    Port port(link);
    port.send("L1\r");
    EXPECT_EQ(port.receive(5), QByteArray("L1OK\r"));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// What the live view reads of the lamp follows the commands: command control,
// the lamp, the shutter open, closing until the closed report, and the intensity.
TEST(VirtualUvSource, PublishesItsStateForTheLiveView)
{
    testsupport::ScopedWorkDir work;
    const QString file = work.filePath(QStringLiteral("lamp.view"));
    Sim sim({"--intensity", "37", "--close-ms", "1000", "--view", file});
    ASSERT_TRUE(sim.started);
    published::Reader<published::LampState> reader(file.toStdString());
    published::LampState state{};
    // Polls up to 3 s until a read succeeds and the check holds, so the test does not depend on
    // when the lamp publishes.
    auto readsAs = [&](auto check) {
        return testsupport::waitFor([&] { return reader.read(state) && check(); }, 3000);
    };
    // Before any command the lamp publishes that it is running, its starting intensity, a closed
    // shutter and command control off.
    ASSERT_TRUE(readsAs([&] { return state.running == 1; }));
    EXPECT_EQ(state.intensity, 37);
    EXPECT_EQ(state.shutter, uint32_t(published::ShutterClosed));
    EXPECT_EQ(state.commandControl, 0u);

    Port port(sim.link());
    port.send("CNT1\rL1\rS1\r");
    EXPECT_EQ(port.receiveReplies(3), QByteArray("CNT1OK\rL1OK\rS1OK\r"));
    // The command counter is waited for, so every field below reflects all three commands.
    ASSERT_TRUE(readsAs([&] { return state.commands == 3; }));
    EXPECT_EQ(state.commandControl, 1u);
    EXPECT_EQ(state.lampOn, 1u);
    EXPECT_EQ(state.shutter, uint32_t(published::ShutterOpen));

    port.send("S0\r");
    EXPECT_EQ(port.receiveReplies(1), QByteArray("S0OK\r"));
    ASSERT_TRUE(readsAs([&] { return state.commands == 4; }));
    // With a 1000 ms close time, the closing state is published before the closed report arrives.
    EXPECT_EQ(state.shutter, uint32_t(published::ShutterClosing));
    EXPECT_EQ(port.receiveReplies(2), QByteArray("INP04\rINP00\r"));
    EXPECT_TRUE(readsAs([&] { return state.shutter == published::ShutterClosed; }));

    ASSERT_TRUE(sim.stop());
    // The state stays readable after the lamp stops, and running then reads 0.
    ASSERT_TRUE(reader.read(state));
    EXPECT_EQ(state.running, 0u) << "a lamp that ended says so";
}

} // namespace
