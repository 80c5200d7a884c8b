#pragma once

// The virtual board's settings, read from the environment when the board is
// opened (see the README's "Virtual DMD board" for the variables).

#include "sim/board/sample_picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wlpsim {

// One failure to inject: calls of an export, of a command code (export 3) or of
// a query code (export 4) fail with `status`; every call, only the n-th since
// the board was opened, or every one after the n-th.
struct FailRule
{
    enum class Kind
    {
        Export,
        Command,
        Query
    };
    Kind kind = Kind::Export;
    uint32_t code = 0;
    uint32_t nth = 0;      // 0 = every call
    bool afterNth = false; // every call after the n-th, not the n-th alone
    uint32_t status = 0;
    uint32_t calls = 0; // matching calls seen so far

    std::string name() const; // "export:6", "command:19", "query:5"
};

struct Settings
{
    uint32_t typeCode = 2;
    uint64_t memoryMb = 2048;
    bool firmwareRunning = true;
    std::vector<FailRule> failures;
    // Calls that hang (WLP_SIM_HANG): the rule's `status` is how long, in
    // milliseconds, 0 for ever.
    std::vector<FailRule> hangs;
    std::string journalPath; // empty = no journal
    // The station's field against the stage, for the picture of the sample.
    FieldSettings field;
    // sample.png beside the journal, when the stage publishes its moves
    // (TANGO_SIM_VIEW) and WLP_SIM_SAMPLE is not 0; empty = none.
    std::string samplePath;
    std::string stageViewPath;
};

// Reads the settings; false with a reason in `error` for a value it cannot use.
bool readSettings(Settings &settings, std::string &error);

// Parses a WLP_SIM_FAIL value; false with a reason for a malformed one.
bool parseFailures(const std::string &text, std::vector<FailRule> &rules, std::string &error);
// Parses a WLP_SIM_HANG value: the same entries, with "=<ms>" for how long a
// matching call hangs (for ever without it).
bool parseHangs(const std::string &text, std::vector<FailRule> &rules, std::string &error);

} // namespace wlpsim
