// What the Windows handlers do before a crashing process dies: the shutter's
// close comes first (here the action writes what it would send to the lamp into
// a file), then the crash goes on to whoever handled it before. A stack
// overflow too, on the main thread or on a worker thread of ours: a guarded
// thread keeps stack back for the close.
#include "platform/signals.h"
#include "platform/thread_guard.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// A death test's child is a new run of this program: it learns where to write
// from the environment.
constexpr const char *kMarkerVariable = "VELDRA_TEST_CRASH_MARKER";

void writeMarker() noexcept
{
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(kMarkerVariable, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return;
    }
    const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    WriteFile(file, "S0\r", 3, &written, nullptr);
    CloseHandle(file);
}

// The handler that was there before ours: it notes that its turn came and
// ends the process, as a crash reporter would.
LONG WINAPI earlierFilter(EXCEPTION_POINTERS *)
{
    const char *path = std::getenv(kMarkerVariable);
    const std::string after = std::string(path) + ".after";
    std::ofstream(after) << "earlier";
    ExitProcess(3);
}

void crashOnAccess()
{
    SetUnhandledExceptionFilter(earlierFilter);
    platform::installSignalHandlers(&writeMarker, platform::StopEnds());
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

void crashOnAbort()
{
    platform::installSignalHandlers(&writeMarker, platform::StopEnds());
    std::abort();
}

void accessNowhere()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

// Called through a pointer the compiler cannot see through, so the recursion is
// neither folded into a loop nor flagged as endless.
void recurse(int depth);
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

// As the program starts: a crash reporter's filter already there, then ours,
// and the main thread guarded as main() guards it.
void startAsTheProgram()
{
    SetUnhandledExceptionFilter(earlierFilter);
    platform::installSignalHandlers(&writeMarker, platform::StopEnds());
    platform::guardThisThread();
}

void crashOnOverflow()
{
    startAsTheProgram();
    overflowTheStack();
}

// A worker thread of ours (the stage's): guarded first thing, then a call into
// an instrument's library that crashes.
void crashOnWorker(void (*crash)())
{
    startAsTheProgram();
    std::thread worker([crash] {
        platform::guardThisThread();
        crash();
    });
    worker.join();
}

// What a stack overflow raises, raised with stack to spare: the vectored
// handler's close and the filter after it, where Wine cannot deliver a real
// overflow to them (see underWine()).
void raiseOverflow()
{
    RaiseException(EXCEPTION_STACK_OVERFLOW, 0, 0, nullptr);
}

void crashOnRaisedOverflow()
{
    startAsTheProgram();
    raiseOverflow();
}

void crashOnWorkerRaisedOverflow()
{
    crashOnWorker(raiseOverflow);
}

void crashOnWorkerAccess()
{
    crashOnWorker(accessNowhere);
}

void crashOnWorkerOverflow()
{
    crashOnWorker(overflowTheStack);
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string tempPath(const char *name)
{
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + "veldra-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

struct CrashCase
{
    const char *name;
    void (*crash)();
    bool earlierHandlerRuns;
    bool overflow; // a stack overflow
};

// Wine (8.0) dispatches a stack overflow on the overflowing stack itself,
// whatever stack the thread was guaranteed, and ends the process when its own
// dispatch overflows again: no handler of any program gets its turn there.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class ACrashClosesTheShutterFirst : public ::testing::TestWithParam<CrashCase>
{
};

TEST_P(ACrashClosesTheShutterFirst, ThenTheCrashGoesOn)
{
    if (GetParam().overflow && underWine()) {
        GTEST_SKIP() << "Wine gives no handler its turn after a stack overflow; this case "
                        "needs Windows itself";
    }
    const std::string marker = tempPath(GetParam().name);
    // The child runs this body again up to the crash: it keeps the parent's file.
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
        DeleteFileA(marker.c_str());
        DeleteFileA((marker + ".after").c_str());
        SetEnvironmentVariableA(kMarkerVariable, marker.c_str());
    }

    EXPECT_DEATH(GetParam().crash(), "");

    EXPECT_EQ(readAll(marker), "S0\r") << "the close, once, before the process died";
    if (GetParam().earlierHandlerRuns) {
        EXPECT_EQ(readAll(marker + ".after"), "earlier")
            << "the crash went on to the earlier filter";
    }
    DeleteFileA(marker.c_str());
    DeleteFileA((marker + ".after").c_str());
}

INSTANTIATE_TEST_SUITE_P(Crashes, ACrashClosesTheShutterFirst,
                         ::testing::Values(CrashCase{"access", crashOnAccess, true, false},
                                           CrashCase{"abort", crashOnAbort, false, false},
                                           CrashCase{"overflow", crashOnOverflow, true, true},
                                           CrashCase{"workerAccess", crashOnWorkerAccess, true, false},
                                           CrashCase{"workerOverflow", crashOnWorkerOverflow, true, true},
                                           CrashCase{"raisedOverflow", crashOnRaisedOverflow, true, false},
                                           CrashCase{"workerRaisedOverflow", crashOnWorkerRaisedOverflow, true,
                                                     false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
