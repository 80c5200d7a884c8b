// The virtual UV source: a lamp of the LC8 kind behind a pseudo-terminal. The
// station opens the terminal's device through a link (for example ports/COM3)
// exactly as it opens the lamp's serial port. Every command received and every
// reply sent goes into a journal with a monotonic timestamp. See the README's
// section "Virtual UV source" for the command line and the journal format.

#include "sim/uv/lamp_view.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

struct Options
{
    std::string link;
    std::string journal;
    std::string view;
    int intensity = 50;
    bool crlf = false;
    bool silent = false;
    bool split = false;
    bool exitWithParent = false;
    int bytePauseMs = 5;
    int rampMs = 50;
    int closeMs = 100;
    std::vector<std::string> ignored; // commands received but never answered
    std::vector<std::string> twice;   // commands whose answer is said twice
    std::int64_t hangupUs = -1;       // after the first "S1", until the port is closed
    // Commands answered late, and by how much (µs).
    std::vector<std::pair<std::string, std::int64_t>> late;
    std::int64_t silentUs = -1; // after the first "S1", until the lamp answers nothing more
};

// A command longer than this is nonsense; its bytes are dropped up to the next CR.
constexpr std::size_t kMaxCommand = 1024;
// Delay from "S0OK" to the first input-status report (shutter still moving).
constexpr std::int64_t kFirstStatusUs = 10000;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    stopRequested = 1;
}

