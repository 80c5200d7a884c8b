#include "gds/gds_raster.h"

#include <algorithm>

namespace gds {

namespace {

using i128 = __int128;

// Scaled coordinates (half units times the pitch's denominator) stay below
// this, so every product in the scan conversion fits in 128 bits.
constexpr i128 kScaledLimit = i128(1) << 60;

i128 floorDiv(i128 n, i128 d) // d > 0
{
    i128 q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

i128 ceilDiv(i128 n, i128 d) // d > 0
{
    return -floorDiv(-n, d);
}

// One edge of the united outline in scaled picture coordinates: u to the
// right from the picture's left side, v down from its top; va < vb.
struct Edge
{
    i128 ua, va, ub, vb;
    int winding;
    std::int64_t firstRow, lastRow; // window rows whose centres it crosses
    bool vertical;
    std::int64_t column; // for a vertical edge: first window column at or right of it
};

} // namespace

bool DesignRaster::build(const FlatLayout &layout, Pitch pitch, std::string &error)
{
    return build(layout, pitch, pitch, error);
}

bool DesignRaster::build(const FlatLayout &layout, Pitch pitchX, Pitch pitchY, std::string &error)
{
    layout_ = &layout;
    pitchX_ = pitchX;
    pitchY_ = pitchY;
    width_ = height_ = 0;
    if (layout.empty()) {
        error = "nothing to expose on the chosen layers";
        return false;
    }
    for (const Pitch &p : {pitchX, pitchY})
        if (p.num <= 0 || p.den <= 0 || i128(p.num) * 4 > kScaledLimit) {
            error = "the pitch is out of range";
            return false;
        }
    const i128 spanX = i128(layout.box.maxX - layout.box.minX) * pitchX.den;
    const i128 spanY = i128(layout.box.maxY - layout.box.minY) * pitchY.den;
    if (spanX + 8 * i128(pitchX.num) > kScaledLimit || spanY + 8 * i128(pitchY.num) > kScaledLimit) {
        error = "the layout is too large to rasterise exactly at this pitch";
        return false;
    }
    // Mirrors of 2 num scaled units each, enough to cover the box.
    width_ = std::int64_t(ceilDiv(spanX, 2 * i128(pitchX.num)));
    height_ = std::int64_t(ceilDiv(spanY, 2 * i128(pitchY.num)));
    index_.build(layout);
    return true;
}

void DesignRaster::render(std::int64_t x0, std::int64_t y0, int width, int height, BitTile &tile) const
{
    tile.reset(std::max(width, 0), std::max(height, 0));
    const std::int64_t cx0 = std::max<std::int64_t>(x0, 0);
    const std::int64_t cx1 = std::min<std::int64_t>(x0 + width, width_);
    const std::int64_t cy0 = std::max<std::int64_t>(y0, 0);
    const std::int64_t cy1 = std::min<std::int64_t>(y0 + height, height_);
    if (layout_ == nullptr || cx0 >= cx1 || cy0 >= cy1)
        return;
    const BoxHalf &box = layout_->box;
    // Across, u = (x - minX) denX with column centres at (2i + 1) numX;
    // down, v = (maxY - y) denY with row centres at (2j + 1) numY.
    const i128 numX = pitchX_.num, denX = pitchX_.den, numY = pitchY_.num, denY = pitchY_.den;

    // The window and one mirror around it, in half units, for the index: a
    // ring beyond it cannot hold a centre inside.
    BoxHalf window;
    window.minX = box.minX + std::int64_t(floorDiv((cx0 - 1) * 2 * numX, denX));
    window.maxX = box.minX + std::int64_t(ceilDiv((cx1 + 1) * 2 * numX, denX));
    window.maxY = box.maxY - std::int64_t(floorDiv((cy0 - 1) * 2 * numY, denY));
    window.minY = box.maxY - std::int64_t(ceilDiv((cy1 + 1) * 2 * numY, denY));
    std::vector<std::uint32_t> near;
    index_.query(window, near);
    if (near.empty())
        return;

    const std::int64_t rows = cy1 - cy0, columns = cx1 - cx0;
    // First window column whose centre lies at or right of u * dv / dv.
    auto columnAtOrRight = [&](i128 n, i128 dv) {
        const i128 m = ceilDiv(n, numX * dv); // 2i + 1 >= m
        const i128 i = ceilDiv(m - 1, 2);
        return std::int64_t(std::clamp<i128>(i - cx0, 0, columns));
    };
    std::vector<Edge> edges;
    for (std::uint32_t ring : near) {
        const FlatRing &r = layout_->rings[ring];
        const Point *points = &layout_->points[r.firstPoint];
        for (std::size_t k = 0, n = r.pointCount; k < n; ++k) {
            const Point &p = points[k], &q = points[(k + 1) % n];
            if (p.y == q.y)
                continue; // a horizontal edge crosses no row's centre line
            if (std::max(p.y, q.y) < window.minY || std::min(p.y, q.y) > window.maxY)
                continue;
            Edge e;
            i128 u0 = i128(p.x - box.minX) * denX, v0 = i128(box.maxY - p.y) * denY;
            i128 u1 = i128(q.x - box.minX) * denX, v1 = i128(box.maxY - q.y) * denY;
            // Layout up is picture v down; either sign will do for non-zero
            // winding as long as it is the same for every edge.
            e.winding = v1 < v0 ? 1 : -1;
            if (v1 < v0) {
                std::swap(u0, u1);
                std::swap(v0, v1);
            }
            e.ua = u0, e.va = v0, e.ub = u1, e.vb = v1;
            // Rows with va < (2j + 1) numY <= vb: a centre on the edge's lower
            // end (bottom) is crossed, one on its upper end (top) is not.
            const i128 first = ceilDiv(floorDiv(v0, numY), 2);
            const i128 last = floorDiv(floorDiv(v1, numY) - 1, 2);
            const i128 f = std::max<i128>(first, cy0), l = std::min<i128>(last, cy1 - 1);
            if (f > l)
                continue;
            e.firstRow = std::int64_t(f - cy0);
            e.lastRow = std::int64_t(l - cy0);
            e.vertical = u0 == u1;
            e.column = e.vertical ? columnAtOrRight(u0, 1) : 0;
            edges.push_back(e);
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.firstRow < b.firstRow; });

    // Row by row: every edge crossing the row's centre line adds its winding
    // to the mirrors at or right of the crossing (a mirror centred on a left
    // edge is inside, on a right edge outside); the mirrors where the sum is
    // not zero are on.
    std::vector<int> change(std::size_t(columns) + 1);
    std::vector<const Edge *> active;
    std::size_t nextEdge = 0;
    const std::int64_t outX = cx0 - x0, outY = cy0 - y0;
    for (std::int64_t j = 0; j < rows; ++j) {
        while (nextEdge < edges.size() && edges[nextEdge].firstRow == j)
            active.push_back(&edges[nextEdge++]);
        active.erase(std::remove_if(active.begin(), active.end(), [j](const Edge *e) { return e->lastRow < j; }),
                     active.end());
        if (active.empty())
            continue;
        std::fill(change.begin(), change.end(), 0);
        const i128 vc = (2 * i128(cy0 + j) + 1) * numY;
        for (const Edge *e : active) {
            std::int64_t column = e->column;
            if (!e->vertical) {
                const i128 dv = e->vb - e->va;
                column = columnAtOrRight(e->ua * dv + (vc - e->va) * (e->ub - e->ua), dv);
            }
            change[std::size_t(column)] += e->winding;
        }
        int winding = 0;
        for (std::int64_t i = 0; i < columns; ++i) {
            winding += change[std::size_t(i)];
            if (winding != 0)
                tile.set(int(outX + i), int(outY + j));
        }
    }
}

} // namespace gds
