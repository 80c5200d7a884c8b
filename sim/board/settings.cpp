/*
 * Reads the virtual board's settings from environment variables into a Settings value, returning
 * false with a message at the first variable that is not valid. Failure and hang rules share one
 * parser for comma-separated kind:code entries with an optional call number and value. Field
 * geometry comes as bounded real numbers, and the sample picture's path is taken from the
 * journal's folder when a stage view is named.
 */
#include "sim/board/settings.h"

#include "sim/board/spd.h"
#include "sim/board/virtual_board.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace wlpsim {

namespace {

// A whole unsigned number (decimal, or hexadecimal behind "0x") filling `text`.
bool parseNumber(const std::string &text, uint64_t max, uint64_t &value)
{
    // strtoull would accept a leading sign or white space, and turns a minus into a huge value, so
    // these are refused before parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    // A 0x prefix needs a digit after it: "0x1F" gives 31, while "0x" alone is read as decimal and
    // fails at the x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end != text.c_str() + text.size() || v > max)
        return false;
    value = v;
    return true;
}

// The variable an entry comes from, and what its "=value" is.
struct RuleSource
{
    const char *variable;
    const char *value;
    uint32_t defaultValue;
};
// A fail rule's value is the status returned, StatusInjected by default; a hang rule's value is a
// number of milliseconds, 0 by default.
constexpr RuleSource kFailSource{"WLP_SIM_FAIL", "status", StatusInjected};
constexpr RuleSource kHangSource{"WLP_SIM_HANG", "number of milliseconds", 0};

bool parseRule(const std::string &text, FailRule &rule, std::string &error,
               const RuleSource &source = kFailSource)
{
    // kind:code[:nth|:>n][=value]
    const std::string var = source.variable;
    std::string body = text;
    rule.status = source.defaultValue;
    // The value is split off first and must be nonzero. Example: "command:7:>2=5" gives status 5,
    // kind command, code 7, after call 2.
    const std::size_t eq = body.find('=');
    if (eq != std::string::npos) {
        uint64_t status = 0;
        if (!parseNumber(body.substr(eq + 1), UINT32_MAX, status) || status == 0) {
            error = std::string("bad ") + source.value + " in " + var + " entry \"" + text + "\"";
            return false;
        }
        rule.status = uint32_t(status);
        body = body.substr(0, eq);
    }
    const std::size_t c1 = body.find(':');
    if (c1 == std::string::npos) {
        error = var + " entry \"" + text + "\" is not kind:code";
        return false;
    }
    const std::string kind = body.substr(0, c1);
    std::string rest = body.substr(c1 + 1);
    std::string nth;
    const std::size_t c2 = rest.find(':');
    if (c2 != std::string::npos) {
        nth = rest.substr(c2 + 1);
        rest = rest.substr(0, c2);
    }
    if (kind == "export")
        rule.kind = FailRule::Kind::Export;
    else if (kind == "command")
        rule.kind = FailRule::Kind::Command;
    else if (kind == "query")
        rule.kind = FailRule::Kind::Query;
    else {
        error = var + " entry \"" + text + "\": kind is export, command or query";
        return false;
    }
    uint64_t code = 0;
    if (!parseNumber(rest, UINT32_MAX, code)) {
        error = "bad code in " + var + " entry \"" + text + "\"";
        return false;
    }
    // Export codes must be one of those listed; command and query codes take any 32-bit value.
    if (rule.kind == FailRule::Kind::Export) {
        static const uint32_t exports[] = {1, 3, 4, 5, 6, 15, 19, 20, 23, 25, 30};
        bool known = false;
        for (uint32_t e : exports)
            known = known || e == code;
        if (!known) {
            error = var + " entry \"" + text + "\" names no export of the board library";
            return false;
        }
    }
    rule.code = uint32_t(code);
    uint64_t n = 0;
    // After '>' any count, 0 included, is allowed and afterNth is set; a plain call number counts
    // from 1, and without one nth stays 0.
    if (!nth.empty() && nth[0] == '>') {
        rule.afterNth = true;
        nth = nth.substr(1);
        if (!parseNumber(nth, UINT32_MAX, n)) {
            error = "bad call number in " + var + " entry \"" + text + "\" (after >)";
            return false;
        }
    } else if (!nth.empty() && (!parseNumber(nth, UINT32_MAX, n) || n == 0)) {
        error = "bad call number in " + var + " entry \"" + text + "\" (counted from 1)";
        return false;
    }
    rule.nth = uint32_t(n);
    return true;
}

const char *variable(const char *name)
{
    // A variable set to an empty string counts as unset.
    const char *v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

// A finite number filling `text`, from -limit to limit.
bool parseReal(const char *name, double limit, double &value, std::string &error)
{
    const char *text = variable(name);
    // An unset variable leaves the default in value.
    if (text == nullptr)
        return true;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || std::fabs(v) > limit) {
        error = std::string(name) + "=" + text + " is not a number from -" +
                std::to_string(int(limit)) + " to " + std::to_string(int(limit));
        return false;
    }
    value = v;
    return true;
}

} // namespace

