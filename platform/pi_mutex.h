#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

namespace platform {

// A mutex with priority inheritance, for a lock that the exposure timer's
// real-time thread shares with ordinary threads: while an ordinary thread holds
// it and the timer thread waits for it, the holder runs at the timer thread's
// priority, so the scheduler cannot park it in between. std::mutex and
// std::recursive_mutex cannot be given that protocol.
//
// Usable with std::lock_guard and std::unique_lock. Where the system refuses
// the protocol, or has none (Windows), the mutex is an ordinary one.
class PiMutex
{
public:
    enum class Kind
    {
        Plain,
        Recursive, // the holder may lock it again, and unlocks as often
    };

    explicit PiMutex(Kind kind = Kind::Plain);
    ~PiMutex();
    PiMutex(const PiMutex &) = delete;
    PiMutex &operator=(const PiMutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // Whether the system took the priority-inheritance protocol.
    bool inheritsPriority() const { return inherits; }

private:
#ifdef _WIN32
    // A critical section (pi_mutex_windows.cpp), kept opaque so that this
    // header does not bring in windows.h.
    alignas(8) unsigned char native[48];
#else
    pthread_mutex_t mutex;
#endif
    bool inherits = false;
};

} // namespace platform
