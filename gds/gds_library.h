#pragma once

// A GDSII library as read: its units and its cells (structures) with the
// elements that draw (boundaries, boxes and paths) and the references to other
// cells. Coordinates are the file's database units. TEXT and NODE elements and
// properties are not kept: they draw nothing.
//
// A DXF drawing is read into the same form (layout/dxf_reader.h): its blocks
// are cells, its INSERTs references, its layers named, and its closed shapes
// may have arcs for edges (bulges) and holes (a hatch's islands).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gds {

struct Point
{
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
};

// A drawing layer with its datatype (a BOX's BOXTYPE serves as its datatype).
struct LayerKey
{
    int layer = 0;
    int datatype = 0;
    bool operator<(const LayerKey &o) const
    {
        return layer != o.layer ? layer < o.layer : datatype < o.datatype;
    }
    bool operator==(const LayerKey &o) const { return layer == o.layer && datatype == o.datatype; }
};

// PATHTYPE: how a path's ends are drawn.
enum class PathEnd
{
    Flat = 0,   // ends at its first and last points
    Round = 1,  // half circles of the half width around them
    Square = 2, // extended by the half width
    Custom = 4, // extended by BGNEXTN and ENDEXTN
};

struct Polygon
{
    LayerKey key;
    std::vector<Point> points; // closed: the last point is not repeated
    bool fromBox = false;
    std::int64_t offset = 0; // byte offset of its BOUNDARY or BOX record
    // A drawing's arcs: the edge from point i to the next is an arc turning
    // by 4 atan(bulges[i]) (counterclockwise when positive), a straight line
    // where 0. Empty for a GDSII boundary: every edge straight.
    std::vector<double> bulges;
    // A hole cut out of the shapes under it (a hatch's island).
    bool hole = false;
};

struct PathElement
{
    LayerKey key;
    std::vector<Point> points;
    std::int64_t widthDb = 0;
    bool absoluteWidth = false; // a negative WIDTH: not magnified by references
    PathEnd end = PathEnd::Flat;
    std::int64_t beginExtensionDb = 0;
    std::int64_t endExtensionDb = 0;
    std::int64_t offset = 0;
};

// An SREF, or an AREF of `columns` x `rows` instances: instance (c, r) sits at
// origin + c * (columnEnd - origin) / columns + r * (rowEnd - origin) / rows.
struct Reference
{
    std::string cellName;
    int cell = -1; // index into Library::cells, resolved after reading
    bool reflect = false; // about the x axis, before the rotation
    long double magnification = 1;
    long double angleDeg = 0; // counterclockwise
    Point origin;
    bool array = false;
    int columns = 1;
    int rows = 1;
    Point columnEnd;
    Point rowEnd;
    std::int64_t offset = 0;

    std::int64_t instances() const { return std::int64_t(columns) * rows; }
};

struct Cell
{
    std::string name;
    std::int64_t offset = 0; // its BGNSTR record
    std::vector<Polygon> polygons;
    std::vector<PathElement> paths;
    std::vector<Reference> references;
};

struct Library
{
    std::string fileName;
    std::string name;
    long double userUnitsPerDb = 0;
    long double dbUnitMetres = 0;
    // The database unit rounded once to attometres (1e-18 m), for the exact
    // pitch arithmetic; no layout uses a finer unit.
    std::int64_t dbUnitAm = 0;
    std::vector<Cell> cells;
    std::map<std::string, int> cellIndex;
    // Cell indices with every cell after the cells it references.
    std::vector<int> childrenFirst;
    // A drawing whose layers have names (DXF): layer k of a LayerKey {k, 0}
    // is named layerNames[k]. Empty for GDSII: layers are numbers.
    std::vector<std::string> layerNames;
    // A drawing with one top cell of its own (DXF's model space): the only one
    // offered, whatever blocks are never inserted. Empty for GDSII.
    std::string onlyTopCell;
};

} // namespace gds
