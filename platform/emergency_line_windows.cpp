#include "platform/emergency_line.h"

#include <atomic>
#include <thread>

#include <windows.h>

namespace platform {
namespace {

// The line's HANDLE, or null. Lock-free, so a console control handler, an
// unhandled-exception filter or the timer's thread may use it while any other
// thread is stopped anywhere.
std::atomic<HANDLE> lineHandle{nullptr};
// Writes in progress: a release waits for them before it closes the duplicate.
std::atomic<int> writers{0};

static_assert(std::atomic<HANDLE>::is_always_lock_free, "handlers need lock-free atomics");

// The longest an emergency write waits for the port to take its bytes; a port
// that holds them longer (a driver that hangs) is given up, the write cancelled.
constexpr DWORD kWriteWaitMs = 200;

} // namespace

int emergencyLineTake(std::intptr_t nativeHandle)
{
    const HANDLE port = reinterpret_cast<HANDLE>(nativeHandle);
    // -1 is also the pseudo-handle of this process, which would duplicate fine.
    if (port == INVALID_HANDLE_VALUE || port == nullptr) {
        return -1;
    }
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), port, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return -1;
    }
    // A line taken earlier and not released stops being the line; its handle
    // stays its owner's to release. Only the low 32 bits of a handle count, so
    // the id is the handle itself.
    lineHandle.store(duplicate);
    return HandleToLong(duplicate);
}

void emergencyLineRelease(int id)
{
    if (id < 0) {
        return;
    }
    const HANDLE handle = LongToHandle(id);
    HANDLE expected = handle;
    lineHandle.compare_exchange_strong(expected, nullptr);
    // A writer that loaded the handle before it stopped being the line may
    // still be writing; its wait is bounded, so this one is too.
    while (writers.load() > 0) {
        std::this_thread::yield();
    }
    CloseHandle(handle);
}

bool emergencyLineWrite(const char *bytes, std::size_t size) noexcept
{
    const DWORD savedError = GetLastError();
    writers.fetch_add(1);
    const HANDLE line = lineHandle.load();
    bool written = false;
    // The port was opened for overlapped I/O, so the write needs an operation
    // and an event of its own: it can neither share the owner's nor simply block.
    const HANDLE event = line ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    if (event) {
        // Queued behind the owner's writes, never purged: a purge could cut
        // one of its commands in two on the wire.
        OVERLAPPED overlapped{};
        overlapped.hEvent = event;
        if (WriteFile(line, bytes, static_cast<DWORD>(size), nullptr, &overlapped) ||
            GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event, kWriteWaitMs) != WAIT_OBJECT_0) {
                CancelIoEx(line, &overlapped);
            }
            // The operation must have ended before `overlapped` goes.
            DWORD done = 0;
            written = GetOverlappedResult(line, &overlapped, &done, TRUE) && done == size;
        }
        CloseHandle(event);
    }
    writers.fetch_sub(1);
    SetLastError(savedError);
    return written;
}

} // namespace platform
