// A generated 10 mm x 10 mm layout of 10^6 shapes (rectangles and paths of
// every end type in a cell, arrayed and placed turned and reflected through
// two levels of hierarchy), written to a temporary file, then read,
// flattened and rasterised at 1 um into the tiles of a 1920 x 1080 field.
// Time and peak memory are printed beside reading the file alone, measured
// first in the same run, and the time beside the same work's I/O (the file's
// bytes read, the tiles' bytes written into as many files), measured after. The tiles are not written anywhere: their set bits
// are counted as a checksum.
//
// "gds_raster_bench round": the same with 6 of each cell's 16 shapes round
// paths (375,000 of them). "gds_raster_bench dxf": a DXF drawing of 10^5
// entities (rectangles, circles, rounded shapes with bulges, solids) over
// 10 mm x 10 mm, read with dxflib the same way.
//
// Goals: under 60 s on two cores and under 1 GB peak memory.
#include "gds/gds_design.h"
#include "gds/gds_flatten.h"
#include "gds/gds_layers.h"
#include "gds/gds_narrow.h"
#include "gds/gds_raster.h"
#include "gds/gds_reader.h"
#include "layout/dxf_reader.h"
#include "tests/gds/gds_stream_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using gdstest::GdsWriter;
using gdstest::Placement;

constexpr std::int64_t kSlotNm = 40'000;   // one cell's square
constexpr int kSlotsPerBlock = 25;         // 1 mm blocks
constexpr int kBlocks = 10;                // 10 mm
constexpr int kFieldWidth = 1920, kFieldHeight = 1080;

double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 16 shapes in a 40 um square: ten rectangles and six paths (every one round
// with `round`).
void writeCell(GdsWriter &w, bool round)
{
    const auto end = [round](int type) { return round ? 1 : type; };
    w.beginCell("CELL");
    for (int i = 0; i < 10; ++i)
        w.rect(1, 1000 + i * 3800, 1000, 1000 + i * 3800 + 2500, 4000 + i * 1500);
    w.path(2, 1500, {{1000, 24000}, {39000, 24000}}, end(0));                        // straight, flat ends
    w.path(2, 1001, {{2000, 27000}, {2000, 38000}}, end(2));                         // odd width, square ends
    w.path(2, 2000, {{6000, 28000}, {14000, 36000}}, 1);                             // slanted, round ends
    w.path(3, 800, {{17000, 28000}, {37000, 28000}}, end(4), 300, 700);              // custom extensions
    w.path(3, 1200, {{17000, 31000}, {30000, 31000}, {30000, 38000}}, end(0));       // a corner
    w.path(3, 600, {{33000, 31000}, {38000, 36000}, {33000, 38500}}, end(2));        // two slanted legs
    w.endCell();
}

// A 1 mm block: CELL arrayed over 24 rows of 25, and a last row of single
// placements turning through 0, 90, 180, 270 degrees, reflected or not.
void writeBlock(GdsWriter &w)
{
    w.beginCell("BLOCK");
    w.aref("CELL", kSlotsPerBlock, kSlotsPerBlock - 1, {0, 0}, {kSlotsPerBlock * kSlotNm, 0},
           {0, (kSlotsPerBlock - 1) * kSlotNm});
    const std::int64_t y = (kSlotsPerBlock - 1) * kSlotNm;
    for (int i = 0; i < kSlotsPerBlock; ++i) {
        const int quarter = i % 4;
        const bool reflect = (i / 4) % 2 == 1;
        // The turn (after the reflection about x) moves the square about the
        // origin: place it so that its lowest corner lands on the slot's.
        static const int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        const int s = reflect ? -1 : 1;
        std::int64_t minX = 0, minY = 0;
        for (const auto &corner : {std::make_pair(1, 0), std::make_pair(0, 1), std::make_pair(1, 1)}) {
            const std::int64_t x = corner.first * kSlotNm, yy = corner.second * kSlotNm * s;
            minX = std::min(minX, kCos[quarter] * x - kSin[quarter] * yy);
            minY = std::min(minY, kSin[quarter] * x + kCos[quarter] * yy);
        }
        w.sref("CELL", i * kSlotNm - minX, y - minY, Placement{reflect, 1, 90.0 * quarter});
    }
    w.endCell();
}

std::string temporaryFile(const void *data, std::size_t size, const char *suffix)
{
    std::string path = std::string("/tmp/gds_raster_bench_XXXXXX") + suffix;
    const int fd = mkstemps(&path[0], int(std::strlen(suffix)));
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) {
        std::perror("temporary layout");
        std::exit(1);
    }
    close(fd);
    return path;
}

