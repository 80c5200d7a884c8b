#include "gds/gds_hierarchy.h"

#include <algorithm>
#include <set>
#include <vector>

namespace gds {

namespace {

struct Failure
{
    GdsError error;
};

[[noreturn]] void fail(const Library &lib, std::int64_t offset, std::string what)
{
    throw Failure{GdsError{lib.fileName, offset, std::move(what)}};
}

// Cell indices by name for every reference; a reference to a missing cell is
// an error at the first such reference in the file.
void resolveReferences(Library &lib)
{
    const Reference *firstMissing = nullptr;
    for (Cell &cell : lib.cells)
        for (Reference &ref : cell.references) {
            const auto it = lib.cellIndex.find(ref.cellName);
            if (it != lib.cellIndex.end())
                ref.cell = it->second;
            else if (firstMissing == nullptr || ref.offset < firstMissing->offset)
                firstMissing = &ref;
        }
    if (firstMissing != nullptr)
        fail(lib, firstMissing->offset, "reference to a missing cell '" + firstMissing->cellName + "'");
}

// Orders the cells children first (without recursion: a hostile file may nest
// deeply); what cannot be ordered lies on a loop, which is followed and named.
void orderCells(Library &lib)
{
    const int n = int(lib.cells.size());
    std::vector<std::vector<int>> parents(static_cast<std::size_t>(n));
    std::vector<int> pending(std::size_t(n), 0);
    for (int c = 0; c < n; ++c) {
        std::set<int> children;
        for (const Reference &ref : lib.cells[std::size_t(c)].references)
            children.insert(ref.cell);
        pending[std::size_t(c)] = int(children.size());
        for (int child : children)
            parents[std::size_t(child)].push_back(c);
    }
    std::vector<int> &order = lib.childrenFirst;
    order.clear();
    for (int c = 0; c < n; ++c)
        if (pending[std::size_t(c)] == 0)
            order.push_back(c);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (int parent : parents[std::size_t(order[i])])
            if (--pending[std::size_t(parent)] == 0)
                order.push_back(parent);
    if (int(order.size()) < n) {
        // Every cell left waits on a child that is left too: walking from one
        // to such a child repeatedly must come back round.
        int c = 0;
        while (pending[std::size_t(c)] == 0)
            ++c;
        std::vector<int> seenAt(std::size_t(n), -1);
        std::vector<const Reference *> walk;
        for (int step = 0; seenAt[std::size_t(c)] < 0; ++step) {
            seenAt[std::size_t(c)] = step;
            for (const Reference &ref : lib.cells[std::size_t(c)].references)
                if (pending[std::size_t(ref.cell)] > 0) {
                    walk.push_back(&ref);
                    c = ref.cell;
                    break;
                }
        }
        std::string loop = lib.cells[std::size_t(c)].name;
        for (std::size_t i = std::size_t(seenAt[std::size_t(c)]); i < walk.size(); ++i)
            loop += " -> " + walk[i]->cellName;
        fail(lib, walk[std::size_t(seenAt[std::size_t(c)])]->offset, "reference loop " + loop);
    }
    std::vector<int> depth(std::size_t(n), 1);
    for (int c : order) {
        for (const Reference &ref : lib.cells[std::size_t(c)].references)
            depth[std::size_t(c)] = std::max(depth[std::size_t(c)], depth[std::size_t(ref.cell)] + 1);
        if (depth[std::size_t(c)] > kMaxHierarchyDepth)
            fail(lib, lib.cells[std::size_t(c)].offset, "cell '" + lib.cells[std::size_t(c)].name +
                                                       "' nests references more than " +
                                                       std::to_string(kMaxHierarchyDepth) + " levels deep");
    }
}


} // namespace

bool resolveHierarchy(Library &library, GdsError &error)
{
    try {
        resolveReferences(library);
        orderCells(library);
    } catch (const Failure &f) {
        error = f.error;
        return false;
    }
    return true;
}

} // namespace gds
