#pragma once

// Small pieces shared by the station benchmarks: starting again with the virtual
// instrument libraries on the library path, a prepared working directory,
// quieting the adapter's console texts, reading the instruments' journals and
// summing up a series of figures.

#include "platform/background_writer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <limits.h>
#include <unistd.h>

namespace bench {

// <build>/lib, beside this executable's <build>/bin.
inline std::string libraryDir()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/')); // <build>/bin
    return dir.substr(0, dir.rfind('/')) + "/lib";
}

inline std::string binaryDir()
{
    const std::string lib = libraryDir();
    return lib.substr(0, lib.rfind('/')) + "/bin";
}

// The board and stage libraries are found through the library search, which reads
// LD_LIBRARY_PATH when the process starts: start again with <build>/lib on it.
inline void ensureLibraryPath(char **argv)
{
    const std::string lib = libraryDir();
    const char *path = std::getenv("LD_LIBRARY_PATH");
    if (std::getenv("VELDRA_BENCH_REEXEC") != nullptr ||
        (path != nullptr && std::string(path).find(lib) != std::string::npos))
        return;
    const std::string value = path != nullptr && *path ? lib + ":" + path : lib;
    setenv("LD_LIBRARY_PATH", value.c_str(), 1);
    setenv("VELDRA_BENCH_REEXEC", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
}

// A temporary station working directory, made the working directory: Log/,
// RunningLog/, ports/, masks/ and the all-black frame the board shows between masks.
// Runs the event loop until `done` holds or `timeoutMs` passes.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class WorkDir
{
public:
    WorkDir()
    {
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::exit(1);
        }
        QDir here(dir.path());
        for (const char *sub : {"Log", "RunningLog", "ports", "masks"})
            here.mkdir(QLatin1String(sub));
        const QString black = here.filePath(QStringLiteral("allblack.bmp"));
        if (!QFile::copy(QStringLiteral(":/VELDRA/Resources/black.bmp"), black)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(black));
            std::exit(1);
        }
        QFile::setPermissions(black, QFile::ReadOwner | QFile::WriteOwner);
        QDir::setCurrent(dir.path());
    }

    QString filePath(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // One-bit masks of the virtual board's size (1024 x 768), each with a white
    // band in its own place.
    QStringList makeMasks(int count) const
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QImage image(1024, 768, QImage::Format_Mono);
            image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            image.fill(0);
            for (int y = 0; y < 768; ++y)
                for (int x = 64 * i; x < 64 * i + 48 && x < 1024; ++x)
                    image.setPixel(x, y, 1);
            const QString path = filePath(QStringLiteral("masks/mask%1.bmp").arg(i));
            if (!image.save(path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                std::exit(1);
            }
            paths << path;
        }
        return paths;
    }

private:
    QTemporaryDir dir;
};