std::string FailRule::name() const
{
    const char *k = kind == Kind::Export ? "export" : kind == Kind::Command ? "command" : "query";
    return std::string(k) + ":" + std::to_string(code);
}

namespace {

bool parseRules(const std::string &text, std::vector<FailRule> &rules, std::string &error,
                const RuleSource &source)
{
    rules.clear();
    std::size_t start = 0;
    // `<=` lets the entry after the last comma be read. Empty entries, as in "a,,b" or after a
    // trailing comma, are skipped, and parsing stops at the first bad entry with its message.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        const std::string entry = text.substr(start, comma - start);
        if (!entry.empty()) {
            FailRule rule;
            if (!parseRule(entry, rule, error, source))
                return false;
            rules.push_back(rule);
        }
        start = comma + 1;
    }
    return true;
}

} // namespace

bool parseFailures(const std::string &text, std::vector<FailRule> &rules, std::string &error)
{
    return parseRules(text, rules, error, kFailSource);
}

bool parseHangs(const std::string &text, std::vector<FailRule> &rules, std::string &error)
{
    return parseRules(text, rules, error, kHangSource);
}

bool readSettings(Settings &s, std::string &error)
{
    // Starting from defaults means each unset variable keeps its default.
    s = Settings();
    uint64_t v = 0;
    if (const char *t = variable("WLP_SIM_TYPE")) {
        if (!parseNumber(t, UINT32_MAX, v)) {
            error = std::string("WLP_SIM_TYPE=") + t + " is not a type code";
            return false;
        }
        s.typeCode = uint32_t(v);
    }
    if (const char *m = variable("WLP_SIM_MEMORY_MB")) {
        if (!parseNumber(m, UINT64_MAX, v)) {
            error = std::string("WLP_SIM_MEMORY_MB=") + m + " is not a number of megabytes";
            return false;
        }
        s.memoryMb = v;
    }
    // The memory size is checked by encoding the module description for the chosen type, so a size
    // the board cannot carry is refused here.
    uint8_t spd[SpdBytes];
    if (!encodeSpd(s.typeCode, s.memoryMb, spd)) {
        error = "WLP_SIM_MEMORY_MB=" + std::to_string(s.memoryMb) +
                " has no memory module on a board of type " + std::to_string(s.typeCode) +
                " (type 1: powers of two from 256 to 131072; others: powers of two from 1 to "
                "65536)";
        return false;
    }
    if (const char *f = variable("WLP_SIM_FIRMWARE")) {
        const std::string t = f;
        if (t != "0" && t != "1") {
            error = "WLP_SIM_FIRMWARE=" + t + " is neither 0 nor 1";
            return false;
        }
        s.firmwareRunning = t == "1";
    }
    if (const char *f = variable("WLP_SIM_FAIL")) {
        if (!parseFailures(f, s.failures, error))
            return false;
    }
    if (const char *h = variable("WLP_SIM_HANG")) {
        if (!parseHangs(h, s.hangs, error))
            return false;
    }
    if (const char *j = variable("WLP_SIM_JOURNAL"))
        s.journalPath = j;
    if (!parseReal("WLP_SIM_FIELD_ROTATION_MRAD", 100, s.field.rotationMrad, error) ||
        !parseReal("WLP_SIM_FIELD_SCALE_X_PPM", 100000, s.field.scaleXppm, error) ||
        !parseReal("WLP_SIM_FIELD_SCALE_Y_PPM", 100000, s.field.scaleYppm, error) ||
        !parseReal("WLP_SIM_PITCH_X_UM", 1000, s.field.pitchXum, error))
        return false;
    // Pitch Y takes pitch X unless its own variable is set.
    s.field.pitchYum = s.field.pitchXum;
    if (!parseReal("WLP_SIM_PITCH_Y_UM", 1000, s.field.pitchYum, error))
        return false;
    if (s.field.pitchXum <= 0 || s.field.pitchYum <= 0) {
        error = "WLP_SIM_PITCH_X_UM and WLP_SIM_PITCH_Y_UM must be above 0";
        return false;
    }
    const char *sample = variable("WLP_SIM_SAMPLE");
    if (sample != nullptr && std::string(sample) != "0" && std::string(sample) != "1") {
        error = std::string("WLP_SIM_SAMPLE=") + sample + " is neither 0 nor 1";
        return false;
    }
    const char *stageView = variable("TANGO_SIM_VIEW");
    // The picture is kept only with both a journal and a stage view, unless WLP_SIM_SAMPLE is 0.
    // Journal /tmp/run/j.log gives /tmp/run/sample.png, and a journal path with no folder gives
    // sample.png.
    if (!s.journalPath.empty() && stageView != nullptr &&
        (sample == nullptr || std::string(sample) == "1")) {
        const std::size_t slash = s.journalPath.find_last_of("/\\");
        s.samplePath = (slash == std::string::npos ? std::string()
                                                   : s.journalPath.substr(0, slash + 1)) +
                       "sample.png";
        s.stageViewPath = stageView;
    }
    return true;
}

} // namespace wlpsim