std::int64_t nowUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleepMs(int ms)
{
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Printable ASCII stays as it is; a backslash is doubled; CR, LF and every other
// byte are written as \r, \n and \xHH, so one journal line is one event.
std::string escaped(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class Journal
{
public:
    bool open(const std::string &path)
    {
        if (path.empty()) {
            return true;
        }
        file = std::fopen(path.c_str(), "a");
        return file != nullptr;
    }
    ~Journal()
    {
        if (file) {
            std::fclose(file);
        }
    }
    void line(const char *kind, const std::string &text)
    {
        if (!file) {
            return;
        }
        // "<µs> <KIND>" and, unless the text is empty, one blank and the text.
        std::fprintf(file, "%lld %s%s%s\n", static_cast<long long>(nowUs()), kind,
                     text.empty() ? "" : " ", text.c_str());
        std::fflush(file);
    }

private:
    FILE *file = nullptr;
};

class Lamp
{
public:
    Lamp(const Options &options, int master, Journal &journal)
        : options(options), master(master), journal(journal), intensity(options.intensity)
    {
    }

    void received(const char *bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                if (!overlong) {
                    command(pending);
                }
                pending.clear();
                overlong = false;
            } else if (c == '\n' && pending.empty()) {
                // A line feed after the CR of the previous command is no command.
            } else if (pending.size() >= kMaxCommand) {
                overlong = true;
            } else {
                pending += c;
            }
        }
    }

    // True once the lamp has closed its end of the port (--hangup-after-s1).
    bool hungUp() const { return hangupAt == 0; }

    // Microseconds on the monotonic clock of the next timed event, or -1.
    std::int64_t nextDeadline() const
    {
        std::int64_t next = hangupAt > 0 ? hangupAt : -1;
        for (const Report &r : reports) {
            next = next < 0 ? r.at : std::min(next, r.at);
        }
        for (const Report &r : lateAnswers) {
            next = next < 0 ? r.at : std::min(next, r.at);
        }
        if (ramp != 0) {
            next = next < 0 ? nextRampAt : std::min(next, nextRampAt);
        }
        return next;
    }

    void runDue()
    {
        const std::int64_t now = nowUs();
        if (hangupAt > 0 && hangupAt <= now) {
            // The lamp's end of the port goes away, as when its cable is pulled
            // out: the station reads end of file from then on.
            hangupAt = 0;
            reports.clear();
            ramp = 0;
            journal.line("HANGUP", "");
            return;
        }
        while (ramp != 0 && nextRampAt <= now) {
            intensity = std::clamp(intensity + ramp, 0, 100);
            nextRampAt += static_cast<std::int64_t>(options.rampMs) * 1000;
        }
        std::sort(reports.begin(), reports.end(),
                  [](const Report &a, const Report &b) { return a.at < b.at; });
        for (auto it = lateAnswers.begin(); it != lateAnswers.end();) {
            if (it->at <= now) {
                const std::string text = it->text;
                it = lateAnswers.erase(it);
                reply(text);
            } else {
                ++it;
            }
        }
        while (!reports.empty() && reports.front().at <= now) {
            const std::string text = reports.front().text;
            reports.erase(reports.begin());
            if (text == "INP00") {
                shutter = published::ShutterClosed;
            }
            reply(text);
        }
    }

    // What the live view shows of the lamp.
    uvsim::LampSnapshot snapshot() const
    {
        uvsim::LampSnapshot s;
        s.commandControl = commandControl;
        s.lampOn = lampOn;
        s.shutter = shutter;
        s.intensity = intensity;
        s.commands = commands;
        return s;
    }

private:
    struct Report
    {
        std::int64_t at;
        std::string text;
    };

    void command(const std::string &text)
    {
        journal.line("RX", escaped(text));
        ++commands;
        if (text == "S1" && options.hangupUs >= 0 && hangupAt < 0) {
            hangupAt = nowUs() + options.hangupUs;
        }
        if (text == "S1" && options.silentUs >= 0 && silentFrom < 0) {
            silentFrom = nowUs() + options.silentUs;
        }
        if (std::find(options.ignored.begin(), options.ignored.end(), text) !=
            options.ignored.end()) {
            return; // heard, never answered
        }
        lateBy = 0;
        for (const auto &l : options.late) {
            if (l.first == text) {
                lateBy = l.second;
            }
        }
        // A lamp (or its driver) that says its answer again: the same reply
        // twice in a row.
        answerTwice =
            std::find(options.twice.begin(), options.twice.end(), text) != options.twice.end();
        if (text == "CNT1" || text == "CNT0" || text == "L1" || text == "L0") {
            if (text[0] == 'C') {
                commandControl = text == "CNT1";
            } else {
                lampOn = text == "L1";
            }
            answer(text + "OK");
        } else if (text == "S1") {
            // The shutter opens again: a close in progress never reports closed.
            reports.clear();
            shutter = published::ShutterOpen;
            answer("S1OK");
        } else if (text == "S0") {
            if (shutter != published::ShutterClosed) {
                shutter = published::ShutterClosing;
            }
            answer("S0OK");
            const std::int64_t now = nowUs();
            reports.clear();
            reports.push_back({now + kFirstStatusUs, "INP04"});
            reports.push_back(
                {now + std::max<std::int64_t>(static_cast<std::int64_t>(options.closeMs) * 1000,
                                              kFirstStatusUs + 1000),
                 "INP00"});
        } else if (text == "INT1" || text == "INT2") {
            ramp = text == "INT1" ? 1 : -1;
            nextRampAt = nowUs() + static_cast<std::int64_t>(options.rampMs) * 1000;
            answer(text + "OK");
        } else if (text == "INT0") {
            ramp = 0;
            answer("INT0OK");
        } else if (text == "INTQ") {
            answer("INT" + std::to_string(intensity));
        }
        // Anything else is not a command of this lamp: no answer.
    }

    // The answer to the command being handled: now, or as late as asked;
    // said twice when asked (the later status reports are said once).
    void answer(const std::string &text)
    {
        const int times = answerTwice ? 2 : 1;
        for (int n = 0; n < times; ++n) {
            if (lateBy > 0) {
                lateAnswers.push_back({nowUs() + lateBy, text});
            } else {
                reply(text);
            }
        }
    }

    void reply(const std::string &text)
    {
        if (options.silent || (silentFrom >= 0 && nowUs() >= silentFrom)) {
            return;
        }
        const std::string bytes = text + (options.crlf ? "\r\n" : "\r");
        bool sent = true;
        if (options.split) {
            for (std::size_t i = 0; i < bytes.size() && sent; ++i) {
                if (i > 0) {
                    sleepMs(options.bytePauseMs);
                }
                sent = writeAll(bytes.data() + i, 1);
            }
        } else {
            sent = writeAll(bytes.data(), bytes.size());
        }
        journal.line(sent ? "TX" : "DROP", escaped(text));
    }

    // Writes everything, waiting up to a second for room; false when nobody
    // reads the terminal and its queue stays full.
    bool writeAll(const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(master, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pollfd p{master, POLLOUT, 0};
                if (::poll(&p, 1, 1000) > 0 && (p.revents & POLLOUT)) {
                    continue;
                }
            }
            return false;
        }
        return true;
    }

    const Options &options;
    int master;
    Journal &journal;
    int intensity;
    int ramp = 0; // +1 up, -1 down, 0 still
    std::int64_t nextRampAt = 0;
    std::vector<Report> reports;
    std::string pending;
    bool overlong = false;
    bool answerTwice = false;
    bool commandControl = false;
    bool lampOn = false;
    uint32_t shutter = published::ShutterClosed;
    uint64_t commands = 0;
    std::int64_t hangupAt = -1; // -1 none armed, 0 hung up
    std::int64_t silentFrom = -1;
    std::int64_t lateBy = 0;
    std::vector<Report> lateAnswers;
};

