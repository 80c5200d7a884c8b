#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace platform {
namespace {

SignalAction action = nullptr;
HANDLE stopEvent = nullptr;
StopEnds ends;
std::atomic<int> stopsTaken{0};
std::atomic<unsigned> boundMs{0};
// When the first stop's bound is over, on GetTickCount64's clock; set again
// whenever the program sets its bound after that stop.
std::atomic<ULONGLONG> boundOverAt{0};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
void (*previousAbort)(int) = SIG_DFL;
// Set once a stack overflow has closed the shutter from the vectored handler,
// so that the filter after it does not write the close again.
std::atomic<bool> overflowClosed{false};

void runAction()
{
    if (action != nullptr) {
        action();
    }
}

// The system calls this on a thread of its own for each console event. After a
// close, log-off or shut-down event it ends the process as soon as the handler
// returns, so the handler returns only once the bound is over; a program that
// ends by itself before takes this thread with it.
BOOL WINAPI onConsoleEvent(DWORD /*type*/)
{
    runAction();
    const int taken = stopsTaken.fetch_add(1) + 1;
    if (taken == 1) {
        boundOverAt.store(GetTickCount64() + boundMs.load());
    }
    SetEvent(stopEvent);
    if (taken == 1) {
        while (GetTickCount64() < boundOverAt.load()) {
            Sleep(20);
        }
        runAction();
        ExitProcess(UINT(ends.overdueStatus));
    }
    // Asked twice: the program gets a moment to finish its record, no more.
    Sleep(kSecondStopMs);
    runAction();
    ExitProcess(UINT(ends.secondStatus));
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

StopHandle installSignalHandlers(SignalAction first, const StopEnds &stopEnds)
{
    action = first;
    ends = stopEnds;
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

void setStopBoundMs(unsigned ms)
{
    boundMs.store(ms);
    if (stopsTaken.load() >= 1) {
        boundOverAt.store(GetTickCount64() + ms);
    }
}

int stopSignalsTaken()
{
    return stopsTaken.load();
}

void acknowledgeStopSignal(StopHandle handle)
{
    ResetEvent(reinterpret_cast<HANDLE>(handle));
}

} // namespace platform
