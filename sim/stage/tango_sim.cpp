// The virtual stage: a library of our own that stands in for the stage controller
// library "Tango_DLL". It exports every entry point of the list, keeps a position
// for four axes in millimetres, makes waiting moves take the time the distance
// needs, lets LSX_StopAxes end a move under way from another thread, and appends
// one journal line per call. The README's "Virtual stage" section describes its
// behaviour, its journal lines and its environment variables.

#include "sim/journal/journal_clock.h"
#include "sim/journal/journal_file.h"
#include "sim/stage/stage_view.h"
#include "sim/stage/tango_sim_results.h"
#include "stage/tango_entry_points.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

using tangosim::kInjectedFailure;
using tangosim::kMoveUnderWay;
using tangosim::kNotConnected;
using tangosim::kStoppedByStopAxes;
using Clock = std::chrono::steady_clock;

constexpr double kDefaultVelocityMmPerS = 10.0;
// How often a waiting move looks whether LSX_StopAxes ended it: well under what
// an operator or a test could notice.
constexpr auto kStopPollPeriod = std::chrono::milliseconds(1);

enum class Entry
{
#define TANGO_SIM_ENUM(name, shape) name,
    TANGO_ENTRY_POINTS(TANGO_SIM_ENUM)
#undef TANGO_SIM_ENUM
};

// The move under way. The controller drives one at a time.
struct Motion
{
    bool underWay = false;
    bool jammed = false;  // goes nowhere until LSX_StopAxes
    bool stopped = false; // LSX_StopAxes ended it; Stage::position holds where
    double from[4] = {0, 0, 0, 0};
    double to[4] = {0, 0, 0, 0};
    Clock::time_point begin, end; // `end`: the planned arrival (none when jammed)
    std::int64_t stoppedUs = 0;   // journal clock
};

struct Stage
{
    std::mutex mutex;
    double position[4] = {0, 0, 0, 0}; // where the stage stands; a move's start while it goes
    bool connected = false;
    std::string port;
    int baud = 0;
    int lastLsid = 0;
    long moves = 0; // moves since the last connection
    Motion motion;
};

Stage &stage()
{
    static Stage instance;
    return instance;
}

// What a move's journal line says beside its result.
struct CallNotes
{
    bool stopped = false;
    bool jammed = false;
};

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

// Waits until the move under way arrives or LSX_StopAxes ends it. It polls
// rather than waiting on a condition variable: a thread the program abandons in
// a jammed move at exit must not hold up the library's static destructors
// (destroying a condition variable waits for its waiters).
void awaitArrivalOrStop(Stage &s)
{
    for (;;) {
        Clock::time_point next;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.motion.stopped)
                return;
            const Clock::time_point now = Clock::now();
            if (!s.motion.jammed && now >= s.motion.end)
                return;
            next = now + kStopPollPeriod;
            if (!s.motion.jammed)
                next = std::min(next, s.motion.end);
        }
        std::this_thread::sleep_until(next);
    }
}

// Moves to `amount` (relative: by it); with wait 1 the call returns once the stage
// is there. The stage goes in a straight line with the longest axis at the
// velocity, so that axis sets the time. Any other wait value returns at once,
// with the stage taken to be there already. A jammed move (TANGO_SIM_JAM_MOVES_AFTER)
// does not move: with wait 1 it returns only when LSX_StopAxes ends it, with any
// other wait value at once.
int moveTo(const double amount[4], bool relative, int wait, CallNotes &notes)
{
    Stage &s = stage();
    double from[4];
    double target[4];
    std::int64_t us = 0;
    std::int64_t beginUs = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.connected)
            return kNotConnected;
        if (s.motion.underWay)
            return kMoveUnderWay;
        // A stage that fails every move after the n-th (TANGO_SIM_FAIL_MOVES_AFTER).
        ++s.moves;
        const long failAfter = countSetting("TANGO_SIM_FAIL_MOVES_AFTER");
        if (failAfter >= 0 && s.moves > failAfter)
            return kInjectedFailure;
        // Or one whose axes stick after the n-th (TANGO_SIM_JAM_MOVES_AFTER).
        const long jamAfter = countSetting("TANGO_SIM_JAM_MOVES_AFTER");
        notes.jammed = jamAfter >= 0 && s.moves > jamAfter;
        if (notes.jammed && wait != 1)
            return 0; // taken, and goes nowhere
        double distance = 0;
        for (int axis = 0; axis < 4; ++axis) {
            from[axis] = s.position[axis];
            target[axis] = relative ? s.position[axis] + amount[axis] : amount[axis];
            distance = std::max(distance, std::fabs(target[axis] - from[axis]));
        }
        us = wait == 1 && !notes.jammed ? travelUs(distance) : 0;
        Motion &m = s.motion;
        m = Motion{};
        m.underWay = true;
        m.jammed = notes.jammed;
        std::copy(from, from + 4, m.from);
        std::copy(target, target + 4, m.to);
        m.begin = Clock::now();
        m.end = m.begin + std::chrono::microseconds(us);
        beginUs = monotonicUs(); // before any stop's time
    }
    tangosim::StageView &view = tangosim::StageView::instance();
    if (notes.jammed) // a move that stands still until stopped
        view.moveStarted(from[0], from[1], from[0], from[1], beginUs, beginUs);
    else
        view.moveStarted(from[0], from[1], target[0], target[1], beginUs, beginUs + us);

    awaitArrivalOrStop(s);

    double x = 0, y = 0;
    std::int64_t endUs = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        notes.stopped = s.motion.stopped;
        if (!notes.stopped)
            std::copy(target, target + 4, s.position);
        s.motion.underWay = false;
        x = s.position[0];
        y = s.position[1];
        endUs = notes.stopped ? s.motion.stoppedUs : monotonicUs();
    }
    view.moveEnded(x, y, endUs);
    return notes.stopped ? kStoppedByStopAxes : 0;
}

