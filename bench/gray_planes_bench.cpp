// The bit planes of a gray design of 20000 × 20000 mirrors (8 bits a mirror,
// 256 levels): every plane of the whole design split from its levels in one
// pass, beside the baseline of writing the same bytes (as many as the 8 planes
// hold) into a file, as the tiles' files are written; and, for scale, copying
// them in memory. Peak memory (ru_maxrss) is that of the process, which holds
// the levels, their copy and the planes. Goal: the planes within 3× the
// baseline's time.
//
// Usage: gray_planes_bench [runs] [side]
#include "design/gray_levels.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr double kGoalRatio = 3.0;

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int side = argc > 2 ? std::max(64, std::atoi(argv[2])) : 20000;
    // A gray ramp across, a finer one down, so that every plane has its own bits.
    std::vector<std::uint8_t> gray(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            gray[std::size_t(y) * std::size_t(side) + std::size_t(x)] =
                std::uint8_t((x * 256 / side + y % 97) & 0xFF);
        }
    }
    const design::LevelPicture levels = design::levelPicture(gray, side, side, 256);
    gray = {};
    std::vector<std::uint8_t> copy(levels.level.size());
    std::vector<design::BitPicture> planes;
    double planesBest = 1e30;
    double copyBest = 1e30;
    double baselineBest = 1e30;
    QTemporaryDir folder;
    const QByteArray file = folder.filePath(QStringLiteral("planes.bin")).toLocal8Bit();
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), levels.level.data(), copy.size());
        copyBest = std::min(copyBest, secondsSince(t0));
        t0 = std::chrono::steady_clock::now();
        std::FILE *out = std::fopen(file.constData(), "wb");
        if (out == nullptr || std::fwrite(copy.data(), 1, copy.size(), out) != copy.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", file.constData());
            return 1;
        }
        baselineBest = std::min(baselineBest, secondsSince(t0));
        std::remove(file.constData());
        t0 = std::chrono::steady_clock::now();
        design::splitPlanes(levels, planes);
        planesBest = std::min(planesBest, secondsSince(t0));
    }
    // Something of both results is used, so that neither is left out.
    std::uint64_t check = copy[copy.size() / 2];
    for (const design::BitPicture &plane : planes) {
        check += plane.whiteCount();
    }
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    const double ratio = planesBest / std::max(baselineBest, 1e-9);
    std::printf("gray planes of %d x %d mirrors, 256 levels, best of %d runs (check %llu)\n", side,
                side, runs, static_cast<unsigned long long>(check));
    std::printf("  writing the same bytes to a file: %.3f s (%.0f MB/s)\n", baselineBest,
                double(copy.size()) / 1e6 / baselineBest);
    std::printf("  copying them in memory:           %.3f s (%.0f MB/s)\n", copyBest,
                double(copy.size()) / 1e6 / copyBest);
    std::printf("  8 bit planes:                     %.3f s (%.0f MB/s of levels)\n", planesBest,
                double(copy.size()) / 1e6 / planesBest);
    std::printf("  ratio to writing %.2f (goal at most %.1f): %s; to copying %.2f\n", ratio,
                kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met",
                planesBest / std::max(copyBest, 1e-9));
    std::printf("  peak memory %.0f MB (levels, their copy and the planes: %.0f MB)\n",
                double(usage.ru_maxrss) / 1024.0, 3.0 * double(copy.size()) / 1048576.0);
    return 0;
}
