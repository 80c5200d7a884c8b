#include "gds/gds_flatten.h"

#include "gds/gds_path_outline.h"
#include "gds/gds_transform.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace gds {

namespace {

struct Failure
{
    std::int64_t offset;
    std::string what;
};

// Twice the signed area: positive when the ring turns counterclockwise.
__int128 doubledArea(const std::vector<Point> &ring)
{
    __int128 sum = 0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point &p = ring[i], &q = ring[(i + 1) % n];
        sum += __int128(p.x) * q.y - __int128(q.x) * p.y;
    }
    return sum;
}

// The sign of the turn a -> b -> c.
int turn(const Point &a, const Point &b, const Point &c)
{
    const __int128 t = __int128(b.x - a.x) * (c.y - a.y) - __int128(b.y - a.y) * (c.x - a.x);
    return t > 0 ? 1 : (t < 0 ? -1 : 0);
}

bool onSegment(const Point &a, const Point &b, const Point &p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Whether segments ab and cd meet (touching counts).
bool segmentsMeet(const Point &a, const Point &b, const Point &c, const Point &d)
{
    const int d1 = turn(c, d, a), d2 = turn(c, d, b), d3 = turn(a, b, c), d4 = turn(a, b, d);
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b)) ||
           (d3 == 0 && onSegment(a, b, c)) || (d4 == 0 && onSegment(a, b, d));
}

// A drawing's ring with its arcs (bulges, see Polygon) replaced by chords that
// lie at most `tolerance` half units inside them, every point rounded once to
// half units. A mirroring placement turns every arc the other way. False
// when an arc's points would leave the coordinate limit.
bool withArcs(const std::vector<Point> &ring, const std::vector<double> &bulges, bool mirrored,
              double tolerance, std::vector<Point> &out)
{
    out.clear();
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point &p = ring[i], &q = ring[(i + 1) % n];
        out.push_back(p);
        const double bulge = i < bulges.size() ? (mirrored ? -bulges[i] : bulges[i]) : 0;
        if (bulge == 0 || p == q)
            continue;
        const long double px = p.x, py = p.y, dx = q.x - px, dy = q.y - py;
        const long double chord = std::hypot(dx, dy);
        const long double turn = 4 * std::atan(static_cast<long double>(bulge)); // signed
        const long double radius = chord / (2 * std::sin(std::fabs(turn) / 2));
        // The centre lies left of p -> q at chord / (2 tan(turn / 2)), signed.
        const long double toCentre = chord / (2 * std::tan(turn / 2));
        const long double cx = px + dx / 2 - dy / chord * toCentre;
        const long double cy = py + dy / 2 + dx / chord * toCentre;
        const long double start = std::atan2(py - cy, px - cx);
        const long double y = std::min<long double>(tolerance, radius / 4);
        const long double stepMax = 2 * std::acos(1 - y / radius);
        const long double steps = std::ceil(std::fabs(turn) / stepMax);
        if (!(steps >= 1) || steps > 1e6L)
            return false;
        for (long k = 1; k < long(steps); ++k) {
            const long double a = start + turn * k / steps;
            const long double x = cx + radius * std::cos(a), yy = cy + radius * std::sin(a);
            if (!(std::fabs(x) <= kCoordLimitHalf && std::fabs(yy) <= kCoordLimitHalf))
                return false;
            out.push_back(Point{std::llround(x), std::llround(yy)});
        }
    }
    return true;
}

// Rings of up to this many points are checked edge against edge for
// crossings; longer ones go through Clipper's simplification.
constexpr std::size_t kPairwiseCheckPoints = 32;

// Whether two edges of a short ring that are not neighbours meet.
bool crossesItself(const std::vector<Point> &ring)
{
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue; // neighbours through the closing edge
            if (segmentsMeet(ring[i], ring[(i + 1) % n], ring[j], ring[(j + 1) % n]))
                return true;
        }
    return false;
}

class Flattener
{
public:
    Flattener(const Library &lib, const std::set<LayerKey> &chosen, const FlattenLimits &limits,
              FlatLayout &out)
        : lib_(lib), chosen_(chosen), limits_(limits), out_(out)
    {
    }

