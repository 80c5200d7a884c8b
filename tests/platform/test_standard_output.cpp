// Standard output kept apart for one writer, and whether the session has a
// display: the seams "--run" uses on a machine without a screen.
#include "platform/background_writer.h"
#include "platform/display.h"
#include "platform/standard_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
    }
    return text;
}

// In a child process of its own, whose standard output and error are pipes:
// after the call only the kept stream reaches standard output; stdio, a raw
// write and the background writer's console go to standard error.
TEST(StandardOutput, KeptApartOnlyTheKeptStreamReachesIt)
{
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        ::close(out[1]);
        ::close(err[1]);
        std::printf("before\n");
        std::FILE *kept = platform::keepStandardOutputApart();
        if (kept == nullptr) {
            std::_Exit(2);
        }
        std::printf("stdio\n");
        std::fflush(stdout);
        if (::write(STDOUT_FILENO, "raw\n", 4) != 4) {
            std::_Exit(3);
        }
        platform::BackgroundWriter::instance().print("console\n");
        platform::BackgroundWriter::instance().waitWritten(std::chrono::seconds(5));
        std::fputs("{\"event\":\"end\"}\n", kept);
        std::fflush(kept);
        std::_Exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    const std::string outText = readAll(out[0]);
    const std::string errText = readAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // What was written before the call stays where it went.
    EXPECT_EQ(outText, "before\n{\"event\":\"end\"}\n");
    EXPECT_EQ(errText, "stdio\nraw\nconsole\n");
}

TEST(Display, ANamedXServerOrWaylandCompositorIsADisplay)
{
    const struct
    {
        const char *display;
        const char *wayland;
        bool available;
    } cases[] = {
        {nullptr, nullptr, false}, {"", "", false},       {":0", nullptr, true},
        {nullptr, "wayland-0", true}, {"", "wayland-0", true}, {":1", "wayland-0", true},
    };
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedDisplay = display != nullptr ? display : "";
    const std::string savedWayland = wayland != nullptr ? wayland : "";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                     " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
        c.display != nullptr ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
        c.wayland != nullptr ? ::setenv("WAYLAND_DISPLAY", c.wayland, 1) : ::unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(platform::displayAvailable(), c.available);
    }
    display != nullptr ? ::setenv("DISPLAY", savedDisplay.c_str(), 1) : ::unsetenv("DISPLAY");
    wayland != nullptr ? ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1)
                       : ::unsetenv("WAYLAND_DISPLAY");
}

} // namespace