void usage()
{
    std::fprintf(stderr,
                 "usage: veldra_uv_sim --link PATH [--journal FILE] [--view FILE]\n"
                 "                     [--intensity 0..100]\n"
                 "                     [--crlf] [--silent] [--split] [--byte-pause-ms N]\n"
                 "                     [--ramp-ms N] [--close-ms N] [--exit-with-parent]\n"
                 "                     [--ignore COMMAND]... [--answer-twice COMMAND]...\n"
                 "                     [--hangup-after-s1 SECONDS]\n"
                 "                     [--late COMMAND=MS]... [--silent-after-s1 SECONDS]\n");
}

bool parseInt(const char *text, int low, int high, int &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--link" && hasValue) {
            o.link = argv[++i];
        } else if (arg == "--journal" && hasValue) {
            o.journal = argv[++i];
        } else if (arg == "--view" && hasValue) {
            o.view = argv[++i];
        } else if (arg == "--intensity" && hasValue) {
            if (!parseInt(argv[++i], 0, 100, o.intensity)) {
                return false;
            }
        } else if (arg == "--byte-pause-ms" && hasValue) {
            if (!parseInt(argv[++i], 0, 1000, o.bytePauseMs)) {
                return false;
            }
        } else if (arg == "--ramp-ms" && hasValue) {
            if (!parseInt(argv[++i], 1, 60000, o.rampMs)) {
                return false;
            }
        } else if (arg == "--close-ms" && hasValue) {
            if (!parseInt(argv[++i], 0, 60000, o.closeMs)) {
                return false;
            }
        } else if (arg == "--ignore" && hasValue) {
            o.ignored.push_back(argv[++i]);
        } else if (arg == "--answer-twice" && hasValue) {
            o.twice.push_back(argv[++i]);
        } else if (arg == "--late" && hasValue) {
            const std::string v = argv[++i];
            const std::size_t eq = v.find('=');
            char *end = nullptr;
            const long ms = eq == std::string::npos ? -1 : std::strtol(v.c_str() + eq + 1, &end, 10);
            if (eq == std::string::npos || eq == 0 || ms < 0 || end == nullptr || *end != '\0') {
                std::fprintf(stderr, "--late takes COMMAND=MS, not \"%s\"\n", v.c_str());
                return false;
            }
            o.late.emplace_back(v.substr(0, eq), std::int64_t(ms) * 1000);
        } else if (arg == "--silent-after-s1" && hasValue) {
            char *end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            if (end == nullptr || *end != '\0' || !(seconds >= 0)) {
                std::fprintf(stderr, "--silent-after-s1 takes seconds\n");
                return false;
            }
            o.silentUs = static_cast<std::int64_t>(seconds * 1e6);
        } else if (arg == "--hangup-after-s1" && hasValue) {
            const char *text = argv[++i];
            char *end = nullptr;
            errno = 0;
            const double seconds = std::strtod(text, &end);
            if (errno != 0 || end == text || *end != '\0' || !(seconds >= 0) || seconds > 3600) {
                return false;
            }
            o.hangupUs = static_cast<std::int64_t>(seconds * 1e6);
        } else if (arg == "--crlf") {
            o.crlf = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--split") {
            o.split = true;
        } else if (arg == "--exit-with-parent") {
            o.exitWithParent = true;
        } else {
            return false;
        }
    }
    return !o.link.empty();
}

