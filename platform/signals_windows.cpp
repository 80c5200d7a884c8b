#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace platform {
namespace {

SignalAction action = nullptr;
HANDLE stopEvent = nullptr;
DWORD graceMs = 5000;
std::atomic<bool> stopAsked{false};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
void (*previousAbort)(int) = SIG_DFL;
// Set once a stack overflow has closed the shutter from the vectored handler,
// so that the filter after it does not write the close again.
std::atomic<bool> overflowClosed{false};

// What a console that ends a process with Ctrl+C leaves as its exit code.
constexpr UINT kStoppedExitCode = 0xC000013A;

void runAction()
{
    if (action != nullptr) {
        action();
    }
}

// The system calls this on a thread of its own for each console event. After a
// close, log-off or shut-down event it ends the process as soon as the handler
// returns, so the handler returns only once the grace is over; a program that
// ends by itself before takes this thread with it.
BOOL WINAPI onConsoleEvent(DWORD /*type*/)
{
    runAction();
    if (stopAsked.exchange(true)) {
        ExitProcess(kStoppedExitCode); // asked twice: no more waiting
    }
    SetEvent(stopEvent);
    Sleep(graceMs);
    runAction();
    ExitProcess(kStoppedExitCode);
    return TRUE;
}

// Runs on the thread that raised an exception nobody caught, before the
// system's error report ends the process.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *info)
{
    if (!overflowClosed.load()) {
        runAction();
    }
    if (previousFilter != nullptr) {
        return previousFilter(info);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Runs first of all handlers, on the thread that raised the exception. A stack
// overflow is the one crash that may leave too little stack for the filter above
// (threads keep some back: platform/thread_guard.h), so its close is written
// here already; everything else is left to the filter, so that an exception
// somebody catches closes nothing.
LONG WINAPI onVectoredException(EXCEPTION_POINTERS *info)
{
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW &&
        !overflowClosed.exchange(true)) {
        runAction();
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort(), std::terminate() and qFatal() raise SIGABRT in the C runtime.
void onAbort(int signal)
{
    runAction();
    std::signal(signal, previousAbort);
    if (previousAbort != SIG_DFL && previousAbort != SIG_IGN && previousAbort != SIG_ERR) {
        previousAbort(signal);
    }
}

} // namespace

StopHandle installSignalHandlers(SignalAction first, unsigned graceSeconds)
{
    action = first;
    graceMs = graceSeconds * 1000;
    previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    AddVectoredExceptionHandler(1, onVectoredException);
    previousAbort = std::signal(SIGABRT, onAbort);

    // Manual reset: it stays signalled until the program has taken it.
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) {
        return -1;
    }
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        CloseHandle(stopEvent);
        stopEvent = nullptr;
        return -1;
    }
    return reinterpret_cast<StopHandle>(stopEvent);
}

void acknowledgeStopSignal(StopHandle handle)
{
    ResetEvent(reinterpret_cast<HANDLE>(handle));
}

} // namespace platform
