// The adapter's console texts with standard output into a pipe that nobody
// reads: the steps go on (a trigger never waits for the console), and once the
// pipe is read the texts are all there, in their order.

#include "tests/dmd/adapter_test_support.h"

#include "dmd/wlp_codes.h"
#include "platform/background_writer.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using adaptertest::AdapterTest;

namespace {

// Standard output into a pipe that is full and not read, for the life of the
// object; read() takes what is in it.
class FullPipeOnStdout
{
public:
    FullPipeOnStdout()
    {
        fflush(stdout);
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        fcntl(fds[0], F_SETPIPE_SZ, 4096);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        // Fill it through a descriptor of its own that does not wait.
        const int filler = fcntl(fds[1], F_DUPFD_CLOEXEC, 0);
        const std::string block(512, 'x');
        int flags = fcntl(filler, F_GETFL);
        fcntl(filler, F_SETFL, flags | O_NONBLOCK);
        ssize_t n;
        while ((n = write(filler, block.data(), block.size())) > 0) {
            filled += std::size_t(n);
        }
        close(filler);
        saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
    }
    ~FullPipeOnStdout()
    {
        restore();
        close(fds[0]);
        close(fds[1]);
    }
    void restore()
    {
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
            saved = -1;
        }
    }
    // Reads until `until` is in what was read, or `limit` passes.
    std::string readUntil(const std::string &until, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, std::size_t(n));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return text;
    }
    std::size_t filled = 0;

private:
    int fds[2] = {-1, -1};
    int saved = -1;
    std::string text;
};

TEST_F(AdapterTest, TriggersNeverWaitForAConsoleThatIsNotRead)
{
    WlpAdapter &a = makeDownloaded(2);
    constexpr int kTriggers = 400;
    FullPipeOnStdout console;
    ASSERT_GT(console.filled, 0u);

    // If a trigger wrote its text itself, it would stay inside the write to the
    // full pipe until the pipe is read, which happens only after the wait below.
    std::future<int> triggered = std::async(std::launch::async, [&] {
        int good = 0;
        for (int i = 0; i < kTriggers; ++i) {
            good += a.triggerSingle() == 0 ? 1 : 0;
        }
        return good;
    });
    const bool returned = triggered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;

    // Now the console is read: the filling, then every trigger's text in order.
    std::string expected(console.filled, 'x');
    expected += "  TriSingle 1 ;  Slept for 6 ms .  TriSingle 2 ; \n";
    for (int i = 1; i < kTriggers; ++i) {
        expected += "  TriSingle ; \n";
    }
    const std::string read = console.readUntil(expected, std::chrono::seconds(30));
    console.restore();
    EXPECT_TRUE(returned) << "the triggers waited for the console";
    EXPECT_EQ(triggered.get(), kTriggers);
    EXPECT_EQ(read.size(), expected.size());
    EXPECT_TRUE(read == expected) << read.substr(console.filled, 200);
    EXPECT_EQ(platform::BackgroundWriter::instance().droppedChars(), 0u);
}

} // namespace
