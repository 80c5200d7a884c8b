#include "gds/gds_path_outline.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>

namespace gds {

namespace {

// `from` moved by `distance` away from `towards`, along the line through both.
Point extendAway(const Point &from, const Point &towards, std::int64_t distance)
{
    const std::int64_t dx = from.x - towards.x;
    const std::int64_t dy = from.y - towards.y;
    if (dx == 0)
        return Point{from.x, from.y + (dy > 0 ? distance : -distance)};
    if (dy == 0)
        return Point{from.x + (dx > 0 ? distance : -distance), from.y};
    const long double length = std::hypot(static_cast<long double>(dx), static_cast<long double>(dy));
    return Point{from.x + std::llround(dx * distance / length), from.y + std::llround(dy * distance / length)};
}

constexpr double kMiterLimit = 2.0;
// Clipper cuts an arc into steps of one angle and a last one of up to 1.5
// times it, whose chord then lies up to 1.5^2 times as deep inside: it is
// given a tolerance that much finer.
constexpr double kClipperLastStep = 2.25;

// A disc (a round path of one point): its circle in equal steps whose chords
// lie at most `arcTolerance` inside it (never more than a quarter of the
// radius), counterclockwise.
std::vector<Point> disc(const Point &centre, std::int64_t radius, double arcTolerance)
{
    const double r = double(radius);
    const double y = std::min(arcTolerance, r / 4);
    const int steps = std::max(4, int(std::ceil(M_PI / std::acos(1 - y / r))));
    std::vector<Point> ring;
    ring.reserve(std::size_t(steps));
    for (int k = 0; k < steps; ++k) {
        const double a = 2 * M_PI * k / steps;
        ring.push_back(Point{centre.x + std::llround(r * std::cos(a)), centre.y + std::llround(r * std::sin(a))});
    }
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    return ring;
}

// Clipper's steps to a whole circle at this offset and tolerance, as its
// offsetting works them out (the tolerance at most a quarter of the offset,
// no more steps than the offset's length times pi).
double circleSteps(double delta, double arcTolerance)
{
    const double y = std::min(arcTolerance, delta * 0.25);
    return std::min(M_PI / std::acos(1 - y / delta), delta * M_PI);
}

} // namespace

std::uint64_t roundEndPoints(std::int64_t halfWidth, double arcTolerance)
{
    if (halfWidth <= 0)
        return 0;
    const double steps = circleSteps(double(halfWidth), arcTolerance / kClipperLastStep);
    const long half = std::max(std::lround(steps / 2), 1L);
    return 2 * std::uint64_t(half + 1);
}

std::vector<std::vector<Point>> pathOutline(std::vector<Point> centre, std::int64_t halfWidth, PathEnd end,
                                            std::int64_t beginExtension, std::int64_t endExtension,
                                            double arcTolerance)
{
    centre.erase(std::unique(centre.begin(), centre.end()), centre.end());
    if (halfWidth <= 0 || centre.empty())
        return {};
    if (centre.size() == 1 && (end == PathEnd::Flat || end == PathEnd::Custom))
        return {};
    if (centre.size() == 1 && end == PathEnd::Round)
        return {disc(centre.front(), halfWidth, arcTolerance)};
    if (end == PathEnd::Square && centre.size() > 1) {
        beginExtension = endExtension = halfWidth;
        end = PathEnd::Custom;
    }
    if (end == PathEnd::Custom) {
        const std::size_t n = centre.size();
        const Point first = extendAway(centre[0], centre[1], beginExtension);
        const Point last = extendAway(centre[n - 1], centre[n - 2], endExtension);
        centre.front() = first;
        centre.back() = last;
        end = PathEnd::Flat;
    }
    if (centre.size() == 2 && end == PathEnd::Flat &&
        (centre[0].x == centre[1].x || centre[0].y == centre[1].y)) {
        const Point &p = centre[0], &q = centre[1];
        if (p == q)
            return {};
        if (p.x == q.x) {
            const std::int64_t lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
            return {{Point{p.x - halfWidth, lo}, Point{p.x + halfWidth, lo}, Point{p.x + halfWidth, hi},
                     Point{p.x - halfWidth, hi}}};
        }
        const std::int64_t lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
        return {{Point{lo, p.y - halfWidth}, Point{hi, p.y - halfWidth}, Point{hi, p.y + halfWidth},
                 Point{lo, p.y + halfWidth}}};
    }
    ClipperLib::Path path;
    path.reserve(centre.size());
    for (const Point &p : centre)
        path.push_back(ClipperLib::IntPoint(p.x, p.y));
    ClipperLib::ClipperOffset offset(kMiterLimit, arcTolerance / kClipperLastStep);
    const bool round = end == PathEnd::Round;
    offset.AddPath(path, round ? ClipperLib::jtRound : ClipperLib::jtMiter,
                   round ? ClipperLib::etOpenRound
                         : (end == PathEnd::Square ? ClipperLib::etOpenSquare : ClipperLib::etOpenButt));
    ClipperLib::Paths solution;
    offset.Execute(solution, double(halfWidth));
    std::vector<std::vector<Point>> rings;
    rings.reserve(solution.size());
    for (const ClipperLib::Path &ring : solution) {
        std::vector<Point> points;
        points.reserve(ring.size());
        for (const ClipperLib::IntPoint &p : ring)
            points.push_back(Point{p.X, p.Y});
        rings.push_back(std::move(points));
    }
    return rings;
}

} // namespace gds
