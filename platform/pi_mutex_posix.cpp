/*
 * Builds the mutex on a pthread mutex, asking for priority inheritance through its attribute and
 * falling back to an ordinary mutex of the same kind when it cannot be made with that protocol;
 * lock, try_lock and unlock pass straight through.
 */
#include "platform/pi_mutex.h"

namespace platform {

PiMutex::PiMutex(Kind kind)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (kind == Kind::Recursive) {
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    }
    // Only records whether the attribute took the protocol; the mutex itself may still refuse it
    // below.
    inherits = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0;
    if (pthread_mutex_init(&mutex, &attr) != 0 && inherits) {
        // The protocol was taken but the mutex not made with it: an ordinary one.
        inherits = false;
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&mutex, &attr);
    }
    pthread_mutexattr_destroy(&attr);
}

PiMutex::~PiMutex()
{
    pthread_mutex_destroy(&mutex);
}

void PiMutex::lock()
{
    pthread_mutex_lock(&mutex);
}

bool PiMutex::try_lock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

void PiMutex::unlock()
{
    pthread_mutex_unlock(&mutex);
}

} // namespace platform