// 10^5 entities in slots of 30 um over 10 mm x 9.99 mm, in micrometres.
std::string writeDrawing()
{
    std::string d = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n13\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    char line[512];
    for (int i = 0; i < 100'000; ++i) {
        const double x = (i % 333) * 30.0, y = (i / 333) * 30.0;
        switch (i % 4) {
        case 0: // a rectangle
            std::snprintf(line, sizeof line,
                          "0\nLWPOLYLINE\n8\nM1\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n"
                          "10\n%g\n20\n%g\n",
                          x + 2, y + 2, x + 26, y + 2, x + 26, y + 12, x + 2, y + 12);
            break;
        case 1: // a circle
            std::snprintf(line, sizeof line, "0\nCIRCLE\n8\nM2\n10\n%g\n20\n%g\n40\n11.5\n", x + 15, y + 15);
            break;
        case 2: // a slot with round ends drawn with bulges
            std::snprintf(line, sizeof line,
                          "0\nLWPOLYLINE\n8\nM1\n90\n4\n70\n1\n10\n%g\n20\n%g\n10\n%g\n20\n%g\n42\n1\n"
                          "10\n%g\n20\n%g\n10\n%g\n20\n%g\n42\n1\n",
                          x + 8, y + 5, x + 22, y + 5, x + 22, y + 25, x + 8, y + 25);
            break;
        default: // a solid
            std::snprintf(line, sizeof line,
                          "0\nSOLID\n8\nM3\n10\n%g\n20\n%g\n11\n%g\n21\n%g\n12\n%g\n22\n%g\n13\n%g\n23\n%g\n",
                          x + 3, y + 3, x + 27, y + 3, x + 3, y + 27, x + 20, y + 27);
            break;
        }
        d += line;
    }
    d += "0\nENDSEC\n0\nEOF\n";
    return temporaryFile(d.data(), d.size(), ".dxf");
}

std::string writeLayout(bool round)
{
    GdsWriter w(1e-9);
    writeCell(w, round);
    writeBlock(w);
    w.beginCell("TOP");
    const std::int64_t block = kSlotsPerBlock * kSlotNm;
    w.aref("BLOCK", kBlocks, kBlocks, {0, 0}, {kBlocks * block, 0}, {0, kBlocks * block});
    w.endCell();
    const gdstest::Bytes bytes = w.finish();
    return temporaryFile(bytes.data(), bytes.size(), ".gds");
}

bool readEither(const std::string &path, bool dxf, gds::Library &library, gds::GdsError &error)
{
    std::string ignored;
    return dxf ? layout::readDxfFile(path, 0, library, error, ignored) : gds::readGdsFile(path, library, error);
}

