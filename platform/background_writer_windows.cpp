#include "platform/background_writer_system.h"
#include "platform/thread_guard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <windows.h>

namespace platform {
namespace writer_system {
namespace {

// Bytes handed to the console's own thread at a time: what a stalled console
// holds back beside the queue.
constexpr std::size_t kConsoleChunk = 4096;
// How long a hand-off waits for the console's thread to finish it. A console
// that takes its bytes does so well within this, and the writer goes on at
// full speed; one that does not is left alone until it has.
constexpr auto kHandOffWait = std::chrono::milliseconds(5);

// The wide form of a UTF-8 path; empty when the bytes are not UTF-8.
std::wstring widePath(const std::string &path)
{
    if (path.empty()) {
        return std::wstring();
    }
    const int size = static_cast<int>(path.size());
    const int chars =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (chars <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, &wide[0], chars);
    return wide;
}

// Writes all of `bytes` to `handle`; false when the handle refused.
bool writeAll(HANDLE handle, const char *bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes + done, part, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Standard output, as GetStdHandle gives it at the time of writing: a console,
// a file or a pipe. Windows offers no way to ask whether any of them would
// take bytes without waiting (a pipe that nobody reads, a console window
// whose text the operator is selecting), so the blocking write is made by a
// thread of the sink's own. The writer hands it a chunk and goes on with the
// other sinks; while the chunk is not out, the sink takes nothing and its
// texts stay in the queue, where the oldest can be dropped.
class ConsoleSink : public BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *, int) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (busy) {
            return 0;
        }
        if (!started) {
            // Never joined: the sink lives as long as the process, and a thread
            // stuck in a write must not hold its end.
            std::thread([this] {
                guardThisThread();
                run();
            }).detach();
            started = true;
        }
        chunk.assign(text, 0, std::min(text.size(), kConsoleChunk));
        busy = true;
        changed.notify_all();
        changed.wait_for(lock, kHandOffWait, [this] { return !busy; });
        return chunk.size();
    }

    bool canTake() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !busy;
    }

    std::string droppedNote(std::size_t chars) const override { return consoleDroppedNote(chars); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return busy; });
            const std::string bytes = chunk;
            lock.unlock();
            const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
            if (out != nullptr && out != INVALID_HANDLE_VALUE) {
                // A reader that went away (ERROR_NO_DATA) or a console that
                // broke: what went there is lost.
                writeAll(out, bytes.data(), bytes.size());
            }
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::string chunk; // handed to the thread, or out when not busy
    bool busy = false;
    bool started = false;
};

// A file appended to, opened for each write so that a file moved away or a
// folder made later are taken as they are then. Others may read, write and
// rename it meanwhile.
class FileSink : public BackgroundWriter::Sink
{
public:
    explicit FileSink(const std::string &path) : path(widePath(path)) {}

    std::size_t write(const std::string &text, const char *, int) override
    {
        if (path.empty()) {
            return text.size(); // a name that cannot be a file's
        }
        // Appending only: each write lands at the end, whoever else appends.
        const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return text.size(); // a file that cannot be written loses its texts
        }
        writeAll(file, text.data(), text.size());
        ::CloseHandle(file);
        return text.size();
    }

private:
    std::wstring path;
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

// An auto-reset event: waking sets it, and a sleep that begins after a wake
// returns at once. No sink here has a descriptor to wait on.
struct Wakeup::Handle
{
    HANDLE event = nullptr;
};

Wakeup::Wakeup() : handle(std::make_unique<Handle>())
{
    handle->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

Wakeup::~Wakeup()
{
    if (handle->event != nullptr) {
        ::CloseHandle(handle->event);
    }
}

void Wakeup::wake()
{
    ::SetEvent(handle->event);
}

void Wakeup::sleep(const std::vector<int> &fds, std::vector<bool> &ready, int timeoutMs)
{
    if (handle->event != nullptr) {
        ::WaitForSingleObject(handle->event, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    } else {
        ::Sleep(1); // no event to sleep on: look again soon rather than spin
    }
    ready.assign(fds.size(), false);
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
