// Conversion and download of masks through the board adapter onto the virtual
// board, against a baseline measured in the same run: reading the same files
// with read(2) and moving the same bytes with memcpy.
//
// For a type 1 board (1920 x 1080) and a type 2 board (1024 x 768), 100 and
// 1000 one-bit masks are generated into a temporary folder. Each figure is the
// median of a few runs:
//   fresh     selectFiles + download(5000, 0, 1, 0, 0) on a freshly opened board:
//             conversion (export 15), gathering into 100-frame blocks, loading
//             them (export 6) into board memory not yet taken from the machine.
//   repeat    the same download again on the same open board, as the station
//             does from one run to the next.
//   baseline  read(2) of every file into a buffer, memcpy of its frame bytes
//             into a 100-frame block, memcpy of each block into a destination
//             as large as all frames; block and destination already in memory.
// Goal: the whole path (fresh) within 3x of the baseline's time. Behind the
// table, where the time of the fresh path goes: export 15, export 6 and the
// adapter's own work (its buffers, the type 1 row copies, its texts and log).
//
// Run: <build>/bin/dmd_download_bench [runs]   (it finds the virtual board in
// <build>/lib by itself). The adapter's console texts go to /dev/null while
// timed; the figures go to standard error.

#include "bench/bench_support.h"
#include "dmd/wlp_adapter.h"
#include "dmd/wlp_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Board
{
    const char *name;
    const char *type;
    int width, height;
    uint64_t frameBytes; // one converted plane
    uint64_t slotBytes;  // one slot on the board
};

const Board Boards[] = {
    {"type 1, 1920 x 1080", "1", 1920, 1080, 259200, 276480},
    {"type 2, 1024 x 768", "2", 1024, 768, 98304, 98304},
};

// A one-bit bitmap (black, white), bottom-up, of pseudo-random content.
void writeMask(const std::string &path, int width, int height, uint32_t seed)
{
    const uint32_t stride = (uint32_t(width) + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + 8;
    std::vector<uint8_t> f(offset + std::size_t(stride) * height, 0);
    auto le32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    le32(2, uint32_t(f.size()));
    le32(10, offset);
    le32(14, 40);
    le32(18, uint32_t(width));
    le32(22, uint32_t(height));
    f[26] = 1;            // planes
    f[28] = 1;            // bits per pixel
    le32(58, 0x00FFFFFF); // colour 1: white (colour 0 stays black)
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = offset; i < f.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f[i] = uint8_t(x);
    }
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(f.data(), 1, f.size(), out) != f.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(out);
}