// The I/O of the same work, as its baseline: the layout file's bytes read, and
// as many bytes as the tiles take as the board's 1-bit bitmaps (a 62-byte
// header and the rows) written into as many files, in a folder that goes again.
double ioBaselineS(const std::string &path, std::int64_t tiles)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> bytes;
    if (FILE *in = std::fopen(path.c_str(), "rb")) {
        char chunk[1 << 16];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(in);
    }
    char folder[] = "/tmp/gds_raster_bench_io.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 0;
    const std::vector<char> tile(62 + std::size_t(kFieldWidth) / 8 * kFieldHeight, '\x55');
    for (std::int64_t i = 0; i < tiles; ++i) {
        const std::string name = std::string(folder) + "/tile" + std::to_string(i) + ".bmp";
        if (FILE *out = std::fopen(name.c_str(), "wb")) {
            std::fwrite(tile.data(), 1, tile.size(), out);
            std::fclose(out);
        }
    }
    const double s = secondsSince(start);
    for (std::int64_t i = 0; i < tiles; ++i)
        std::remove((std::string(folder) + "/tile" + std::to_string(i) + ".bmp").c_str());
    rmdir(folder);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "" && mode != "round" && mode != "dxf") {
        std::fprintf(stderr, "usage: gds_raster_bench [round | dxf]\n");
        return 2;
    }
    const bool dxf = mode == "dxf";
    const std::string path = dxf ? writeDrawing() : writeLayout(mode == "round");
    FILE *file = std::fopen(path.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    const long fileBytes = std::ftell(file);
    std::fclose(file);

    // Baseline: reading the file alone.
    auto start = std::chrono::steady_clock::now();
    gds::Library library;
    gds::GdsError error;
    if (!readEither(path, dxf, library, error)) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    const double readS = secondsSince(start);
    const double readPeakMb = peakMb();

    // The whole way: reading, flattening, the raster and every tile.
    start = std::chrono::steady_clock::now();
    gds::Library again;
    if (!readEither(path, dxf, again, error)) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    std::set<gds::LayerKey> layers;
    for (const gds::LayerCount &c : gds::layerCounts(again))
        layers.insert(c.key);
    gds::Pitch pitch;
    gds::pitchInDbUnits(1'000'000, again.dbUnitAm, pitch); // 1 um mirrors
    gds::FlatLayout layout;
    // The arc tolerance the Design tab flattens with at this pitch.
    if (!gds::flatten(again, gds::topCells(again).front(), layers,
                      gds::limitsAtPitch(gds::FlattenLimits(), pitch, pitch), layout, error)) {
        std::fprintf(stderr, "%s\n", error.message().c_str());
        return 1;
    }
    const double flattenS = secondsSince(start);
    gds::DesignRaster raster;
    std::string message;
    if (!raster.build(layout, pitch, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    const std::int64_t columns = (raster.widthPx() + kFieldWidth - 1) / kFieldWidth;
    const std::int64_t rows = (raster.heightPx() + kFieldHeight - 1) / kFieldHeight;
    const std::int64_t tiles = columns * rows;
    std::atomic<std::int64_t> next{0}, setBits{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            gds::BitTile tile;
            for (std::int64_t i = next++; i < tiles; i = next++) {
                raster.render((i % columns) * kFieldWidth, (i / columns) * kFieldHeight, kFieldWidth, kFieldHeight,
                              tile);
                setBits += tile.count();
            }
        });
    for (std::thread &w : workers)
        w.join();
    const double totalS = secondsSince(start);
    const double totalPeakMb = peakMb();
    start = std::chrono::steady_clock::now();
    std::int64_t narrow = 0;
    for (const gds::NarrowLayer &n : gds::narrowShapes(layout, pitch, pitch))
        narrow += n.count;
    const double narrowS = secondsSince(start);
    const double ioS = ioBaselineS(path, tiles);
    std::remove(path.c_str());

    std::printf("%s\n", dxf ? "a DXF drawing of 10^5 entities"
                             : mode == "round" ? "a layout of 10^6 shapes, 375000 of them round paths"
                                               : "a layout of 10^6 shapes");
    std::printf("layout: %llu shapes flattened, %zu rings, %zu points; picture %lld x %lld mirrors\n",
                (unsigned long long)layout.shapes, layout.rings.size(), layout.points.size(),
                (long long)raster.widthPx(), (long long)raster.heightPx());
    std::printf("tiles: %lld (%lld x %lld of %d x %d), %u threads; set bits (checksum) %lld; narrow shapes %lld\n",
                (long long)tiles, (long long)columns, (long long)rows, kFieldWidth, kFieldHeight, threads,
                (long long)setBits.load(), (long long)narrow);
    std::printf("baseline, reading the file alone (%ld bytes): %.4f s, peak %.1f MB\n", fileBytes, readS,
                readPeakMb);
    std::printf("reading + flattening: %.2f s; + rasterising every tile: %.2f s = %.0f x the baseline\n", flattenS,
                totalS, totalS / readS);
    std::printf("I/O baseline, the file's bytes read and the tiles' bytes written to %lld files: %.4f s; "
                "the whole way = %.1f x the I/O baseline\n",
                (long long)tiles, ioS, totalS / std::max(ioS, 1e-6));
    std::printf("peak memory: %.1f MB = %.1f x the baseline's\n", totalPeakMb, totalPeakMb / readPeakMb);
    std::printf("narrow-shape count: %.2f s\n", narrowS);
    std::printf("goals: under 60 s %s, under 1 GB peak %s\n", totalS < 60 ? "met" : "NOT met",
                totalPeakMb < 1024 ? "met" : "NOT met");
    return 0;
}
