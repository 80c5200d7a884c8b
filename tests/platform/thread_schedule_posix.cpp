/*
 * Reads the calling thread's scheduling policy and priority with pthread_getschedparam and maps
 * them into a ThreadSchedule for the tests.
 */
#include "tests/platform/thread_schedule.h"

#include <pthread.h>
#include <sched.h>

ThreadSchedule currentThreadSchedule()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    ThreadSchedule schedule;
    schedule.realTime = policy == SCHED_FIFO;
    schedule.ordinary = policy == SCHED_OTHER;
    schedule.priority = param.sched_priority;
    return schedule;
}
