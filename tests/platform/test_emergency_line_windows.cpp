// The emergency line: a duplicate of a port's handle that a console handler,
// an exception filter or another thread may write to, given back before the
// port closes.
#include "platform/emergency_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

namespace {

// A named pipe opened for overlapped I/O stands in for the port: what is
// written to the line can be read back on the other end, and a pipe whose
// buffer is full holds a write the way a stuck port would.
class Pipe
{
public:
    explicit Pipe(DWORD bufferSize = 4096)
    {
        static int count = 0;
        const std::wstring name = L"\\\\.\\pipe\\veldra-emergency-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++count);
        server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, bufferSize,
                                  bufferSize, 0, nullptr);
        EXPECT_NE(server, INVALID_HANDLE_VALUE);
        port = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
        EXPECT_NE(port, INVALID_HANDLE_VALUE);
    }
    ~Pipe()
    {
        CloseHandle(port);
        CloseHandle(server);
    }

    // What has arrived at the other end within `waitMs`.
    std::string take(DWORD waitMs = 100)
    {
        char buffer[64];
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        if (!ReadFile(server, buffer, sizeof buffer, nullptr, &overlapped) &&
            GetLastError() == ERROR_IO_PENDING &&
            WaitForSingleObject(overlapped.hEvent, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(server, &overlapped);
        }
        const bool ok = GetOverlappedResult(server, &overlapped, &n, TRUE);
        CloseHandle(overlapped.hEvent);
        return ok ? std::string(buffer, n) : std::string();
    }

    std::intptr_t handle() const { return reinterpret_cast<std::intptr_t>(port); }

    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST(EmergencyLine, WritesWhileTakenAndNothingOnceGivenBack)
{
    Pipe port;
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3)) << "no line yet";
    const int line = platform::emergencyLineTake(port.handle());
    ASSERT_GE(line, 0);
    EXPECT_NE(LongToHandle(line), port.port) << "a duplicate, not the port's own handle";
    std::thread([] { EXPECT_TRUE(platform::emergencyLineWrite("S0\r", 3)); }).join();
    EXPECT_EQ(port.take(), "S0\r");
    platform::emergencyLineRelease(line);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(LongToHandle(line), &flags)) << "the duplicate is closed";
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
    EXPECT_EQ(port.take(), "");
}

// A later port's line replaces an earlier one; the earlier owner giving its
// duplicate back leaves the later line alone.
TEST(EmergencyLine, ALaterLineReplacesAnEarlierOneAndOutlivesItsRelease)
{
    Pipe first, second;
    const int a = platform::emergencyLineTake(first.handle());
    const int b = platform::emergencyLineTake(second.handle());
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    platform::emergencyLineRelease(a);
    EXPECT_TRUE(platform::emergencyLineWrite("S0\r", 3));
    EXPECT_EQ(first.take(), "");
    EXPECT_EQ(second.take(), "S0\r");
    platform::emergencyLineRelease(b);
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
}

TEST(EmergencyLine, AHandleThatIsNoPortGivesNoLine)
{
    // -1 is a closed port's handle, and also the pseudo-handle of the process,
    // which the system would duplicate without complaint.
    for (const std::intptr_t handle : {std::intptr_t(-1), std::intptr_t(0)}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(platform::emergencyLineTake(handle), -1);
        EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
    }
    platform::emergencyLineRelease(-1); // nothing to give back
}

// A port that does not take the bytes (its buffer full, a driver that hangs)
// must not hold the caller, a console handler among them: the write is given
// up after its bounded wait, and the line can be given back at once.
TEST(EmergencyLine, APortThatHoldsTheWriteIsGivenUpAfterABoundedWait)
{
    Pipe port(1);
    // Fill the pipe until a write of the owner stays pending.
    const std::string filler(4096, 'x');
    OVERLAPPED pending{};
    pending.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_FALSE(
        WriteFile(port.port, filler.data(), static_cast<DWORD>(filler.size()), nullptr, &pending));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    const int line = platform::emergencyLineTake(port.handle());
    ASSERT_GE(line, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::emergencyLineWrite("S0\r", 3));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    platform::emergencyLineRelease(line);
    CancelIoEx(port.port, &pending);
    DWORD n = 0;
    GetOverlappedResult(port.port, &pending, &n, TRUE);
    CloseHandle(pending.hEvent);
}

} // namespace
