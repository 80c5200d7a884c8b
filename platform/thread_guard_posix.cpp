#include "platform/thread_guard.h"

#include <csignal>
#include <cstddef>

#include <pthread.h>
#include <sys/mman.h>

namespace platform {
namespace {

// Room for the crash handler and whatever it hands the signal on to (a
// sanitizer's report runs on this stack too).
constexpr std::size_t kAltStackBytes = std::size_t(256) << 10;

constexpr int kUnblocked[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                              SIGINT,  SIGTERM, SIGHUP, SIGALRM};

// The thread's alternate stack. It outlives everything the thread runs but its
// own end: then the stack that was there before (a sanitizer's, which the
// sanitizer frees itself) comes back before this one is unmapped.
class AltStack
{
public:
    AltStack()
    {
        void *memory = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t mine{};
        mine.ss_sp = memory;
        mine.ss_size = kAltStackBytes;
        if (sigaltstack(&mine, &previous) != 0) {
            munmap(memory, kAltStackBytes);
            return;
        }
        base = memory;
    }

    ~AltStack()
    {
        if (base == nullptr) {
            return;
        }
        if ((previous.ss_flags & SS_DISABLE) != 0) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        } else {
            previous.ss_flags = 0;
            sigaltstack(&previous, nullptr);
        }
        munmap(base, kAltStackBytes);
    }

    AltStack(const AltStack &) = delete;
    AltStack &operator=(const AltStack &) = delete;

private:
    void *base = nullptr;
    stack_t previous{};
};

void ignoreBrokenPipes()
{
    struct sigaction now;
    if (sigaction(SIGPIPE, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == SIG_DFL) {
        std::signal(SIGPIPE, SIG_IGN); // a handler someone installed stays
    }
}

} // namespace

void guardThisThread()
{
    // Made on the first call on each thread, undone when the thread ends.
    thread_local AltStack altStack;
    ignoreBrokenPipes();
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int signal : kUnblocked) {
        sigaddset(&unblock, signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

} // namespace platform
