// The virtual stage: a library of our own that stands in for the stage controller
// library "Tango_DLL". It exports every entry point of the list, keeps a position
// for four axes in millimetres, makes blocking moves take the time the distance
// needs, and appends one journal line per call. The README's "Virtual stage"
// section describes its behaviour, its journal lines and its environment variables.

#include "sim/journal/journal_clock.h"
#include "sim/journal/journal_file.h"
#include "sim/stage/stage_view.h"
#include "stage/tango_entry_points.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
// The DLL's exports are listed in the .def file that sim/stage/CMakeLists.txt writes.
#define TANGO_SIM_EXPORT
#else
#define TANGO_SIM_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// What a move returns when no connection is open: the stage stays where it is.
constexpr int kNotConnected = 4;
// What a call fails with when a failure is asked for (TANGO_SIM_FAIL_*).
constexpr int kInjectedFailure = 5;
constexpr double kDefaultVelocityMmPerS = 10.0;

enum class Entry
{
#define TANGO_SIM_ENUM(name, shape) name,
    TANGO_ENTRY_POINTS(TANGO_SIM_ENUM)
#undef TANGO_SIM_ENUM
};

struct Stage
{
    std::mutex mutex;
    double position[4] = {0, 0, 0, 0};
    bool connected = false;
    std::string port;
    int baud = 0;
    int lastLsid = 0;
    long moves = 0; // moves since the last connection
};

Stage &stage()
{
    static Stage instance;
    return instance;
}

std::int64_t monotonicUs()
{
    return simjournal::journalMicros();
}

// Velocity of every axis in mm/s: TANGO_SIM_VELOCITY_MM_S, 10 when unset or not a
// number >= 0; 0 makes moves instantaneous.
double velocityMmPerS()
{
    const char *text = std::getenv("TANGO_SIM_VELOCITY_MM_S");
    if (!text || !*text)
        return kDefaultVelocityMmPerS;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 0))
        return kDefaultVelocityMmPerS;
    return value;
}

// A whole number of at least 0 in the variable, or -1 when it is unset or
// anything else.
long countSetting(const char *name)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0)
        return -1;
    return value;
}

// Microseconds a move of `distanceMm` takes.
std::int64_t travelUs(double distanceMm)
{
    const double velocity = velocityMmPerS();
    if (velocity == 0 || !(distanceMm > 0))
        return 0;
    // A day at most: a stage has limits long before that.
    const double seconds = std::min(distanceMm / velocity, 86400.0);
    return std::int64_t(std::ceil(seconds * 1e6));
}

// Blocks for `us` microseconds. Never returns early.
void travel(std::int64_t us)
{
    if (us <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}

// Moves to `target`; with wait 1 the call returns once the stage is there, at the
// same velocity on every axis (so the longest axis sets the time). Any other wait
// value returns at once, with the stage taken to be there already.
int moveTo(const double target[4], int wait)
{
    Stage &s = stage();
    double distance = 0;
    double from[2] = {0, 0};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.connected)
            return kNotConnected;
        // A stage that fails every move after the n-th (TANGO_SIM_FAIL_MOVES_AFTER).
        ++s.moves;
        const long failAfter = countSetting("TANGO_SIM_FAIL_MOVES_AFTER");
        if (failAfter >= 0 && s.moves > failAfter)
            return kInjectedFailure;
        for (int axis = 0; axis < 4; ++axis)
            distance = std::max(distance, std::fabs(target[axis] - s.position[axis]));
        from[0] = s.position[0];
        from[1] = s.position[1];
    }
    const std::int64_t us = wait == 1 ? travelUs(distance) : 0;
    const std::int64_t begin = monotonicUs();
    tangosim::StageView::instance().moveStarted(from[0], from[1], target[0], target[1], begin,
                                                begin + us);
    travel(us);
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::copy(target, target + 4, s.position);
    }
    tangosim::StageView::instance().moveEnded(target[0], target[1], monotonicUs());
    return 0;
}

int moveRel(double x, double y, double z, double r, int wait)
{
    double target[4];
    {
        Stage &s = stage();
        std::lock_guard<std::mutex> lock(s.mutex);
        target[0] = s.position[0] + x;
        target[1] = s.position[1] + y;
        target[2] = s.position[2] + z;
        target[3] = s.position[3] + r;
    }
    return moveTo(target, wait);
}

int moveAbs(double x, double y, double z, double r, int wait)
{
    const double target[4] = {x, y, z, r};
    return moveTo(target, wait);
}

int setPos(double x, double y, double z, double r)
{
    Stage &s = stage();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.connected)
        return kNotConnected;
    if (countSetting("TANGO_SIM_FAIL_SETPOS") == 1)
        return kInjectedFailure;
    s.position[0] = x;
    s.position[1] = y;
    s.position[2] = z;
    s.position[3] = r;
    tangosim::StageView::instance().origin(x, y, monotonicUs());
    return 0;
}

