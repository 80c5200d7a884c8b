#pragma once

// How the system schedules the calling thread, as it reports it: one file per
// platform.
struct ThreadSchedule
{
    bool realTime = false; // SCHED_FIFO; on Windows THREAD_PRIORITY_TIME_CRITICAL
    bool ordinary = false; // SCHED_OTHER; on Windows THREAD_PRIORITY_NORMAL
    int priority = -1;
};

ThreadSchedule currentThreadSchedule();
