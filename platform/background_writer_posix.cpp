#include "platform/background_writer_system.h"
#include "platform/thread_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace writer_system {
namespace {

// After poll() has said a pipe can be written, a write of at most PIPE_BUF
// bytes does not wait.
constexpr std::size_t kConsoleChunk = PIPE_BUF;

// Standard output. It is written only as far as it takes bytes without
// waiting, so a pipe that nobody reads (or a stalled terminal) holds up only
// its own texts.
class ConsoleSink : public BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *, int) override
    {
        std::size_t done = 0;
        while (done < text.size()) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            const int ready = ::poll(&out, 1, 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready == 0) {
                break; // full: later
            }
            if (ready < 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return text.size(); // nobody there any more: what went there is lost
            }
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done,
                                      std::min(text.size() - done, kConsoleChunk));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    break;
                }
                return text.size(); // a reader that went away (EPIPE) or a console that broke
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    int pollFd() const override { return STDOUT_FILENO; }

    bool canTake() override
    {
        pollfd out{STDOUT_FILENO, POLLOUT, 0};
        return ::poll(&out, 1, 0) != 0; // an error is found out by write()
    }

    std::string droppedNote(std::size_t chars) const override { return consoleDroppedNote(chars); }
};

// A file appended to, opened for each write so that a file moved away or a
// folder made later are taken as they are then.
class FileSink : public BackgroundWriter::Sink
{
public:
    explicit FileSink(std::string path) : path(std::move(path)) {}

    std::size_t write(const std::string &text, const char *, int) override
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return text.size(); // a file that cannot be written loses its texts
        }
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return text.size();
    }

private:
    std::string path;
};

} // namespace

std::unique_ptr<BackgroundWriter::Sink> makeConsole()
{
    return std::make_unique<ConsoleSink>();
}

std::unique_ptr<BackgroundWriter::Sink> makeFile(const std::string &path)
{
    return std::make_unique<FileSink>(path);
}

// An eventfd: waking is one write(), and the writer sleeps in the same poll()
// as on the consoles it waits for.
struct Wakeup::Handle
{
    int fd = -1;
};

Wakeup::Wakeup() : handle(std::make_unique<Handle>())
{
    handle->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Wakeup::~Wakeup()
{
    if (handle->fd >= 0) {
        ::close(handle->fd);
    }
}

void Wakeup::wake()
{
    const std::uint64_t one = 1;
    if (::write(handle->fd, &one, sizeof one) < 0) {
        // The counter is full, so the writer is awake anyway.
    }
}

void Wakeup::sleep(const std::vector<int> &fds, std::vector<bool> &ready, int timeoutMs)
{
    std::vector<pollfd> polled{{handle->fd, POLLIN, 0}};
    for (const int fd : fds) {
        polled.push_back({fd, POLLOUT, 0});
    }
    ::poll(polled.data(), polled.size(), timeoutMs);
    std::uint64_t count;
    if (::read(handle->fd, &count, sizeof count) < 0) {
        // Nothing to take: the wake-up was a sink's.
    }
    ready.assign(fds.size(), false);
    for (std::size_t k = 0; k < fds.size(); ++k) {
        ready[k] = polled[k + 1].revents != 0;
    }
}

std::thread startThread(std::function<void()> body)
{
    return std::thread([body = std::move(body)] {
        // A fault in a sink (glog, a disk) must still close the shutter.
        guardThisThread();
        body();
    });
}

} // namespace writer_system
} // namespace platform