// Standard output to /dev/null while alive (the adapter reports every step there,
// through the background writer: what it queued before is written out first, and
// what it queues meanwhile before standard output comes back).
class Silence
{
public:
    Silence()
    {
        platform::BackgroundWriter::instance().waitWritten();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~Silence()
    {
        platform::BackgroundWriter::instance().waitWritten();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    Silence(const Silence &) = delete;
    Silence &operator=(const Silence &) = delete;

private:
    int saved = -1;
};

// Answers any message box that opens while it lives (a bench has nobody to click
// "OK"), and keeps its text to be reported.
class MessageBoxCloser
{
public:
    MessageBoxCloser()
    {
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        poll.start();
    }
    QStringList texts;

private:
    QTimer poll;
};

// One line of a journal: "<us> <EVENT> key=value ...".
struct JournalLine
{
    long long us = 0;
    std::string event;
    std::map<std::string, std::string> fields;

    std::string field(const std::string &key) const
    {
        const auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
};

// The journal's lines from byte `from` on.
inline std::vector<JournalLine> readJournal(const QString &path, qint64 from = 0)
{
    std::vector<JournalLine> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return lines;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.split(' ');
        if (parts.size() < 2)
            continue;
        JournalLine line;
        line.us = parts[0].toLongLong();
        line.event = parts[1].toStdString();
        for (int i = 2; i < parts.size(); ++i) {
            const int eq = parts[i].indexOf('=');
            if (eq > 0)
                line.fields[parts[i].left(eq).toStdString()] = parts[i].mid(eq + 1).toStdString();
        }
        lines.push_back(line);
    }
    return lines;
}

inline qint64 fileSize(const QString &path)
{
    return QFile(path).size();
}

// One exposure as the board's journal shows it: the STEP onto a mask (an odd
// slot: the masks sit behind the black prelude, each followed by its black frame)
// and the next STEP, onto that mask's black frame.
struct Shown
{
    long long onUs = 0;
    long long offUs = 0;
    int slot = 0;
};

inline std::vector<Shown> exposures(const std::vector<JournalLine> &board)
{
    std::vector<Shown> result;
    bool showing = false;
    Shown open;
    for (const JournalLine &line : board) {
        if (line.event == "CMD" && line.field("code") == "10")
            showing = false; // a display started afresh begins at its prelude
        if (line.event != "STEP")
            continue;
        const int slot = std::atoi(line.field("slot").c_str());
        if (showing) {
            open.offUs = line.us;
            result.push_back(open);
            showing = false;
        }
        if (slot % 2 == 1) {
            open = Shown{line.us, 0, slot};
            showing = true;
        }
    }
    return result;
}

struct Summary
{
    double median = 0;
    double p99 = 0;
    double max = 0;
    double min = 0;
};

// Median, 99th percentile (nearest rank) and extremes.
inline Summary summarize(std::vector<double> v)
{
    Summary s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    const std::size_t rank = std::size_t(std::ceil(0.99 * double(n)));
    s.p99 = v[std::max<std::size_t>(rank, 1) - 1];
    s.max = v.back();
    s.min = v.front();
    return s;
}

// The virtual board and stage of a run in `work`: their journals there, the
// board of type 2 with no faults, the stage at `velocityMmS` ("0": moves that
// take no time).
inline void virtualInstruments(const WorkDir &work, const char *velocityMmS)
{
    qputenv("WLP_SIM_JOURNAL", QFile::encodeName(work.filePath(QStringLiteral("board.journal"))));
    qputenv("TANGO_SIM_JOURNAL", QFile::encodeName(work.filePath(QStringLiteral("stage.journal"))));
    qputenv("TANGO_SIM_VELOCITY_MM_S", velocityMmS);
    qputenv("WLP_SIM_TYPE", "2");
    qunsetenv("WLP_SIM_FAIL");
    qunsetenv("WLP_SIM_HANG");
    qunsetenv("WLP_SIM_MEMORY_MB");
    qunsetenv("WLP_SIM_FIRMWARE");
}

// The virtual UV source, linked where the window looks for "COM3", its
// journal `uv.journal` in `work`; false after saying why.
inline bool startUvSource(QProcess &uvSource, const WorkDir &work)
{
    uvSource.setProgram(QString::fromStdString(binaryDir()) + QStringLiteral("/veldra_uv_sim"));
    uvSource.setArguments({QStringLiteral("--link"), work.filePath(QStringLiteral("ports/COM3")),
                           QStringLiteral("--journal"), work.filePath(QStringLiteral("uv.journal")),
                           QStringLiteral("--close-ms"), QStringLiteral("20"),
                           QStringLiteral("--exit-with-parent")});
    uvSource.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    uvSource.start();
    if (!uvSource.waitForStarted(5000) ||
        !waitFor([&] { return QFileInfo::exists(work.filePath(QStringLiteral("ports/COM3"))); },
                 5000)) {
        std::fprintf(stderr, "the virtual UV source did not start: %s\n",
                     qPrintable(uvSource.program()));
        return false;
    }
    return true;
}

// Now on the monotonic clock, in microseconds: the instruments' journals' clock.
inline long long monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// The set-up of a bench of the whole station, before its QApplication: the
// program started again with <build>/lib on the library path (ensureLibraryPath)
// and the offscreen platform unless QT_QPA_PLATFORM names another.
inline void stationProcess(char **argv)
{
    ensureLibraryPath(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The virtual station a bench runs on, once its QApplication is up: a working
// directory with `maskCount` masks, the virtual board and stage (the stage at
// `velocityMmS`) and the virtual UV source running as a child; ready() is false
// after saying why when the UV source did not start.
class Station
{
public:
    explicit Station(int maskCount, const char *velocityMmS = "0")
        : masks(work.makeMasks(maskCount))
    {
        virtualInstruments(work, velocityMmS);
        started = startUvSource(uvSource, work);
    }
    ~Station()
    {
        uvSource.terminate();
        uvSource.waitForFinished(5000);
    }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    bool ready() const { return started; }
    QString journal(const char *name) const { return work.filePath(QLatin1String(name)); }

    WorkDir work;
    const QStringList masks;
    QProcess uvSource;

private:
    bool started = false;
};

// A job of the station's masks as a list, `maskMs` each, on a `side` x `side`
// grid of 0.5 mm steps without waits, for `veldra --run`: its path in the
// working directory, or empty after saying why.
inline QString writeListJob(const Station &station, int side, int maskMs)
{
    QJsonArray list;
    for (const QString &mask : station.masks)
        list.append(QJsonObject{{QStringLiteral("mask"), mask}, {QStringLiteral("time_ms"), maskMs}});
    const QJsonObject job{
        {QStringLiteral("format"), QStringLiteral("veldra-job")},
        {QStringLiteral("version"), 1},
        {QStringLiteral("action"), QStringLiteral("list")},
        {QStringLiteral("list"), list},
        {QStringLiteral("grid"), QJsonObject{{QStringLiteral("rows"), side},
                                             {QStringLiteral("columns"), side},
                                             {QStringLiteral("x_step_mm"), 0.5},
                                             {QStringLiteral("y_step_mm"), 0.5},
                                             {QStringLiteral("wait_s"), 0}}},
        {QStringLiteral("ports"),
         QJsonObject{{QStringLiteral("uv"), QStringLiteral("COM3")},
                     {QStringLiteral("stage"), QStringLiteral("COM1")}}}};
    const QString jobPath = station.work.filePath(QStringLiteral("bench.veldra-job"));
    QFile file(jobPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(job).toJson()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(jobPath));
        return QString();
    }
    return jobPath;
}

} // namespace bench
