// Writes the fuzz target's seed corpus: small valid libraries that together
// use every element, end type, placement and record the reader knows.
// Run by hand when the corpus should change: make_gds_corpus <folder>.
#include "tests/gds/gds_stream_writer.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using gdstest::GdsWriter;
using gdstest::Placement;

// Writes one seed: a library at a 1 nm database unit, filled with the cells that `cells` writes
// and closed with ENDLIB, to <dir>/<name>.gds. If the file cannot be opened or written in full,
// the program exits with status 1, and seeds already written stay on disk.
void write(const std::string &dir, const char *name, const std::function<void(GdsWriter &)> &cells)
{
    GdsWriter w(1e-9);
    cells(w);
    const gdstest::Bytes bytes = w.finish();
    const std::string path = dir + "/" + name + ".gds";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv)
{
    // Status 2 marks wrong arguments, apart from the status 1 of a failed write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Two overlapping rectangles on layer 1, a triangle on layer 2 with datatype 1, and a thin BOX
    // element on layer 3.
    write(dir, "rectangles", [](GdsWriter &w) {
        w.beginCell("TOP");
        w.rect(1, 0, 0, 3000, 2000);
        w.rect(1, 2000, 1000, 5000, 4000);
        w.boundary(2, 1, {{0, 5000}, {4000, 5200}, {1500, 7000}});
        w.box(3, 0, 6000, 0, 6100, 7000);
        w.endCell();
    });
    write(dir, "paths", [](GdsWriter &w) {
        w.beginCell("TOP");
        // Path types 0, 1, 2 and 4 (with a begin extension of 150 and a negative end extension of
        // -50), plus one path of width zero.
        w.path(1, 301, {{0, 0}, {4000, 0}, {4000, 3000}}, 0);
        w.path(1, 400, {{0, 1000}, {3000, 2500}}, 1);
        w.path(2, 255, {{500, 4000}, {500, 6000}, {2500, 6000}}, 2);
        w.path(3, 200, {{3000, 4000}, {5000, 5000}}, 4, 150, -50);
        w.path(3, 0, {{0, 7000}, {1000, 7000}}, 0);
        w.endCell();
    });
    write(dir, "placements", [](GdsWriter &w) {
        w.beginCell("L");
        w.rect(1, 0, 0, 3000, 1000);
        w.rect(1, 0, 1000, 1000, 2000);
        w.path(2, 100, {{0, 0}, {2000, 2000}}, 1);
        w.endCell();
        w.beginCell("TOP");
        // The identity (which writes no STRANS), the three right-angle turns, two reflections, a
        // magnification of 2, and 1.5 at 30 degrees. Each copy of L stands 7000 units right of the
        // one before.
        const Placement placements[] = {{false, 1, 0},  {false, 1, 90}, {false, 1, 180}, {false, 1, 270},
                                        {true, 1, 0},   {true, 1, 90},  {false, 2, 0},   {false, 1.5, 30}};
        int x = 0;
        for (const Placement &p : placements) {
            w.sref("L", x, 0, p);
            x += 7000;
        }
        w.endCell();
    });
    write(dir, "arrays", [](GdsWriter &w) {
        w.beginCell("U");
        w.rect(1, 0, 0, 500, 500);
        w.endCell();
        w.beginCell("TOP");
        w.aref("U", 5, 3, {0, 0}, {5000, 0}, {0, 3000});
        // Lattice vectors off the axes, with reflection and a 45-degree turn, so array steps are
        // transformed as well as the cell.
        w.aref("U", 2, 2, {10000, 0}, {12000, 1000}, {9000, 3000}, Placement{true, 1, 45});
        w.endCell();
    });
    write(dir, "nested", [](GdsWriter &w) {
        // Four levels (TOP, C, B, A) mixing arrays and references with turns, reflection and
        // magnification.
        w.beginCell("A");
        w.rect(1, 0, 0, 200, 100);
        w.endCell();
        w.beginCell("B");
        w.aref("A", 3, 1, {0, 0}, {900, 0}, {0, 100});
        w.sref("A", 0, 500, Placement{false, 1, 90});
        w.endCell();
        w.beginCell("C");
        w.sref("B", 0, 0, Placement{true, 2, 180});
        w.sref("B", 3000, 0);
        w.endCell();
        w.beginCell("TOP");
        w.aref("C", 2, 2, {0, 0}, {8000, 0}, {0, 6000});
        w.endCell();
    });
    write(dir, "ignored_records", [](GdsWriter &w) {
        w.beginCell("TOP");
        // The text and node on layer 4 draw nothing; the rectangle gives the seed something to
        // draw.
        w.textAndNode(4);
        w.rect(1, 0, 0, 100, 100);
        w.endCell();
    });
    write(dir, "two_tops", [](GdsWriter &w) {
        // FIRST and SECOND both reference SHARED and nothing references them, so the library has
        // two top cells.
        w.beginCell("SHARED");
        w.rect(1, 0, 0, 1000, 1000);
        w.endCell();
        w.beginCell("FIRST");
        w.sref("SHARED", 0, 0);
        w.endCell();
        w.beginCell("SECOND");
        w.sref("SHARED", 500, 500, Placement{false, 1, 270});
        w.path(5, 50, {{0, 0}, {0, 2000}});
        w.endCell();
    });
    return 0;
}
