/*
 * Summarises a library for choosing what to flatten: layerCounts counts each layer/datatype's
 * polygons and paths over the cell definitions, not their placements, in key order through the
 * map; topCells returns the library's single named top cell when it has one, otherwise every cell
 * that no reference points to, in cell order.
 */
#include "gds/gds_layers.h"

#include <map>

namespace gds {

std::vector<LayerCount> layerCounts(const Library &library)
{
    std::map<LayerKey, LayerCount> counts;
    for (const Cell &cell : library.cells) {
        for (const Polygon &p : cell.polygons) {
            LayerCount &c = counts[p.key];
            c.key = p.key;
            ++c.polygons;
        }
        for (const PathElement &p : cell.paths) {
            LayerCount &c = counts[p.key];
            c.key = p.key;
            ++c.paths;
        }
    }
    std::vector<LayerCount> list;
    for (const auto &entry : counts)
        list.push_back(entry.second);
    return list;
}

std::vector<std::string> topCells(const Library &library)
{
    if (!library.onlyTopCell.empty())
        return {library.onlyTopCell};
    std::vector<bool> referenced(library.cells.size(), false);
    for (const Cell &cell : library.cells)
        for (const Reference &ref : cell.references)
            if (ref.cell >= 0)
                referenced[std::size_t(ref.cell)] = true;
    std::vector<std::string> tops;
    for (std::size_t i = 0; i < library.cells.size(); ++i)
        if (!referenced[i])
            tops.push_back(library.cells[i].name);
    return tops;
}

} // namespace gds
