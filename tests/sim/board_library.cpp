/*
 * Loads the simulated board's shared library once from the directory in VELDRA_LIB_DIR and
 * resolves both the program's board entry points and extra wlp_sim_ query functions into one
 * BoardLibrary, which library() keeps for the whole process. ScopedBoardEnv clears the board's
 * WLP_SIM_ variables, sets the given ones and restores the old values when destroyed. OpenBoard
 * opens board 0 under such an environment, closes it only if the open returned 0, and wraps
 * commands, frame loads and memory reads.
 */
#include "tests/sim/board_library.h"

#include "dmd/wlp_entry_point.h"
#include "tests/support/shared_library.h"

#include <QDir>
#include <QLibrary>

#include <cstdlib>
#include <type_traits>

namespace simtest {

namespace {

// Every variable ScopedBoardEnv saves and clears, so settings from one scope do not carry into the
// next open.
const char *const Variables[] = {"WLP_SIM_TYPE", "WLP_SIM_MEMORY_MB", "WLP_SIM_FIRMWARE",
                                 "WLP_SIM_FAIL", "WLP_SIM_JOURNAL",   "WLP_SIM_VIEW"};

BoardLibrary load()
{
    BoardLibrary lib;
    const char *dir = std::getenv("VELDRA_LIB_DIR");
    if (dir == nullptr) {
        lib.error = "VELDRA_LIB_DIR is not set";
        return lib;
    }
    // Never unloaded (QLibrary does not unload on destruction): the board's
    // state lives as long as the process.
    QLibrary h(QDir(QString::fromLocal8Bit(dir)).filePath(testsupport::libraryFileName("wlp_dll")));
    if (!h.load()) {
        lib.error = h.errorString().toStdString();
        return lib;
    }
    // Casts the found pointer to the member's own function type; only the first missing name is
    // kept in lib.error.
    auto resolve = [&](auto &fn, QFunctionPointer found, const std::string &name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(found);
        if (fn == nullptr && lib.error.empty())
            lib.error = "missing " + name;
    };
    // The board's entry points as the program finds them (by ordinal on Windows).
#define RESOLVE_EXPORT(number, member, result, parameters)                                         \
    resolve(lib.wlp.member, resolveWlpEntryPoint(h, number),                                       \
            wlpEntryPointName(number).toStdString());
    // Expands once per entry point, each resolved by its number as the program does.
    WLP_ENTRY_POINTS(RESOLVE_EXPORT)
#undef RESOLVE_EXPORT
    resolve(lib.checksum, h.resolve("wlp_sim_checksum"), "wlp_sim_checksum");
    resolve(lib.readMemory, h.resolve("wlp_sim_read_memory"), "wlp_sim_read_memory");
    resolve(lib.slotChecksum, h.resolve("wlp_sim_slot_checksum"), "wlp_sim_slot_checksum");
    resolve(lib.shownSlot, h.resolve("wlp_sim_shown_slot"), "wlp_sim_shown_slot");
    resolve(lib.residentBytes, h.resolve("wlp_sim_resident_bytes"), "wlp_sim_resident_bytes");
    return lib;
}

} // namespace

const BoardLibrary &library()
{
    // A function-local static: load runs once, and a failed load is kept too, so every later call
    // sees the same error.
    static const BoardLibrary lib = load();
    return lib;
}

ScopedBoardEnv::ScopedBoardEnv(std::initializer_list<std::pair<const char *, std::string>> values)
{
    for (const char *name : Variables) {
        const char *old = std::getenv(name);
        // Keeps whether the variable was set apart from its value, so the destructor can tell
        // unset from empty.
        saved.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        qunsetenv(name);
    }
    for (const auto &v : values)
        qputenv(v.first, QByteArray::fromStdString(v.second));
}

ScopedBoardEnv::~ScopedBoardEnv()
{
    for (const auto &s : saved) {
        if (s.second.first)
            qputenv(s.first.c_str(), QByteArray::fromStdString(s.second.second));
        else
            qunsetenv(s.first.c_str());
    }
}

OpenBoard::OpenBoard(std::initializer_list<std::pair<const char *, std::string>> values)
{
    if (!library().loaded())
        return;
    // The variables hold only while open runs and are restored when env goes out of scope.
    ScopedBoardEnv env(values);
    status = library().wlp.open(0, &handle, &firmwareRunning);
}

OpenBoard::~OpenBoard()
{
    if (status == 0)
        library().wlp.close(handle);
}

uint32_t OpenBoard::command(uint32_t code, uint32_t &param) const
{
    return library().wlp.command(handle, code, &param);
}

uint32_t OpenBoard::send(uint32_t code, uint32_t value) const
{
    // value is a copy, so whatever command writes back into it is discarded.
    return command(code, value);
}

uint32_t OpenBoard::load(const std::vector<uint8_t> &data, uint32_t start) const
{
    return library().wlp.loadFrames(handle, data.data(), start, uint32_t(data.size()));
}

std::vector<uint8_t> OpenBoard::read(uint64_t address, uint64_t length) const
{
    // Filled with 0xEE first; a nonzero result from readMemory yields an empty vector rather than
    // partly read bytes.
    std::vector<uint8_t> out(length, 0xEE);
    if (library().readMemory(handle, address, out.data(), length) != 0)
        out.clear();
    return out;
}

} // namespace simtest
