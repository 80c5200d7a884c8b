// The fuzz target: any bytes through the reader, and whatever reads through
// flattening, the raster and the narrow-shape count, within small bounds.
// Besides not crashing, every error must name an offset inside the input,
// and windows of the picture must be the whole picture's parts. Built for
// libFuzzer where the compiler has it; the seed corpus runs in the tests.
#include "tests/gds/fuzz_gds.h"

#include "gds/gds_flatten.h"
#include "gds/gds_layers.h"
#include "gds/gds_narrow.h"
#include "gds/gds_raster.h"
#include "gds/gds_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool checkPicture(const gds::FlatLayout &layout)
{
    // A pitch that makes the picture at most about 64 mirrors on its longer side.
    const std::int64_t sideHalf = std::max(layout.box.maxX - layout.box.minX, layout.box.maxY - layout.box.minY);
    const gds::Pitch pitch{std::max<std::int64_t>(1, sideHalf / 2 / 64 + 1), 1};
    gds::DesignRaster raster;
    std::string error;
    if (!raster.build(layout, pitch, error))
        return false;
    require(raster.widthPx() >= 1 && raster.heightPx() >= 1 && raster.widthPx() <= 200 && raster.heightPx() <= 200);
    gds::BitTile whole;
    raster.render(0, 0, int(raster.widthPx()), int(raster.heightPx()), whole);
    const int w = int(raster.widthPx()), h = int(raster.heightPx());
    const int tileW = w / 2 + 3, tileH = h / 3 + 2;
    for (int y0 = -1; y0 < h; y0 += tileH - 1)
        for (int x0 = -2; x0 < w; x0 += tileW - 1) {
            gds::BitTile tile;
            raster.render(x0, y0, tileW, tileH, tile);
            for (int y = 0; y < tileH; ++y)
                for (int x = 0; x < tileW; ++x) {
                    const int gx = x0 + x, gy = y0 + y;
                    const bool inside = gx >= 0 && gy >= 0 && gx < w && gy < h;
                    require(tile.pixel(x, y) == (inside && whole.pixel(gx, gy)));
                }
        }
    gds::narrowShapes(layout, pitch, pitch);
    return true;
}

} // namespace

FuzzOutcome gdsFuzzOne(const std::uint8_t *data, std::size_t size)
{
    gds::Library library;
    gds::GdsError error;
    if (!gds::readGdsBytes(data, size, "fuzz.gds", library, error)) {
        require(!error.what.empty() && error.offset <= std::int64_t(size));
        return FuzzOutcome::Refused;
    }
    std::set<gds::LayerKey> layers;
    for (const gds::LayerCount &c : gds::layerCounts(library))
        layers.insert(c.key);
    gds::FlattenLimits limits;
    limits.maxShapes = 20'000;
    limits.maxPoints = 200'000;
    FuzzOutcome outcome = FuzzOutcome::Read;
    const std::vector<std::string> tops = gds::topCells(library);
    for (std::size_t i = 0; i < tops.size() && i < 2; ++i) {
        gds::FlatLayout layout;
        if (!gds::flatten(library, tops[i], layers, limits, layout, error)) {
            require(!error.what.empty() && error.offset < std::int64_t(size));
            continue;
        }
        require(layout.shapes <= limits.maxShapes && layout.points.size() <= limits.maxPoints);
        if (!layout.empty() && checkPicture(layout))
            outcome = FuzzOutcome::Drawn;
    }
    return outcome;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    gdsFuzzOne(data, size);
    return 0;
}