int connectSimple(int, const char *port, int baud, int)
{
    Stage &s = stage();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected = true;
    s.moves = 0;
    s.port = port ? port : "";
    s.baud = baud;
    tangosim::StageView::instance().connected(true);
    return 0;
}

int disconnect()
{
    Stage &s = stage();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected = false;
    tangosim::StageView::instance().connected(false);
    return 0;
}

// What each entry point does; the ones the program does not use do nothing.
template <Entry E, typename... Args> int act(Args... args)
{
    if constexpr (E == Entry::ConnectSimple)
        return connectSimple(args...);
    else if constexpr (E == Entry::Disconnect)
        return disconnect();
    else if constexpr (E == Entry::SetPos)
        return setPos(args...);
    else if constexpr (E == Entry::MoveRel)
        return moveRel(args...);
    else if constexpr (E == Entry::MoveAbs)
        return moveAbs(args...);
    else {
        ((void)args, ...);
        return 0;
    }
}

// Journal values: integers in decimal, doubles in the shortest text that reads
// back to the same value, pointers in hexadecimal, texts in double quotes with
// every byte outside '!'..'~' and every '"', ',' and '%' written as %XX.
void put(std::string &out, int value)
{
    out += std::to_string(value);
}
void put(std::string &out, std::uint8_t value)
{
    out += std::to_string(unsigned(value));
}
void put(std::string &out, double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}
void put(std::string &out, void *value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%jx",
                  std::uintmax_t(reinterpret_cast<std::uintptr_t>(value)));
    out += text;
}
void put(std::string &out, const char *value)
{
    if (!value) {
        out += "null";
        return;
    }
    out += '"';
    for (const char *c = value; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < '!' || byte > '~' || byte == '"' || byte == ',' || byte == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += char(byte);
        }
    }
    out += '"';
}

template <typename... Args> std::string joined(Args... args)
{
    std::string out;
    bool first = true;
    (((first ? void(first = false) : void(out += ',')), put(out, args)), ...);
    return out;
}

// Appends "<us> <name> lsid=<n> args=<...> ret=<r> pos=<x>,<y>,<z>,<r> link=<...> took=<us>"
// to the file named by TANGO_SIM_JOURNAL, in one write.
void journal(const char *name, int lsid, const std::string &args, int result, std::int64_t begin)
{
    const char *path = std::getenv("TANGO_SIM_JOURNAL");
    if (!path || !*path)
        return;
    const std::int64_t end = monotonicUs();
    std::string line = std::to_string(end) + ' ' + name + " lsid=" + std::to_string(lsid) +
                       " args=" + args + " ret=" + std::to_string(result) + " pos=";
    {
        Stage &s = stage();
        std::lock_guard<std::mutex> lock(s.mutex);
        line += joined(s.position[0], s.position[1], s.position[2], s.position[3]);
        line += " link=";
        if (s.connected)
            line += joined(s.port.c_str(), s.baud);
        else
            line += '-';
    }
    line += " took=" + std::to_string(end - begin) + '\n';
    simjournal::appendToFile(path, line);
}

template <Entry E, typename... Args> int call(const char *name, int lsid, Args... args)
{
    const std::int64_t begin = monotonicUs();
    const int result = act<E>(args...);
    journal(name, lsid, joined(args...), result, begin);
    return result;
}

} // namespace

extern "C" {

#define TANGO_SIM_DEFINE_EXPORT(name, shape)                                                       \
    TANGO_SIM_EXPORT int LSX_##name(int lsid TANGO_MORE_ARGS(TANGO_PARAM, shape))                  \
    {                                                                                              \
        return call<Entry::name>("LSX_" #name, lsid TANGO_MORE_ARGS(TANGO_ARG_NAME, shape));       \
    }
TANGO_ENTRY_POINTS(TANGO_SIM_DEFINE_EXPORT)
#undef TANGO_SIM_DEFINE_EXPORT

// Hands out 1, 2, 3, ... in the order of the calls.
TANGO_SIM_EXPORT int LSX_CreateLSID(int *lsid)
{
    const std::int64_t begin = monotonicUs();
    int id = 0;
    {
        Stage &s = stage();
        std::lock_guard<std::mutex> lock(s.mutex);
        id = ++s.lastLsid;
    }
    const int result = lsid ? 0 : -1;
    if (lsid)
        *lsid = id;
    journal("LSX_CreateLSID", lsid ? id : 0, std::string(), result, begin);
    return result;
}

TANGO_SIM_EXPORT int LSX_FreeLSID(int lsid)
{
    journal("LSX_FreeLSID", lsid, std::string(), 0, monotonicUs());
    return 0;
}

} // extern "C"
