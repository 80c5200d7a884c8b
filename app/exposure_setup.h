#pragma once

#include "platform/memory_lock.h"
#include "platform/oneshot_timer.h"

#include <QString>

// What the program does at start for its exposure path, where the operator has
// allowed it (see the README): lock its memory against paging and run the
// exposure timer's thread at a real-time priority. One message-log line says
// what was and was not done for each.
void prepareExposurePath();

// The message-log lines for what was done.
QString memoryLockLine(const platform::MemoryLockReport &report);
QString timerPriorityLine(const platform::TimerThreadPriority &priority);