void makeRaw(int fd)
{
    termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }
}

// Puts the link to the device; a link left behind by an earlier run is
// replaced, anything else at that path is not touched.
bool placeLink(const std::string &link, const std::string &device)
{
    struct stat st;
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            std::fprintf(stderr, "veldra_uv_sim: %s exists and is not a link\n", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(device.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "veldra_uv_sim: cannot link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

void removeLink(const std::string &link, const std::string &device)
{
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n >= 0) {
        target[n] = '\0';
        if (device == target) {
            unlink(link.c_str());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage();
        return 2;
    }

    // The stop signals are taken only while waiting, so an answer is never cut.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    if (options.exitWithParent) {
        // A test that dies must not leave its lamp running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1) {
            return 0; // the parent is gone already
        }
    }

    Journal journal;
    if (!journal.open(options.journal)) {
        std::fprintf(stderr, "veldra_uv_sim: cannot write %s\n", options.journal.c_str());
        return 1;
    }

    uvsim::LampView view;
    std::string viewError;
    if (!view.open(options.view, viewError)) {
        std::fprintf(stderr, "veldra_uv_sim: no live view: %s\n", viewError.c_str());
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "veldra_uv_sim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char *name = ptsname(master);
    const std::string device = name ? name : "";
    // Our own descriptor of the terminal's device keeps it alive while the
    // station closes and reopens its port; it is never read.
    const int slave = device.empty() ? -1 : ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        std::fprintf(stderr, "veldra_uv_sim: cannot open %s\n", device.c_str());
        return 1;
    }
    makeRaw(slave);
    makeRaw(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    Lamp lamp(options, master, journal);
    journal.line("START", "device=" + device + " link=" + options.link +
                              " intensity=" + std::to_string(options.intensity));
    // The link appears last: once it is there, the lamp answers.
    if (!placeLink(options.link, device)) {
        return 1;
    }

    view.update(lamp.snapshot(), static_cast<uint64_t>(nowUs()));
    bool hungUp = false;
    while (!stopRequested) {
        if (lamp.hungUp() && !hungUp) {
            hungUp = true;
            removeLink(options.link, device);
            ::close(slave);
            ::close(master);
        }
        if (hungUp) {
            // Nothing left to serve: wait for the end.
            ppoll(nullptr, 0, nullptr, &waitMask);
            continue;
        }
        const std::int64_t deadline = lamp.nextDeadline();
        timespec timeout{};
        timespec *wait = nullptr;
        if (deadline >= 0) {
            const std::int64_t left = std::max<std::int64_t>(deadline - nowUs(), 0);
            timeout.tv_sec = static_cast<time_t>(left / 1000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000) * 1000;
            wait = &timeout;
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ppoll(&p, 1, wait, &waitMask);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (p.revents & POLLIN)) {
            char bytes[256];
            const ssize_t n = ::read(master, bytes, sizeof bytes);
            if (n > 0) {
                lamp.received(bytes, static_cast<std::size_t>(n));
            }
        } else if (ready > 0) {
            sleepMs(10); // a hang-up without data: do not spin on it
        }
        lamp.runDue();
        view.update(lamp.snapshot(), static_cast<uint64_t>(nowUs()));
    }

    if (!hungUp) {
        removeLink(options.link, device);
        ::close(slave);
        ::close(master);
    }
    view.stopped(static_cast<uint64_t>(nowUs()));
    journal.line("STOP", "");
    return 0;
}
