/*
 * Checks the start-up report of the exposure path: memoryLockLine and timerPriorityLine each turn
 * a probe result into one sentence, and prepareExposurePath writes those two sentences to the log
 * through messageHandler. The first two tests pin the exact wording for each kind of result. The
 * last installs the handler around prepareExposurePath only, waits for the background writer, and
 * rebuilds the expected lines from the same platform probes. Its expectation therefore follows the
 * machine it runs on.
 */
#include "app/exposure_setup.h"
#include "app/message_handler.h"
#include "platform/background_writer.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/resource.h>

namespace {

using platform::MemoryLockReport;

TEST(ExposureSetup, TheMemoryLineSaysWhatWasAndWasNotDone)
{
    struct Case
    {
        MemoryLockReport report;
        const char *line;
    };
    // One case per report kind. As the expected text shows, the second value is RLIMIT_MEMLOCK in
    // kB, the third an errno spelled out by its system message, and the last VmLck in kB, where -1
    // reads as "VmLck unknown".
    const Case cases[] = {
        {{MemoryLockReport::Locked, 0, 0, 123456},
         "Memory locked against paging (mlockall of current and future pages): VmLck 123456 kB."},
        {{MemoryLockReport::Limited, 8192, 0, 0},
         "Memory not locked against paging: RLIMIT_MEMLOCK is 8192 kB, not unlimited (VmLck 0 "
         "kB). A page fault may then hold a mask on the board; the README says how to allow the "
         "lock."},
        {{MemoryLockReport::UnderSanitizers, 0, 0, -1},
         "Memory not locked against paging: this build runs under the sanitizers, which intercept "
         "mlockall (VmLck unknown)."},
        {{MemoryLockReport::Failed, 0, ENOMEM, 0},
         "Memory not locked against paging: mlockall failed: Cannot allocate memory (VmLck 0 "
         "kB)."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(memoryLockLine(c.report).toStdString(), c.line);
    }
}

TEST(ExposureSetup, TheTimerLineSaysWhetherARealTimePriorityWasGranted)
{
    // The struct's first value is whether real-time priority was granted, then the priority (10
    // gives "priority 10"), then the errno of a refusal (EPERM gives "Operation not permitted").
    EXPECT_EQ(timerPriorityLine({true, 10, 0}).toStdString(),
              "The exposure timer thread runs at real-time priority 10 (SCHED_FIFO).");
    EXPECT_EQ(timerPriorityLine({false, 0, EPERM}).toStdString(),
              "The exposure timer thread runs at ordinary priority: a real-time priority was "
              "refused (Operation not permitted). On a busy machine a mask may then stay on the "
              "board too long; the README says how to allow it.");
}

TEST(ExposureSetup, AtStartOneLineForTheMemoryAndOneForTheTimer)
{
    testsupport::ScopedWorkDir workDir;
    // The handler writes only into an existing Log folder, so it is made first.
    QDir().mkdir(QStringLiteral("Log"));
    // The handler is installed for the one call and the previous one is put back, so gtest's own
    // output is not logged.
    const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    prepareExposurePath();
    qInstallMessageHandler(previous);
    // The lines reach the file through the background writer, so the file is read only once it
    // reports them written.
    ASSERT_TRUE(platform::BackgroundWriter::instance().waitWritten());
    QFile file(QStringLiteral("Log/KESL_Log.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting two lines that each end in '\n' gives three parts.
    ASSERT_EQ(lines.size(), 3) << "two lines and the empty tail";

    // What it found: under the sanitizers (as the test suite runs) nothing is
    // locked; elsewhere it depends on RLIMIT_MEMLOCK.
    const long long lockedKb = platform::lockedMemoryKb();
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(lines[0].toStdString(),
              ("Warning: " + memoryLockLine({MemoryLockReport::UnderSanitizers, 0, 0, lockedKb}))
                  .toStdString());
#else
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    if (limit.rlim_cur != RLIM_INFINITY) {
        // rlim_cur is in bytes and the line gives kB, so for example a limit of 65536 bytes reads
        // as 64 kB.
        EXPECT_EQ(lines[0].toStdString(),
                  ("Warning: " +
                   memoryLockLine({MemoryLockReport::Limited, limit.rlim_cur / 1024, 0, lockedKb}))
                      .toStdString());
    } else {
        // With no limit the lock may still succeed or fail, so only the start of the line is
        // checked.
        EXPECT_TRUE(lines[0].startsWith("Info: Memory locked against paging") ||
                    lines[0].startsWith("Warning: Memory not locked against paging: mlockall"))
            << lines[0].constData();
    }
#endif
    const platform::TimerThreadPriority timer = platform::oneShotThreadPriority();
    // The prefix follows timer.realTime: Info when real-time priority was granted, Warning when it
    // was refused.
    EXPECT_EQ(lines[1].toStdString(),
              ((timer.realTime ? "Info: " : "Warning: ") + timerPriorityLine(timer)).toStdString());
}

} // namespace
