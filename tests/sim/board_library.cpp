#include "tests/sim/board_library.h"

#include <cstdlib>
#include <fstream>
#include <type_traits>

#include <dlfcn.h>

namespace simtest {

namespace {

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
    const std::string path = std::string(dir) + "/libwlp_dll.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        lib.error = dlerror();
        return lib;
    }
    auto resolve = [&](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
        if (fn == nullptr && lib.error.empty())
            lib.error = std::string("missing ") + name;
    };
#define RESOLVE_EXPORT(number, member, result, parameters)                                         \
    resolve(lib.wlp.member, "wlp_export_" #number);
    WLP_ENTRY_POINTS(RESOLVE_EXPORT)
#undef RESOLVE_EXPORT
    resolve(lib.checksum, "wlp_sim_checksum");
    resolve(lib.readMemory, "wlp_sim_read_memory");
    resolve(lib.slotChecksum, "wlp_sim_slot_checksum");
    resolve(lib.shownSlot, "wlp_sim_shown_slot");
    resolve(lib.residentBytes, "wlp_sim_resident_bytes");
    return lib; // never unloaded: the board's state lives as long as the process
}

} // namespace

const BoardLibrary &library()
{
    static const BoardLibrary lib = load();
    return lib;
}

ScopedBoardEnv::ScopedBoardEnv(std::initializer_list<std::pair<const char *, std::string>> values)
{
    for (const char *name : Variables) {
        const char *old = std::getenv(name);
        saved.push_back({name, {old != nullptr, old != nullptr ? old : ""}});
        unsetenv(name);
    }
    for (const auto &v : values)
        setenv(v.first, v.second.c_str(), 1);
}

ScopedBoardEnv::~ScopedBoardEnv()
{
    for (const auto &s : saved) {
        if (s.second.first)
            setenv(s.first.c_str(), s.second.second.c_str(), 1);
        else
            unsetenv(s.first.c_str());
    }
}

OpenBoard::OpenBoard(std::initializer_list<std::pair<const char *, std::string>> values)
{
    if (!library().loaded())
        return;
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
    return command(code, value);
}

uint32_t OpenBoard::load(const std::vector<uint8_t> &data, uint32_t start) const
{
    return library().wlp.loadFrames(handle, data.data(), start, uint32_t(data.size()));
}

std::vector<uint8_t> OpenBoard::read(uint64_t address, uint64_t length) const
{
    std::vector<uint8_t> out(length, 0xEE);
    if (library().readMemory(handle, address, out.data(), length) != 0)
        out.clear();
    return out;
}

uint64_t residentProcessBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024; // "VmRSS:   1234 kB"
    }
    return 0;
}

} // namespace simtest
