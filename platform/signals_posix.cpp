#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

SignalAction action = nullptr;
int notifyWrite = -1;
unsigned grace = 5;
volatile sig_atomic_t firstStop = 0;
struct sigaction previous[NSIG];

void runAction()
{
    if (action != nullptr) {
        action();
    }
}

void onStop(int signal)
{
    runAction();
    if (firstStop != 0) {
        _exit(128 + signal); // asked twice: no more waiting
    }
    firstStop = signal;
    alarm(grace);
    const int savedErrno = errno;
    const char byte = 1;
    (void)!::write(notifyWrite, &byte, 1);
    errno = savedErrno;
}

void onGraceOver(int)
{
    runAction();
    _exit(128 + firstStop);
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

StopHandle installSignalHandlers(SignalAction first, unsigned graceSeconds)
{
    action = first;
    grace = graceSeconds;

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
    install(SIGALRM, onGraceOver);
    for (int signal : kStopSignals) {
        install(signal, onStop);
    }
    return fds[0];
}

void acknowledgeStopSignal(StopHandle handle)
{
    const int fd = static_cast<int>(handle);
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
}

} // namespace platform
