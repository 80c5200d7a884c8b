// A crash on any thread of the program closes the UV shutter before the process
// dies: the crash handlers write the lamp's close to the emergency line (here a
// file standing for the port) on whatever thread faulted, on that thread's
// alternate stack, and then hand the crash on (to the sanitizer's handler, or to
// the default action).
#include "app/stop_signals.h"
#include "platform/background_writer.h"
#include "platform/emergency_line.h"
#include "platform/oneshot_timer.h"
#include "platform/signals.h"
#include "platform/thread_guard.h"
#include "run/stage_worker.h"
#include "uv/lc8_control.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// Under AddressSanitizer every thread would get an alternate signal stack of
// the sanitizer's own, and a stack overflow would close the shutter even on a
// thread the program forgot to guard: here only the program's stacks count.
extern "C" const char *__asan_default_options()
{
    return "use_sigaltstack=0";
}

namespace {

// A death test's child is a new run of this program: it learns where the
// emergency line goes from the environment.
constexpr const char *kLineVariable = "VELDRA_TEST_CRASH_LINE";

// --- Ways to crash -------------------------------------------------------------

// A store to a page that may not be written: a real fault, which neither the
// undefined-behaviour checks (a null pointer) nor the address checks stop first.
void segfault()
{
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::_Exit(0); // no fault to make: the check says so
    }
    *static_cast<volatile int *>(page) = 1;
}

void recurse(int depth);
// Called through a volatile pointer, so that the recursion is neither turned
// into a loop nor left out.
void (*volatile recurseAgain)(int) = recurse;

void recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    recurseAgain(depth + 1);
    frame[1] = frame[0];
}

void overflowTheStack()
{
    recurse(0);
}

void abortNow()
{
    std::abort();
}

// --- Threads of the program ------------------------------------------------------

using Crash = void (*)();
Crash crashToRun = nullptr;

// The window's thread: the test's main thread, set up as main() sets up its own.
void onMainThread(Crash crash)
{
    crash();
}

// The exposure timer's thread: a timer callback that crashes.
void onTimerThread(Crash crash)
{
    crashToRun = crash;
    platform::oneShotStart(0, 1, [](platform::TimerId, void *) { crashToRun(); }, nullptr);
    std::this_thread::sleep_for(std::chrono::seconds(20)); // the crash ends it long before
}

// The background writer's thread: a sink that crashes in its write.
class CrashingSink : public platform::BackgroundWriter::Sink
{
public:
    std::size_t write(const std::string &text, const char *, int) override
    {
        crashToRun();
        return text.size();
    }
};

void onWriterThread(Crash crash)
{
    crashToRun = crash;
    CrashingSink sink;
    platform::BackgroundWriter writer;
    writer.post(sink, "a text the sink never takes");
    writer.waitWritten(std::chrono::seconds(20)); // the crash ends it long before
}

// The stage's thread, as the run posts a move to it: the crash comes from
// inside the call, where the stage library runs.
void onStageThread(Crash crash)
{
    QObject context;
    run::StageWorker worker(&context);
    worker.post(
        [crash] {
            crash();
            return 0;
        },
        [](int) {});
    std::this_thread::sleep_for(std::chrono::seconds(20)); // the crash ends it long before
}

// What the program does at start-up, then the crash on the given thread.
void crashOn(void (*thread)(Crash), Crash crash)
{
    platform::guardThisThread();
    const int line = ::open(std::getenv(kLineVariable), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (line < 0 || platform::emergencyLineTake(line) < 0) {
        std::_Exit(0); // no line: the check below says what is missing
    }
    ::close(line);
    platform::installSignalHandlers(&LC8Control::emergencyShutterClose, StopSignals::ends());
    thread(crash);
}

// Killed by the signal, or ended by the sanitizer's handler: anything but a
// normal end.
bool died(int status)
{
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct CrashCase
{
    const char *thread;
    const char *crash;
    void (*onThread)(Crash);
    Crash run;
};

void PrintTo(const CrashCase &c, std::ostream *out)
{
    *out << c.crash << " on the " << c.thread << " thread";
}

class ACrashClosesTheShutter : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(ACrashClosesTheShutter, BeforeTheProcessDies)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CrashCase &c = GetParam();
    const QString path =
        QDir::temp().filePath(QStringLiteral("veldra-crash-%1-%2-%3")
                                  .arg(::getpid())
                                  .arg(QString::fromLatin1(c.thread), QString::fromLatin1(c.crash)));
    // The child runs this body again up to the crash: it keeps the parent's file.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        qputenv(kLineVariable, QFile::encodeName(path));
    }

    EXPECT_EXIT(crashOn(c.onThread, c.run), died, "");

    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\rS0\r")) << "the close, once, before the end";
    written.remove();
}

INSTANTIATE_TEST_SUITE_P(
    EveryThread, ACrashClosesTheShutter,
    ::testing::Values(CrashCase{"main", "segfault", onMainThread, segfault},
                      CrashCase{"main", "stackOverflow", onMainThread, overflowTheStack},
                      CrashCase{"main", "abort", onMainThread, abortNow},
                      CrashCase{"timer", "segfault", onTimerThread, segfault},
                      CrashCase{"timer", "stackOverflow", onTimerThread, overflowTheStack},
                      CrashCase{"timer", "abort", onTimerThread, abortNow},
                      CrashCase{"writer", "segfault", onWriterThread, segfault},
                      CrashCase{"writer", "stackOverflow", onWriterThread, overflowTheStack},
                      CrashCase{"writer", "abort", onWriterThread, abortNow},
                      CrashCase{"stage", "segfault", onStageThread, segfault},
                      CrashCase{"stage", "stackOverflow", onStageThread, overflowTheStack},
                      CrashCase{"stage", "abort", onStageThread, abortNow}),
    [](const ::testing::TestParamInfo<CrashCase> &info) {
        return std::string(info.param.thread) + "_" + info.param.crash;
    });

} // namespace