// Ends the move under way where it has got to: along its straight line by the
// time it has travelled, or where it stuck. The move's own call then returns.
// With nothing under way, or a move that has arrived, it changes nothing.
int stopAxes()
{
    Stage &s = stage();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.connected)
        return kNotConnected;
    Motion &m = s.motion;
    if (!m.underWay || m.stopped)
        return 0;
    if (!m.jammed) {
        const Clock::time_point now = Clock::now();
        if (now >= m.end)
            return 0;
        const double travelled = std::chrono::duration<double>(now - m.begin).count() /
                                 std::chrono::duration<double>(m.end - m.begin).count();
        for (int axis = 0; axis < 4; ++axis)
            s.position[axis] = m.from[axis] + (m.to[axis] - m.from[axis]) * travelled;
    }
    m.stopped = true;
    m.stoppedUs = monotonicUs();
    return 0;
}

// Reports the velocity every axis moves at, in mm/s, through each pointer that
// is not null (0 when moves are instantaneous).
int getVel(void *x, void *y, void *z, void *r)
{
    Stage &s = stage();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.connected)
        return kNotConnected;
    const double velocity = velocityMmPerS();
    for (void *axis : {x, y, z, r}) {
        if (axis)
            *static_cast<double *>(axis) = velocity;
    }
    return 0;
}

int moveRel(CallNotes &notes, double x, double y, double z, double r, int wait)
{
    const double amount[4] = {x, y, z, r};
    return moveTo(amount, true, wait, notes);
}

int moveAbs(CallNotes &notes, double x, double y, double z, double r, int wait)
{
    const double target[4] = {x, y, z, r};
    return moveTo(target, false, wait, notes);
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
template <Entry E, typename... Args> int act(CallNotes &notes, Args... args)
{
    (void)notes; // only moves leave notes
    if constexpr (E == Entry::ConnectSimple)
        return connectSimple(args...);
    else if constexpr (E == Entry::Disconnect)
        return disconnect();
    else if constexpr (E == Entry::SetPos)
        return setPos(args...);
    else if constexpr (E == Entry::MoveRel)
        return moveRel(notes, args...);
    else if constexpr (E == Entry::MoveAbs)
        return moveAbs(notes, args...);
    else if constexpr (E == Entry::StopAxes)
        return stopAxes();
    else if constexpr (E == Entry::GetVel)
        return getVel(args...);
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

// Appends "<us> <name> lsid=<n> args=<...> ret=<r> pos=<x>,<y>,<z>,<r> link=<...> took=<us>",
// then " stopped=1" for a move that LSX_StopAxes ended and " jammed=1" for a jammed
// one, to the file named by TANGO_SIM_JOURNAL, in one write.
void journal(const char *name, int lsid, const std::string &args, int result, std::int64_t begin,
             const CallNotes &notes = CallNotes())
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
    line += " took=" + std::to_string(end - begin);
    if (notes.stopped)
        line += " stopped=1";
    if (notes.jammed)
        line += " jammed=1";
    line += '\n';
    simjournal::appendToFile(path, line);
}

template <Entry E, typename... Args> int call(const char *name, int lsid, Args... args)
{
    const std::int64_t begin = monotonicUs();
    CallNotes notes;
    const int result = act<E>(notes, args...);
    journal(name, lsid, joined(args...), result, begin, notes);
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
