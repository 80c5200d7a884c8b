/*
 * Reports the calling thread's Windows priority level, marking time-critical as real time and
 * normal as ordinary.
 */
#include "tests/platform/thread_schedule.h"

#include <windows.h>

ThreadSchedule currentThreadSchedule()
{
    const int priority = GetThreadPriority(GetCurrentThread());
    ThreadSchedule schedule;
    schedule.realTime = priority == THREAD_PRIORITY_TIME_CRITICAL;
    schedule.ordinary = priority == THREAD_PRIORITY_NORMAL;
    schedule.priority = priority;
    return schedule;
}
