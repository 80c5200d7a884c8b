/*
 * Holds one library at a time and, on request, its flattened layout and raster. open and openBytes
 * read into library_ and hand the reader's result to opened, which drops any earlier layout and
 * raster and lists the layers and top cells, or leaves those lists empty on failure. prepare
 * converts the pitches, flattens with an arc tolerance widened to the pitch, then builds the
 * raster over layout_; prepared_ turns true only when every step succeeds.
 */
#include "gds/gds_design.h"

#include "gds/gds_pitch.h"
#include "gds/gds_reader.h"

#include <algorithm>

namespace gds {

FlattenLimits limitsAtPitch(const FlattenLimits &limits, Pitch pitchX, Pitch pitchY)
{
    FlattenLimits atPitch = limits;
    // Twice num/den gives each pitch in half units: with pitches of 10 and 4 database units this
    // is 8, so the default tolerance becomes max(0.25, 8 / 8) = 1.
    const double finerPitchHalf = std::min(2.0 * double(pitchX.num) / double(pitchX.den),
                                           2.0 * double(pitchY.num) / double(pitchY.den));
    atPitch.arcToleranceHalf = std::max(limits.arcToleranceHalf, finerPitchHalf / 8);
    return atPitch;
}

bool GdsDesign::opened(bool ok)
{
    layout_ = FlatLayout();
    raster_ = DesignRaster();
    prepared_ = false;
    layers_ = ok ? layerCounts(library_) : std::vector<LayerCount>();
    topCells_ = ok ? gds::topCells(library_) : std::vector<std::string>();
    return ok;
}

bool GdsDesign::open(const std::string &path, GdsError &error)
{
    return opened(readGdsFile(path, library_, error));
}

bool GdsDesign::openBytes(const std::vector<std::uint8_t> &bytes, const std::string &fileName, GdsError &error)
{
    return opened(readGdsBytes(bytes.data(), bytes.size(), fileName, library_, error));
}

bool GdsDesign::prepare(const std::string &topCell, const std::set<LayerKey> &chosen, std::int64_t pitchXPm,
                        std::string &error, std::int64_t pitchYPm, const FlattenLimits &limits)
{
    prepared_ = false;
    raster_ = DesignRaster();
    Pitch pitchX, pitchY;
    if (pitchYPm == 0)
        pitchYPm = pitchXPm;
    if (!pitchInDbUnits(pitchXPm, library_.dbUnitAm, pitchX) || !pitchInDbUnits(pitchYPm, library_.dbUnitAm, pitchY)) {
        error = library_.fileName + ": the pitch must be above zero";
        return false;
    }
    GdsError flatError;
    if (!flatten(library_, topCell, chosen, limitsAtPitch(limits, pitchX, pitchY), layout_, flatError)) {
        error = flatError.message();
        return false;
    }
    std::string rasterError;
    if (!raster_.build(layout_, pitchX, pitchY, rasterError)) {
        error = library_.fileName + ": " + rasterError;
        return false;
    }
    prepared_ = true;
    return true;
}

} // namespace gds
