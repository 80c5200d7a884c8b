/*
 * Builds a DXF drawing as text, one line for each group code and one line for its value. The
 * constructor writes a HEADER section. Callers then open sections with section, add blocks and
 * entities, and close each with endSection or endBlock. Last, they call finish to get the text.
 * Every writer returns the object, so calls chain. Nothing checks that sections or blocks are
 * balanced, so the caller must keep that order.
 */
#pragma once

// DXF drawings for the tests, written as an editor saves them: group code and
// value a line each.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace layouttest {

class DxfText
{
public:
    // $INSUNITS `units` (none when negative).
    explicit DxfText(int units = 13)
    {
        group(0, "SECTION");
        group(2, "HEADER");
        // A negative units leaves out both the $INSUNITS group and the 70 group, so the header
        // carries no unit at all.
        if (units >= 0) {
            group(9, "$INSUNITS");
            group(70, units);
        }
        group(0, "ENDSEC");
    }

    template <typename V> DxfText &group(int code, const V &value)
    {
        // Values go through ostream's default formatting, six significant digits, so 0.1234567 is
        // written as 0.123457.
        text << code << '\n' << value << '\n';
        return *this;
    }
    DxfText &section(const char *name) { return group(0, "SECTION").group(2, name); }
    DxfText &endSection() { return group(0, "ENDSEC"); }
    DxfText &block(const char *name, double baseX, double baseY)
    {
        return group(0, "BLOCK")
            .group(8, "0")
            .group(2, name)
            .group(70, 0)
            .group(10, baseX)
            .group(20, baseY)
            .group(3, name);
    }
    DxfText &endBlock() { return group(0, "ENDBLK").group(8, "0"); }
    // A closed LWPOLYLINE; bulges of 0 when none are given.
    DxfText &lwpolyline(const char *layer, const std::vector<std::pair<double, double>> &points,
                        const std::vector<double> &bulges = {}, bool closed = true)
    {
        // Group 90 is the vertex count, and group 70 is 1 for closed or 0 for open.
        group(0, "LWPOLYLINE").group(8, layer).group(90, points.size()).group(70, closed ? 1 : 0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            group(10, points[i].first).group(20, points[i].second);
            // Bulge i follows vertex i's 20 group, and only the first points.size() bulges are
            // ever written.
            if (i < bulges.size())
                group(42, bulges[i]);
        }
        return *this;
    }
    // An old-style closed POLYLINE of VERTEXes.
    DxfText &polyline(const char *layer, const std::vector<std::pair<double, double>> &points)
    {
        // Group 66 set to 1 announces the VERTEX entities that follow, and SEQEND ends them.
        group(0, "POLYLINE").group(8, layer).group(66, 1).group(70, 1);
        for (const auto &p : points)
            group(0, "VERTEX").group(8, layer).group(10, p.first).group(20, p.second);
        return group(0, "SEQEND").group(8, layer);
    }
    DxfText &solid(const char *layer, const std::vector<std::pair<double, double>> &corners)
    {
        group(0, "SOLID").group(8, layer);
        // Exactly four corners are read, so corners must hold at least four. Corner i goes to
        // codes 10+i and 20+i, so the third corner goes to 12 and 22.
        for (int i = 0; i < 4; ++i)
            group(10 + i, corners[std::size_t(i)].first)
                .group(20 + i, corners[std::size_t(i)].second);
        return *this;
    }
    DxfText &circle(const char *layer, double x, double y, double r)
    {
        return group(0, "CIRCLE").group(8, layer).group(10, x).group(20, y).group(40, r);
    }
    DxfText &insert(const char *name, double x, double y, double sx = 1, double sy = 1,
                    double angle = 0, int cols = 1, int rows = 1, double colSp = 0,
                    double rowSp = 0)
    {
        group(0, "INSERT")
            .group(8, "0")
            .group(2, name)
            .group(10, x)
            .group(20, y)
            .group(41, sx)
            .group(42, sy);
        group(50, angle);
        // Counts and spacings are written only for an array, so a single placement with one column
        // and one row leaves them out.
        if (cols > 1 || rows > 1)
            group(70, cols).group(71, rows).group(44, colSp).group(45, rowSp);
        return *this;
    }
    // A plain INSERT on a layer of its own.
    DxfText &insertOn(const char *layer, const char *name, double x, double y)
    {
        return group(0, "INSERT").group(8, layer).group(2, name).group(10, x).group(20, y);
    }
    // A solid hatch of polyline loops.
    DxfText &hatch(const char *layer,
                   const std::vector<std::vector<std::pair<double, double>>> &loops)
    {
        group(0, "HATCH")
            .group(8, layer)
            .group(10, 0)
            .group(20, 0)
            .group(30, 0)
            .group(2, "SOLID")
            .group(70, 1);
        // Group 91 holds the loop count. Each loop then gets its flags, its vertex count in group
        // 93, its points, and 97 set to 0.
        group(71, 0).group(91, loops.size());
        for (const auto &loop : loops) {
            group(92, 2).group(72, 0).group(73, 1).group(93, loop.size());
            for (const auto &p : loop)
                group(10, p.first).group(20, p.second);
            group(97, 0);
        }
        return group(75, 0).group(76, 1).group(98, 0);
    }
    // Each call appends another EOF, so call it once, after every section is closed.
    std::string finish()
    {
        group(0, "EOF");
        return text.str();
    }

private:
    std::ostringstream text;
};

} // namespace layouttest