    void run(int top)
    {
        // Shapes, and points at the least (a path's outline has at least two
        // per point of its centre line), counted before anything is placed.
        shapes_ = Tally{{}, limits_.maxShapes, "shapes", [this](const Cell &cell) {
                            std::uint64_t n = 0;
                            for (const Polygon &p : cell.polygons)
                                n += chosen_.count(p.key);
                            for (const PathElement &p : cell.paths)
                                n += chosen_.count(p.key);
                            return n;
                        }};
        points_ = Tally{{}, limits_.maxPoints, "points", [this](const Cell &cell) {
                            std::uint64_t n = 0;
                            for (const Polygon &p : cell.polygons)
                                n += chosen_.count(p.key) * p.points.size();
                            for (const PathElement &p : cell.paths)
                                if (chosen_.count(p.key))
                                    n += 2 * p.points.size() +
                                         (p.end == PathEnd::Round
                                              ? roundEndPoints(p.widthDb, limits_.arcToleranceHalf)
                                              : 0);
                            return n;
                        }};
        for (Tally *tally : {&shapes_, &points_}) {
            count(*tally);
            if (tally->perCell[std::size_t(top)] > tally->bound)
                refuse(*tally, top);
        }
        emitCell(top, Transform());
        if (!out_.rings.empty()) {
            BoxHalf box = out_.rings.front().box;
            for (const FlatRing &r : out_.rings) {
                box.minX = std::min(box.minX, r.box.minX);
                box.minY = std::min(box.minY, r.box.minY);
                box.maxX = std::max(box.maxX, r.box.maxX);
                box.maxY = std::max(box.maxY, r.box.maxY);
            }
            out_.box = box;
        }
    }

private:
    // What each cell flattens into, saturating just above the bound.
    struct Tally
    {
        std::vector<std::uint64_t> perCell;
        std::uint64_t bound = 0;
        const char *what = "";
        std::function<std::uint64_t(const Cell &)> own;
    };

    // n plus what the reference's instances flatten into, saturating at cap.
    static std::uint64_t addInstances(const Tally &tally, std::uint64_t n, const Reference &ref)
    {
        const std::uint64_t cap = tally.bound + 1;
        const unsigned __int128 sum =
            (unsigned __int128)ref.instances() * tally.perCell[std::size_t(ref.cell)] + n;
        return sum > cap ? cap : std::uint64_t(sum);
    }

    void count(Tally &tally) const
    {
        tally.perCell.assign(lib_.cells.size(), 0);
        for (int c : lib_.childrenFirst) {
            const Cell &cell = lib_.cells[std::size_t(c)];
            std::uint64_t n = std::min(tally.bound + 1, tally.own(cell));
            for (const Reference &ref : cell.references)
                n = addInstances(tally, n, ref);
            tally.perCell[std::size_t(c)] = n;
        }
    }

    // Follows the references that cross the bound down to the deepest one and
    // names it.
    [[noreturn]] void refuse(const Tally &tally, int cell) const
    {
        const std::uint64_t cap = tally.bound + 1;
        std::int64_t offset = lib_.cells[std::size_t(cell)].offset;
        for (;;) {
            const Cell &c = lib_.cells[std::size_t(cell)];
            std::uint64_t n = std::min(cap, tally.own(c));
            const Reference *crossing = nullptr;
            for (const Reference &ref : c.references) {
                n = addInstances(tally, n, ref);
                if (n >= cap) {
                    crossing = &ref;
                    break;
                }
            }
            if (crossing == nullptr)
                break;
            offset = crossing->offset;
            if (tally.perCell[std::size_t(crossing->cell)] < cap)
                break;
            cell = crossing->cell;
        }
        throw Failure{offset, "flattening cell '" + out_.topCell + "' gives more than " +
                                  std::to_string(tally.bound) + " " + tally.what +
                                  ", the bound this program sets itself"};
    }

    std::uint32_t layerIndex(const LayerKey &key)
    {
        const auto it = layerIndex_.find(key);
        if (it != layerIndex_.end())
            return it->second;
        const std::uint32_t index = std::uint32_t(out_.layers.size());
        out_.layers.push_back(key);
        layerIndex_[key] = index;
        return index;
    }

