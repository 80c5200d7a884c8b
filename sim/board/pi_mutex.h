#pragma once

// The board's lock. The program's real-time timer thread triggers the board
// while ordinary threads load frames or read its state, so the lock has
// priority inheritance: an ordinary holder runs at the waiting timer thread's
// priority until it lets go. std::mutex cannot be given that protocol.
// Windows locks have no such protocol: there the board's lock is a plain one.

#ifdef _WIN32
#include <mutex>
#else
#include <pthread.h>
#endif

namespace wlpsim {

#ifdef _WIN32
using PiMutex = std::mutex;
#else
class PiMutex
{
public:
    PiMutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT); // an ordinary one where refused
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~PiMutex() { pthread_mutex_destroy(&mutex); }
    PiMutex(const PiMutex &) = delete;
    PiMutex &operator=(const PiMutex &) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    void unlock() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};
#endif

} // namespace wlpsim
