// The emergency line: a duplicate of a port's descriptor that a signal handler
// or another thread may write to, given back before the port closes.
#include "platform/emergency_line.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pipe stands in for the port: what is written to the line can be read back.
struct Pipe
{
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string take()
    {
        char buffer[64];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    int fds[2] = {-1, -1};
};

TEST(EmergencyLine, WritesWhileTakenAndNothingOnceGivenBack)
{
    Pipe port;
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3)) << "no line yet";
    const int line = platform::emergencyLineTake(port.fds[1]);
    ASSERT_GE(line, 0);
    EXPECT_NE(line, port.fds[1]) << "a duplicate, not the port's own descriptor";
    std::thread([] { EXPECT_TRUE(platform::emergencyLineWrite("S0\r", 3)); }).join();
    EXPECT_EQ(port.take(), "S0\r");
    Pipe other;
    platform::emergencyLineRelease(line);
    EXPECT_EQ(fcntl(line, F_GETFD), -1) << "the duplicate is closed";
    // Whatever the system opens next under that number never gets the close.
    ASSERT_EQ(dup2(other.fds[1], line), line);
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
    EXPECT_EQ(other.take(), "");
    EXPECT_EQ(port.take(), "");
    ::close(line);
}

// A later port's line replaces an earlier one; the earlier owner giving its
// duplicate back leaves the later line alone.
TEST(EmergencyLine, ALaterLineReplacesAnEarlierOneAndOutlivesItsRelease)
{
    Pipe first, second;
    const int a = platform::emergencyLineTake(first.fds[1]);
    const int b = platform::emergencyLineTake(second.fds[1]);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    platform::emergencyLineRelease(a);
    EXPECT_TRUE(platform::emergencyLineWrite("S0\r", 3));
    EXPECT_EQ(first.take(), "");
    EXPECT_EQ(second.take(), "S0\r");
    platform::emergencyLineRelease(b);
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
}

// What the port's owner wrote and the lamp has not read yet stays in front of
// the close: discarding it could leave half a command on the wire, glued to the
// close ("IN" + "S0\r"), where the close's own carriage return ends it.
TEST(EmergencyLine, WhatThePortStillHoldsGoesOutBeforeTheClose)
{
    const int lamp = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(lamp, 0);
    ASSERT_EQ(grantpt(lamp), 0);
    ASSERT_EQ(unlockpt(lamp), 0);
    const int port = ::open(ptsname(lamp), O_RDWR | O_NOCTTY);
    ASSERT_GE(port, 0);
    termios tio;
    ASSERT_EQ(tcgetattr(port, &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(port, TCSANOW, &tio), 0);

    ASSERT_EQ(::write(port, "IN", 2), 2); // the owner's command, cut short
    const int line = platform::emergencyLineTake(port);
    ASSERT_GE(line, 0);
    EXPECT_TRUE(platform::emergencyLineWrite("\rS0\r", 4));
    std::string heard;
    char buffer[64];
    for (int tries = 0; tries < 1000 && heard.size() < 6; ++tries) {
        const ssize_t n = ::read(lamp, buffer, sizeof buffer);
        if (n > 0) {
            heard.append(buffer, static_cast<std::size_t>(n));
        } else {
            usleep(1000);
        }
    }
    EXPECT_EQ(heard, "IN\rS0\r");
    platform::emergencyLineRelease(line);
    ::close(port);
    ::close(lamp);
}

TEST(EmergencyLine, AHandleThatIsNoDescriptorGivesNoLine)
{
    EXPECT_EQ(platform::emergencyLineTake(-1), -1);
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
    platform::emergencyLineRelease(-1); // nothing to give back
}

} // namespace
