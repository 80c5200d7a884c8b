#pragma once

// A GDSII layout as a design, the way the Design tab uses it: open the file
// (its layers with their element counts, its top cells), then choose a top
// cell, the layers and the pitch, and render the picture's windows (a tile
// with its overlap) and count the shapes narrower than a mirror.
//
// Not copyable: the raster points into the flattened layout it keeps.

#include "gds/gds_bit_tile.h"
#include "gds/gds_error.h"
#include "gds/gds_flatten.h"
#include "gds/gds_layers.h"
#include "gds/gds_library.h"
#include "gds/gds_narrow.h"
#include "gds/gds_raster.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gds {

// The limits with the arc tolerance for these pitches: round path ends and a
// drawing's arcs within an eighth of the finer pitch (and of a database unit
// where the pitch is finer still). Closer chords would move no mirror's centre
// across them and cost points.
FlattenLimits limitsAtPitch(const FlattenLimits &limits, Pitch pitchX, Pitch pitchY);

class GdsDesign
{
public:
    GdsDesign() = default;
    GdsDesign(const GdsDesign &) = delete;
    GdsDesign &operator=(const GdsDesign &) = delete;

    // Reads a file (or bytes, named `fileName` in messages). False with the
    // error's message(); what was open before is gone either way.
    bool open(const std::string &path, GdsError &error);
    bool openBytes(const std::vector<std::uint8_t> &bytes, const std::string &fileName, GdsError &error);
    // A library read by another reader (a DXF drawing's), whole and resolved.
    void adopt(Library library)
    {
        library_ = std::move(library);
        opened(true);
    }

    const Library &library() const { return library_; }
    const std::vector<LayerCount> &layers() const { return layers_; }
    const std::vector<std::string> &topCells() const { return topCells_; }

    // Flattens `topCell` on `chosen` and prepares the picture at `pitchXPm`
    // picometres per mirror across and `pitchYPm` down (0: as across). False
    // with one message naming the file.
    bool prepare(const std::string &topCell, const std::set<LayerKey> &chosen, std::int64_t pitchXPm,
                 std::string &error, std::int64_t pitchYPm = 0, const FlattenLimits &limits = FlattenLimits());
    bool prepared() const { return prepared_; }

    const FlatLayout &layout() const { return layout_; }
    const DesignRaster &raster() const { return raster_; }
    std::int64_t widthPx() const { return raster_.widthPx(); }
    std::int64_t heightPx() const { return raster_.heightPx(); }
    // Picture columns x0 .. x0 + width - 1, rows y0 .. y0 + height - 1.
    void render(std::int64_t x0, std::int64_t y0, int width, int height, BitTile &tile) const
    {
        raster_.render(x0, y0, width, height, tile);
    }
    std::vector<NarrowLayer> narrowShapes(std::size_t firstFew = 5) const
    {
        return gds::narrowShapes(layout_, raster_.pitchX(), raster_.pitchY(), firstFew);
    }

private:
    bool opened(bool ok);

    Library library_;
    std::vector<LayerCount> layers_;
    std::vector<std::string> topCells_;
    FlatLayout layout_;
    DesignRaster raster_;
    bool prepared_ = false;
};

} // namespace gds
