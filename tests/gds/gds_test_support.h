#pragma once

// Reading, flattening and rasterising a layout made by the test writer, with
// the picture as text rows ('#' on, '.' off) for tables of expected pictures.

#include "gds/gds_design.h"
#include "tests/gds/gds_stream_writer.h"

#include <set>
#include <string>
#include <vector>

namespace gdstest {

inline std::vector<std::string> rowsOf(const gds::BitTile &tile)
{
    std::vector<std::string> rows;
    for (int y = 0; y < tile.height; ++y) {
        std::string row;
        for (int x = 0; x < tile.width; ++x)
            row += tile.pixel(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// A layout made by the writer, opened as a design.
struct Design
{
    gds::GdsDesign design;
    std::string error;

    // Reads `bytes`, flattens cell `top` on every drawing layer (or on
    // `chosen`) and prepares the picture at `pitchPm` (across, and down
    // unless `pitchYPm` is given). False with `error`.
    bool load(const Bytes &bytes, std::int64_t pitchPm, const std::string &top = "TOP",
              const std::set<gds::LayerKey> *chosen = nullptr, std::int64_t pitchYPm = 0)
    {
        gds::GdsError e;
        if (!design.openBytes(bytes, "test.gds", e)) {
            error = e.message();
            return false;
        }
        std::set<gds::LayerKey> layers;
        if (chosen != nullptr)
            layers = *chosen;
        else
            for (const gds::LayerCount &c : design.layers())
                layers.insert(c.key);
        return design.prepare(top, layers, pitchPm, error, pitchYPm);
    }

    const gds::DesignRaster &raster() const { return design.raster(); }
    const gds::FlatLayout &layout() const { return design.layout(); }

    gds::BitTile whole() const
    {
        gds::BitTile tile;
        design.render(0, 0, int(design.widthPx()), int(design.heightPx()), tile);
        return tile;
    }
    std::vector<std::string> picture() const { return rowsOf(whole()); }
};

} // namespace gdstest