double seconds(const std::function<void()> &work)
{
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct LibraryTime
{
    double convert = 0;
    double load = 0;
};
LibraryTime spent;
WlpLibrary real;

uint8_t *timedConvert(const char *path, int32_t width, int32_t height, uint8_t mask, uint8_t *out)
{
    const auto t0 = Clock::now();
    uint8_t *r = real.convertImage(path, width, height, mask, out);
    spent.convert += std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

uint32_t timedLoad(int64_t handle, const uint8_t *buffer, uint32_t start, uint32_t length)
{
    const auto t0 = Clock::now();
    const uint32_t r = real.loadFrames(handle, buffer, start, length);
    spent.load += std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

WlpLibrary timedLibrary()
{
    if (!real.complete()) {
        real = loadWlpLibrary();
        if (!real.complete()) {
            std::fprintf(stderr, "the virtual board library cannot be loaded\n");
            std::exit(1);
        }
    }
    WlpLibrary table = real;
    table.convertImage = timedConvert;
    table.loadFrames = timedLoad;
    return table;
}

// `memory` is the destination, allocated and touched once by the caller.
double baseline(const Board &b, const std::vector<std::string> &files, std::vector<uint8_t> &memory)
{
    const std::size_t perBlock = 100;
    std::vector<uint8_t> file(b.frameBytes + 4096);
    std::vector<uint8_t> block(perBlock * b.slotBytes, 0);
    memory.resize(files.size() * b.slotBytes + 1);
    return seconds([&] {
        std::size_t inBlock = 0, blocks = 0;
        for (const std::string &path : files) {
            const int fd = open(path.c_str(), O_RDONLY);
            const ssize_t n = read(fd, file.data(), file.size());
            close(fd);
            if (n < 62 + ssize_t(b.frameBytes))
                std::abort();
            std::memcpy(block.data() + inBlock * b.slotBytes, file.data() + 62, b.frameBytes);
            if (++inBlock == perBlock) {
                std::memcpy(memory.data() + blocks * perBlock * b.slotBytes, block.data(),
                            block.size());
                ++blocks;
                inBlock = 0;
            }
        }
        if (inBlock > 0)
            std::memcpy(memory.data() + blocks * perBlock * b.slotBytes, block.data(),
                        inBlock * b.slotBytes);
        volatile uint8_t sink = memory[files.size() * b.slotBytes / 2];
        (void)sink;
    });
}

struct PathTimes
{
    double fresh = 0;
    double repeat = 0;
    LibraryTime freshInLibrary;
};

PathTimes path(const Board &b, const std::vector<std::string> &files)
{
    setenv("WLP_SIM_TYPE", b.type, 1);
    setenv("WLP_SIM_MEMORY_MB", "2048", 1);
    unsetenv("WLP_SIM_JOURNAL");
    unsetenv("WLP_SIM_FAIL");
    bench::Silence quiet;
    WlpAdapter adapter(timedLibrary());
    if (!adapter.openDevice())
        std::abort();
    PathTimes t;
    for (double *measure : {&t.fresh, &t.repeat}) {
        spent = LibraryTime();
        bool done = false;
        *measure = seconds([&] {
            adapter.selectFiles(files);
            done = adapter.download(5000, 0, 1, 0, 0);
        });
        if (!done || adapter.imageCount() != int(files.size()))
            std::abort();
        adapter.stopDisplay();
        if (measure == &t.fresh)
            t.freshInLibrary = spent;
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    bench::ensureLibraryPath(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    char folder[] = "/tmp/dmd_download_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = folder;
    // The adapter's running log goes to RunningLog/ under the working directory.
    if (chdir(folder) != 0 || mkdir("RunningLog", 0755) != 0) {
        std::perror(folder);
        return 1;
    }

    std::fprintf(stderr,
                 "Download of one-bit masks through the board adapter onto the virtual "
                 "board; median of %d runs.\n",
                 runs);
    std::fprintf(stderr, "%-20s %5s %11s %11s %11s %8s %8s   %s\n", "board", "masks", "fresh f/s",
                 "repeat f/s", "base f/s", "fresh/b", "repeat/b",
                 "fresh path: export 15 / export 6 / adapter ms");
    bool met = true;
    for (const Board &b : Boards) {
        std::vector<std::string> all;
        for (int k = 0; k < 1000; ++k) {
            all.push_back(dir + "/t" + b.type + "_mask" + std::to_string(k) + ".bmp");
            writeMask(all.back(), b.width, b.height, uint32_t(k + 1));
        }
        for (const std::size_t n : {std::size_t(100), std::size_t(1000)}) {
            const std::vector<std::string> files(all.begin(), all.begin() + long(n));
            std::vector<uint8_t> memory(files.size() * b.slotBytes + 1, 0);
            baseline(b, files, memory); // warm-up: files in the page cache
            // Baseline and path run back to back in each round, so that both see the
            // same machine; the ratios are the medians of the rounds' ratios.
            std::vector<double> tb, tf, tr, rf, rr, conv, load;
            for (int r = 0; r < runs; ++r) {
                tb.push_back(baseline(b, files, memory));
                const PathTimes p = path(b, files);
                tf.push_back(p.fresh);
                tr.push_back(p.repeat);
                rf.push_back(p.fresh / tb.back());
                rr.push_back(p.repeat / tb.back());
                conv.push_back(p.freshInLibrary.convert);
                load.push_back(p.freshInLibrary.load);
            }
            const double ratioFresh = median(rf), ratioRepeat = median(rr);
            met = met && ratioFresh <= 3.0;
            const double fresh = median(tf), c = median(conv), l = median(load);
            std::fprintf(stderr,
                         "%-20s %5zu %11.0f %11.0f %11.0f %7.2fx %7.2fx   %.1f / %.1f / %.1f\n",
                         b.name, n, n / fresh, n / median(tr), n / median(tb), ratioFresh,
                         ratioRepeat, c * 1e3, l * 1e3, std::max(0.0, fresh - c - l) * 1e3);
        }
        for (const std::string &f : all)
            unlink(f.c_str());
    }
    std::fprintf(stderr, "Goal: fresh path within 3x of the baseline: %s\n",
                 met ? "met" : "MISSED");

    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return 0;
}
