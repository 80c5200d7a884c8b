#include "platform/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

SignalAction action = nullptr;
int notifyWrite = -1;
StopEnds ends;
// Lock-free atomics: read and written from the handlers as well.
std::atomic<int> stopsTaken{0};
std::atomic<unsigned> boundMs{0};
std::atomic<int> overdueExit{3};
timer_t boundTimer{};
bool haveBoundTimer = false;
struct sigaction previous[NSIG];

void runAction()
{
    if (action != nullptr) {
        action();
    }
}

// Arms the one-shot bound (SIGALRM) `ms` from now; timer_settime may be called
// from a handler.
void armBound(unsigned ms, int status)
{
    overdueExit.store(status);
    if (!haveBoundTimer) {
        return;
    }
    struct itimerspec at;
    std::memset(&at, 0, sizeof at);
    const unsigned armed = ms == 0 ? 1 : ms;
    at.it_value.tv_sec = time_t(armed / 1000);
    at.it_value.tv_nsec = long(armed % 1000) * 1000000L;
    timer_settime(boundTimer, 0, &at, nullptr);
}

void onStop(int /*signal*/)
{
    runAction();
    const int taken = stopsTaken.fetch_add(1) + 1;
    if (taken == 1) {
        armBound(boundMs.load(), ends.overdueStatus);
    } else if (taken == 2) {
        // Asked twice: the program gets a moment to finish its record, no more.
        armBound(kSecondStopMs, ends.secondStatus);
    }
    const int savedErrno = errno;
    const char byte = 1;
    (void)!::write(notifyWrite, &byte, 1);
    errno = savedErrno;
}

void onBoundOver(int)
{
    runAction();
    _exit(overdueExit.load());
}

void onCrash(int signal, siginfo_t *info, void *context)
{
    runAction();
    // The earlier handler takes over, for this signal and any that follows.
    struct sigaction &old = previous[signal];
    sigaction(signal, &old, nullptr);
    if ((old.sa_flags & SA_SIGINFO) != 0) {
        if (old.sa_sigaction != nullptr) {
            old.sa_sigaction(signal, info, context);
        }
        return;
    }
    if (old.sa_handler == SIG_IGN || old.sa_handler == SIG_DFL) {
        // A crash is not ignored. Blocked while this handler runs, the signal
        // raised again is delivered with the default action once it returns;
        // a fault that returns to its instruction faults again the same way.
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    old.sa_handler(signal);
}

void install(int signal, void (*handler)(int))
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
}

} // namespace

StopHandle installSignalHandlers(SignalAction first, const StopEnds &stopEnds)
{
    action = first;
    ends = stopEnds;

    for (int signal : kCrashSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onCrash;
        sigemptyset(&sa.sa_mask);
        // On the alternate stack where there is one: a stack overflow still
        // closes the shutter.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(signal, &sa, &previous[signal]);
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    notifyWrite = fds[1];
    // The bound runs on the monotonic clock: a change of the wall clock does
    // not move it.
    struct sigevent event;
    std::memset(&event, 0, sizeof event);
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    haveBoundTimer = timer_create(CLOCK_MONOTONIC, &event, &boundTimer) == 0;
    install(SIGALRM, onBoundOver);
    for (int signal : kStopSignals) {
        install(signal, onStop);
    }
    return fds[0];
}

void setStopBoundMs(unsigned ms)
{
    boundMs.store(ms);
    if (stopsTaken.load() == 1) {
        armBound(ms, ends.overdueStatus);
        if (stopsTaken.load() > 1) {
            // A second signal came meanwhile: its shorter bound stands.
            armBound(kSecondStopMs, ends.secondStatus);
        }
    }
}

int stopSignalsTaken()
{
    return stopsTaken.load();
}

void acknowledgeStopSignal(StopHandle handle)
{
    const int fd = static_cast<int>(handle);
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
}

} // namespace platform
