// A design of 20000 × 20000 mirrors (a 20 mm square at 1 µm), fine lines and
// text-like blocks, read, cut into 1920 × 1080 fields overlapping by 16 with an
// interleaved seam, and every tile written as the board's bitmap; beside it the
// baseline: reading the design file's bytes and writing as many bytes in as many
// files as the tiles take. Each is run in a process of its own (this program
// started again), so that its peak memory (ru_maxrss) is its own.
// Goals: the tiling within 3× the baseline's time, its peak under 1.5 GB.
//
// Usage: design_tiling_bench [runs] [side]
#include "design/design_file.h"
#include "design/tile_bitmap.h"
#include "design/tile_files.h"
#include "design/tiling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFieldWidth = 1920;
constexpr int kFieldHeight = 1080;
constexpr int kOverlap = 16;
constexpr double kGoalRatio = 3.0;
constexpr double kGoalPeakMb = 1536.0;

// Lines of 1 to 4 mirrors at several pitches, a grid of small blocks like
// letters, and a band left black, so some tiles are empty.
bool white(int x, int y, int side)
{
    if (y > side * 3 / 4 && x < side / 3) {
        return false; // the empty corner
    }
    const int cell = (x / 2000 + y / 2000) % 3;
    if (cell == 0) {
        return x % (4 + (y / 500) % 4) < 1 + (y / 1000) % 4; // vertical lines
    }
    if (cell == 1) {
        return y % 6 < 2 || x % 97 == 0; // horizontal lines
    }
    const int gx = x % 40, gy = y % 60; // letter-sized blocks with a bar
    return (gx < 28 && gy < 44 && (gx < 5 || gy < 5 || gy % 20 < 4)) || x == y;
}

int generate(const char *path, int side)
{
    design::BitPicture picture(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (white(x, y, side)) {
                picture.setPixel(x, y, true);
            }
        }
    }
    QString error;
    if (!design::writeBitmap(picture, QString::fromLocal8Bit(path), &error)) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, qPrintable(error));
        return 1;
    }
    return 0;
}

int tile(const char *designPath, const char *runFolder)
{
    const design::LoadedDesign loaded = design::loadDesign(QString::fromLocal8Bit(designPath));
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(loaded.error));
        return 1;
    }
    const design::TileGrid grid =
        design::tileGrid(loaded.picture.width(), loaded.picture.height(), kFieldWidth, kFieldHeight,
                         kOverlap, design::Seam::Interleaved);
    const design::TileFiles files =
        design::writeTiles(loaded.picture, grid, QString::fromLocal8Bit(runFolder));
    if (!files.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(files.error));
        return 1;
    }
    return 0;
}

// Reads the design's bytes whole, as the tiling holds the design, and writes
// `files` files of `bytes` each.
int baseline(const char *designPath, const char *folder, long files, long bytes)
{
    QFile in(QString::fromLocal8Bit(designPath));
    if (!in.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray all = in.readAll();
    if (all.size() != in.size()) {
        return 1;
    }
    QDir().mkpath(QString::fromLocal8Bit(folder));
    qint64 at = 0;
    for (long i = 0; i < files; ++i) {
        QFile out(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("f%1.bmp").arg(i)));
        if (!out.open(QIODevice::WriteOnly)) {
            return 1;
        }
        // The design's own bytes, round and round.
        for (qint64 left = bytes; left > 0;) {
            const qint64 n = std::min(left, qint64(all.size()) - at);
            if (out.write(all.constData() + at, n) != n) {
                return 1;
            }
            left -= n;
            at = (at + n) % all.size();
        }
    }
    return 0;
}

struct Measured
{
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

Measured runChild(const std::vector<std::string> &args)
{
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return m;
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMb = double(usage.ru_maxrss) / 1024.0; // kB on Linux
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--generate") == 0 && argc == 4) {
        return generate(argv[2], std::atoi(argv[3]));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--tile") == 0 && argc == 4) {
        return tile(argv[2], argv[3]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--baseline") == 0 && argc == 6) {
        return baseline(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]));
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int side = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;
    const std::string self = argv[0];

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string designPath = dir.filePath(QStringLiteral("design.bmp")).toStdString();
    std::printf("design: %d x %d mirrors, 1 bit; field %d x %d, overlap %d, interleaved seam\n",
                side, side, kFieldWidth, kFieldHeight, kOverlap);
    if (!runChild({self, "--generate", designPath, std::to_string(side)}).ok) {
        std::fprintf(stderr, "the design was not written\n");
        return 1;
    }
    const double designMb =
        double(QFileInfo(QString::fromStdString(designPath)).size()) / 1048576.0;

    double worstRatio = 0;
    double worstPeakMb = 0;
    for (int run = 1; run <= runs; ++run) {
        const QString runFolder = dir.filePath(QStringLiteral("run"));
        const QString copies = dir.filePath(QStringLiteral("copies"));
        QDir(runFolder).removeRecursively();
        QDir(copies).removeRecursively();
        QDir().mkpath(runFolder);
        const Measured tiling = runChild({self, "--tile", designPath, runFolder.toStdString()});
        const QFileInfoList tiles =
            QDir(QDir(runFolder).filePath(QStringLiteral("tiles"))).entryInfoList(QDir::Files);
        if (!tiling.ok || tiles.isEmpty()) {
            std::fprintf(stderr, "the tiling failed\n");
            return 1;
        }
        const long tileBytes = long(tiles.first().size());
        const Measured base = runChild({self, "--baseline", designPath, copies.toStdString(),
                                        std::to_string(tiles.size()), std::to_string(tileBytes)});
        if (!base.ok) {
            std::fprintf(stderr, "the baseline failed\n");
            return 1;
        }
        const double ratio = tiling.seconds / base.seconds;
        worstRatio = std::max(worstRatio, ratio);
        worstPeakMb = std::max(worstPeakMb, tiling.peakMb);
        std::printf("run %d: %d tiles written (%.1f MB from a %.1f MB design)\n", run,
                    int(tiles.size()), double(tileBytes) * tiles.size() / 1048576.0, designMb);
        std::printf("  tiling   %7.3f s, peak %7.1f MB\n", tiling.seconds, tiling.peakMb);
        std::printf("  baseline %7.3f s, peak %7.1f MB (read the design's bytes, write as many)\n",
                    base.seconds, base.peakMb);
        std::printf("  time %.2fx the baseline (goal under %.0fx); peak %.2fx the baseline's\n",
                    ratio, kGoalRatio, tiling.peakMb / base.peakMb);
    }
    QDir(dir.filePath(QStringLiteral("run"))).removeRecursively();
    QDir(dir.filePath(QStringLiteral("copies"))).removeRecursively();
    const bool met = worstRatio < kGoalRatio && worstPeakMb < kGoalPeakMb;
    std::printf("worst: %.2fx the baseline's time, peak %.1f MB (goal under %.0f MB): %s\n",
                worstRatio, worstPeakMb, kGoalPeakMb, met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 2;
}
