#pragma once

// The virtual board library as the tests reach it: loaded once from
// VELDRA_LIB_DIR, its entry points in a table; plus helpers to set its
// environment and to open a board for one test.

#include "dmd/wlp_library.h"
#include "sim/board/virtual_board.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

struct BoardLibrary
{
    WlpLibrary wlp;
    decltype(&wlp_sim_checksum) checksum = nullptr;
    decltype(&wlp_sim_read_memory) readMemory = nullptr;
    decltype(&wlp_sim_slot_checksum) slotChecksum = nullptr;
    decltype(&wlp_sim_shown_slot) shownSlot = nullptr;
    decltype(&wlp_sim_resident_bytes) residentBytes = nullptr;
    std::string error; // why it did not load

    bool loaded() const { return error.empty(); }
};

// Loads the library on first use.
const BoardLibrary &library();

// Sets the given WLP_SIM_* variables and clears every other one for the life of
// the object; the earlier values come back afterwards.
class ScopedBoardEnv
{
public:
    explicit ScopedBoardEnv(std::initializer_list<std::pair<const char *, std::string>> values);
    ~ScopedBoardEnv();
    ScopedBoardEnv(const ScopedBoardEnv &) = delete;
    ScopedBoardEnv &operator=(const ScopedBoardEnv &) = delete;

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

// A board opened with the given settings, closed at the end of the scope.
class OpenBoard
{
public:
    explicit OpenBoard(std::initializer_list<std::pair<const char *, std::string>> values = {});
    ~OpenBoard();
    OpenBoard(const OpenBoard &) = delete;
    OpenBoard &operator=(const OpenBoard &) = delete;

    uint32_t status = 0xFFFFFFFF; // result of the open
    int64_t handle = -1;
    uint8_t firmwareRunning = 0xEE;

    // Command 3 with a parameter word; the word comes back through `param`.
    uint32_t command(uint32_t code, uint32_t &param) const;
    // Command 3 with a parameter word whose reply is not needed.
    uint32_t send(uint32_t code, uint32_t value = 0) const;
    uint32_t load(const std::vector<uint8_t> &data, uint32_t start) const;
    std::vector<uint8_t> read(uint64_t address, uint64_t length) const;
};

// Resident memory of this process in bytes (VmRSS; the working set on Windows).
uint64_t residentProcessBytes();

} // namespace simtest
