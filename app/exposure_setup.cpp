/*
 * Locks the process's memory against paging and asks for a real-time priority for the exposure
 * timer's thread, then reports each outcome as one log line. prepareExposurePath calls the
 * platform layer for both and logs a success at info level and anything else as a warning.
 * memoryLockLine and timerPriorityLine only build the text from the reports they are given.
 */
#include "app/exposure_setup.h"

#include <QtGlobal>

#include <cstring>

QString memoryLockLine(const platform::MemoryLockReport &report)
{
    // A negative lockedKb means the locked amount could not be read, and it is shown as "unknown"
    // rather than as a number.
    const QString locked = report.lockedKb < 0 ? QStringLiteral("unknown")
                                               : QStringLiteral("%1 kB").arg(report.lockedKb);
    switch (report.outcome) {
    case platform::MemoryLockReport::Locked:
        return QStringLiteral("Memory locked against paging (mlockall of current and future "
                              "pages): VmLck %1.")
            .arg(locked);
    // Only this case prints the limit, since the limit is the reason the lock was not made.
    case platform::MemoryLockReport::Limited:
        return QStringLiteral("Memory not locked against paging: RLIMIT_MEMLOCK is %1 kB, not "
                              "unlimited (VmLck %2). A page fault may then hold a mask on the "
                              "board; the README says how to allow the lock.")
            .arg(report.limitKb)
            .arg(locked);
    case platform::MemoryLockReport::UnderSanitizers:
        return QStringLiteral("Memory not locked against paging: this build runs under the "
                              "sanitizers, which intercept mlockall (VmLck %1).")
            .arg(locked);
    case platform::MemoryLockReport::Unsupported:
        return QStringLiteral("Memory not locked against paging: this system has no lock of all "
                              "of a process's memory.");
    case platform::MemoryLockReport::Failed:
        // report.error holds an errno value; strerror gives the system's text, which is converted
        // from the local 8-bit encoding.
        return QStringLiteral("Memory not locked against paging: mlockall failed: %1 (VmLck %2).")
            .arg(QString::fromLocal8Bit(std::strerror(report.error)))
            .arg(locked);
    }
    // Reached only for an outcome outside the listed cases, which then gives an empty line.
    return QString();
}

QString timerPriorityLine(const platform::TimerThreadPriority &priority)
{
    // A granted priority prints its number and the policy's name.
    if (priority.realTime) {
        return QStringLiteral("The exposure timer thread runs at real-time priority %1 (%2).")
            .arg(priority.priority)
            .arg(QLatin1String(priority.policy));
    }
    return QStringLiteral("The exposure timer thread runs at ordinary priority: a real-time "
                          "priority was refused (%1). On a busy machine a mask may then stay on "
                          "the board too long; the README says how to allow it.")
        .arg(QString::fromLocal8Bit(std::strerror(priority.error)));
}

void prepareExposurePath()
{
    // Before the timer's thread exists: what is mapped now is locked at once,
    // and its stack as it is made.
    const platform::MemoryLockReport memory = platform::lockMemoryWherePermitted();
    // The log level follows the outcome, so only a successful lock is logged as info.
    if (memory.outcome == platform::MemoryLockReport::Locked) {
        qInfo("%s", qPrintable(memoryLockLine(memory)));
    } else {
        qWarning("%s", qPrintable(memoryLockLine(memory)));
    }
    // This is asked after the memory lock, so the lock is already in place when the timer's thread
    // is made.
    const platform::TimerThreadPriority timer = platform::oneShotThreadPriority();
    if (timer.realTime) {
        qInfo("%s", qPrintable(timerPriorityLine(timer)));
    } else {
        qWarning("%s", qPrintable(timerPriorityLine(timer)));
    }
}