    void addRing(std::vector<Point> ring, std::uint32_t layer, std::int64_t pathWidthHalf, bool keepTurn,
                 std::int64_t offset)
    {
        if (ring.size() < 3)
            return;
        const __int128 area = doubledArea(ring);
        if (area == 0)
            return;
        bool hole = false;
        if (keepTurn)
            hole = area < 0;
        else if (area < 0)
            std::reverse(ring.begin(), ring.end());
        if (out_.points.size() + ring.size() > limits_.maxPoints)
            throw Failure{offset, "flattening cell '" + out_.topCell + "' gives more than " +
                                      std::to_string(limits_.maxPoints) +
                                      " points, the bound this program sets itself"};
        FlatRing r;
        r.firstPoint = out_.points.size();
        r.pointCount = std::uint32_t(ring.size());
        r.layer = layer;
        r.hole = hole;
        r.pathWidthHalf = pathWidthHalf;
        r.box = BoxHalf{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
        for (const Point &p : ring) {
            r.box.minX = std::min(r.box.minX, p.x);
            r.box.minY = std::min(r.box.minY, p.y);
            r.box.maxX = std::max(r.box.maxX, p.x);
            r.box.maxY = std::max(r.box.maxY, p.y);
        }
        out_.points.insert(out_.points.end(), ring.begin(), ring.end());
        out_.rings.push_back(r);
    }

    // A boundary is filled by the non-zero rule on its own, as a layout
    // editor draws it, before it is united with the others. A simple ring
    // only needs turning counterclockwise; one that crosses itself (a bow
    // tie, a pentagram, a square drawn twice) is resolved into its lobes
    // first, kept as rings of their own (outer ones counterclockwise, what
    // they enclose clockwise): turned round as a whole, a lobe drawn the
    // other way would count against its neighbours, and a symmetric bow tie,
    // whose lobes cancel, would have no area at all. A ring that is a line
    // draws nothing.
    void addBoundary(std::vector<Point> ring, std::uint32_t layer, std::int64_t offset)
    {
        if (ring.size() <= 3 || (ring.size() <= kPairwiseCheckPoints && !crossesItself(ring))) {
            addRing(std::move(ring), layer, -1, false, offset);
            return;
        }
        ClipperLib::Path path;
        path.reserve(ring.size());
        for (const Point &p : ring)
            path.push_back(ClipperLib::IntPoint(p.x, p.y));
        ClipperLib::Paths lobes;
        ClipperLib::SimplifyPolygon(path, lobes, ClipperLib::pftNonZero);
        const __int128 area = doubledArea(ring);
        if (lobes.size() == 1 && area != 0 &&
            std::abs(ClipperLib::Area(lobes.front()) * 2) == double(area < 0 ? -area : area)) {
            addRing(std::move(ring), layer, -1, false, offset); // simple after all: its own points
            return;
        }
        for (const ClipperLib::Path &lobe : lobes) {
            std::vector<Point> points;
            points.reserve(lobe.size());
            for (const ClipperLib::IntPoint &p : lobe)
                points.push_back(Point{p.X, p.Y});
            addRing(std::move(points), layer, -1, true, offset);
        }
    }

    std::vector<Point> place(const std::vector<Point> &points, const Transform &t, std::int64_t offset)
    {
        std::vector<Point> placed(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!t.apply(points[i], placed[i]))
                overflow(offset);
        return placed;
    }

    [[noreturn]] static void overflow(std::int64_t offset)
    {
        throw Failure{offset, "coordinates overflow after the references' transforms (beyond 2^55 database units)"};
    }

    // A length in database units, magnified, rounded once.
    static std::int64_t magnified(std::int64_t db, const Transform &t, bool magnify, std::int64_t offset)
    {
        const long double v = static_cast<long double>(db) * (magnify ? t.magnification : 1);
        if (!(std::fabs(v) <= static_cast<long double>(kCoordLimitHalf)))
            overflow(offset);
        return std::llround(v);
    }

    // A length in database units to half units, magnified, rounded once.
    static std::int64_t scaled(std::int64_t db, const Transform &t, std::int64_t offset)
    {
        return magnified(2 * db, t, true, offset);
    }

    void emitCell(int index, const Transform &t)
    {
        const Cell &cell = lib_.cells[std::size_t(index)];
        for (const Polygon &p : cell.polygons)
            if (chosen_.count(p.key)) {
                std::vector<Point> ring = place(p.points, t, p.offset);
                if (!p.bulges.empty()) {
                    std::vector<Point> arcs;
                    if (!withArcs(ring, p.bulges, t.reflects(), limits_.arcToleranceHalf, arcs))
                        overflow(p.offset);
                    ring = std::move(arcs);
                }
                if (p.hole) {
                    // Clockwise, so that it cuts what lies under it.
                    if (doubledArea(ring) > 0)
                        std::reverse(ring.begin(), ring.end());
                    addRing(std::move(ring), layerIndex(p.key), -1, true, p.offset);
                } else {
                    addBoundary(std::move(ring), layerIndex(p.key), p.offset);
                }
                ++out_.shapes;
            }
        for (const PathElement &p : cell.paths)
            if (chosen_.count(p.key)) {
                // Half the width in half units is the width in database units:
                // whole for any width while the magnification is whole.
                const std::int64_t halfWidth = magnified(p.widthDb, t, !p.absoluteWidth, p.offset);
                const std::int64_t widthHalf = 2 * halfWidth;
                const std::uint32_t layer = layerIndex(p.key);
                auto rings = pathOutline(place(p.points, t, p.offset), halfWidth, p.end,
                                         scaled(p.beginExtensionDb, t, p.offset),
                                         scaled(p.endExtensionDb, t, p.offset), limits_.arcToleranceHalf);
                for (auto &ring : rings)
                    addRing(std::move(ring), layer, widthHalf, true, p.offset);
                if (rings.empty())
                    zeroAreaPath(layer, widthHalf, place(p.points, t, p.offset));
                ++out_.shapes;
            }
        for (const Reference &ref : cell.references) {
            if (shapes_.perCell[std::size_t(ref.cell)] == 0)
                continue;
            for (int r = 0; r < ref.rows; ++r)
                for (int c = 0; c < ref.columns; ++c) {
                    Transform placement, composed;
                    if (!Transform::placement(ref, c, r, placement) || !t.compose(placement, composed))
                        overflow(ref.offset);
                    emitCell(ref.cell, composed);
                }
        }
    }

    // A path that draws nothing (zero width, or no length with flat ends) is
    // still a line the designer drew: keep it as a ring without area of its
    // own place so the narrow-shape warnings count it.
    void zeroAreaPath(std::uint32_t layer, std::int64_t widthHalf, const std::vector<Point> &centre)
    {
        FlatLayout::ZeroArea z;
        z.layer = layer;
        z.pathWidthHalf = widthHalf;
        z.at = centre.front();
        out_.zeroArea.push_back(z);
    }

    const Library &lib_;
    const std::set<LayerKey> &chosen_;
    const FlattenLimits &limits_;
    FlatLayout &out_;
    Tally shapes_;
    Tally points_;
    std::map<LayerKey, std::uint32_t> layerIndex_;
};

} // namespace

bool flatten(const Library &library, const std::string &topCell, const std::set<LayerKey> &chosen,
             const FlattenLimits &limits, FlatLayout &layout, GdsError &error)
{
    layout = FlatLayout();
    layout.topCell = topCell;
    const auto it = library.cellIndex.find(topCell);
    if (it == library.cellIndex.end()) {
        error = GdsError{library.fileName, -1, "no cell named '" + topCell + "'"};
        return false;
    }
    try {
        Flattener(library, chosen, limits, layout).run(it->second);
    } catch (const Failure &f) {
        error = GdsError{library.fileName, f.offset, f.what};
        layout = FlatLayout();
        return false;
    } catch (const std::bad_alloc &) {
        error = GdsError{library.fileName, -1, "not enough memory to flatten cell '" + topCell + "'"};
        layout = FlatLayout();
        return false;
    }
    return true;
}

} // namespace gds
