#pragma once

// Reading, flattening and rasterising a layout made by the test writer, with
// the picture as text rows ('#' on, '.' off) for tables of expected pictures.

#include "gds/gds_flatten.h"
#include "gds/gds_layers.h"
#include "gds/gds_raster.h"
#include "gds/gds_reader.h"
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

// Everything the picture of one layout needs, kept together (the raster
// points into the flattened layout).
struct Design
{
    gds::Library library;
    gds::FlatLayout layout;
    gds::DesignRaster raster;
    std::string error;

    // Reads `bytes`, flattens cell `top` on every drawing layer (or on
    // `chosen`) and prepares the raster at `pitchPm`. False with `error`.
    bool load(const Bytes &bytes, std::int64_t pitchPm, const std::string &top = "TOP",
              const std::set<gds::LayerKey> *chosen = nullptr)
    {
        gds::GdsError e;
        if (!gds::readGdsBytes(bytes.data(), bytes.size(), "test.gds", library, e)) {
            error = e.message();
            return false;
        }
        std::set<gds::LayerKey> layers;
        if (chosen != nullptr)
            layers = *chosen;
        else
            for (const gds::LayerCount &c : gds::layerCounts(library))
                layers.insert(c.key);
        if (!gds::flatten(library, top, layers, gds::FlattenLimits(), layout, e)) {
            error = e.message();
            return false;
        }
        gds::Pitch pitch;
        if (!gds::pitchInDbUnits(pitchPm, library.dbUnitAm, pitch)) {
            error = "bad pitch";
            return false;
        }
        return raster.build(layout, pitch, error);
    }

    gds::BitTile whole() const
    {
        gds::BitTile tile;
        raster.render(0, 0, int(raster.widthPx()), int(raster.heightPx()), tile);
        return tile;
    }
    std::vector<std::string> picture() const { return rowsOf(whole()); }
};

} // namespace gdstest
