/*
 * Reads an ASCII DXF drawing into a gds::Library. checkShape first tests the file's size, head and
 * tail. dxflib then feeds entities to Collector, which keeps closed polylines, solids, traces,
 * hatch loops, circles and block inserts in drawing units, grouped by block, and counts the kinds
 * it skips. Once $INSUNITS or the caller's unit fixes the scale, Converter writes everything in
 * whole nanometres and makes per-layer copies of blocks that draw on layer "0".
 * gds::resolveHierarchy then links the references, and any failure leaves an empty library with
 * the message in error.
 */
#include "layout/dxf_reader.h"

#include "gds/gds_hierarchy.h"

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace layout {

namespace {

// Whole nanometres: fine enough for any mask, and 2^55 of them are 36 km.
constexpr double kDbUnitMetres = 1e-9;
// The same database unit given as an integer; it is set on the library next to kDbUnitMetres.
constexpr std::int64_t kDbUnitAm = 1'000'000'000;
// The name of collected cell 0, which is also the library's only top cell.
constexpr const char *kModelSpace = "*Model_Space";
// As for GDSII files: a drawing is read whole.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t(1) << 30;

// The unit $INSUNITS names, in metres; 0 for "unitless" and unknown codes.
double insunitsMetres(int code)
{
    switch (code) {
    case 1:
        return 0.0254; // inches
    case 2:
        return 0.3048; // feet
    case 4:
        return 1e-3; // millimetres
    case 5:
        return 1e-2; // centimetres
    case 6:
        return 1; // metres
    case 8:
        return 0.0254e-6; // microinches
    case 9:
        return 0.0254e-3; // mils
    case 11:
        return 1e-10; // ångströms
    case 12:
        return 1e-9; // nanometres
    case 13:
        return 1e-6; // micrometres
    case 14:
        return 0.1; // decimetres
    default:
        return 0;
    }
}

// Thrown anywhere in reading. readDxfFile catches it, empties the library and copies what into
// error.what.
struct Failure
{
    std::string what;
};

struct XY
{
    double x = 0, y = 0;
};

// points and bulges run in parallel: each vertex's bulge bends the edge from it to the next
// vertex, and 0 means a straight edge. cell indexes Collector::cells and layer indexes
// Collector::layers. hole marks an island loop of a hatch.
struct RawShape
{
    int cell = 0;
    int layer = 0;
    std::vector<XY> points;
    std::vector<double> bulges;
    bool hole = false;
};

struct RawCircle
{
    int cell = 0;
    int layer = 0;
    XY centre;
    double radius = 0;
};

struct RawInsert
{
    int cell = 0;
    int layer = 0;
    DL_InsertData data{"", 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0};
};

// base is the block's base point. Converter subtracts it from every coordinate drawn in the block.
struct RawCell
{
    std::string name;
    XY base;
};

// Whether p lies inside the straight ring (crossing count).
bool inside(const XY &p, const std::vector<XY> &ring)
{
    // A ray is cast to the right of p and the ring's edges it crosses are counted. For example, p
    // (1,1) in the square (0,0),(2,0),(2,2),(0,2) crosses only the edge at x=2, so it is inside.
    // The ring must not be empty, because size()-1 would wrap around.
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const XY &a = ring[i], &b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

// What dxflib hands over, kept in the drawing's units until its unit is known.
class Collector final : public DL_CreationAdapter
{
public:
    // Cell 0 exists before any block is read, so entities outside every block land in the model
    // space.
    Collector() { cells.push_back(RawCell{kModelSpace, {}}); }

    std::vector<RawCell> cells;
    std::vector<std::string> layers; // in order of appearance
    std::vector<RawShape> shapes;
    std::vector<RawCircle> circles;
    std::vector<RawInsert> inserts;
    std::map<std::string, int> cellIndex; // blocks by name
    // $INSUNITS stays 0 unless the header sets it, and 0 leads to the fallback unit.
    int insunits = 0;
    // Skipped entities counted by description. The std::map gives readDxfFile their names in
    // sorted order.
    std::map<std::string, int> ignored;

    void setVariableInt(const std::string &key, int value, int) override
    {
        if (key == "$INSUNITS")
            insunits = value;
    }

    // The pending entity is flushed first so that it stays in the cell it was read in. Names are
    // compared case-insensitively for the paper and model spaces, but looked up exactly in
    // cellIndex. A block name seen twice reuses its cell, so its entities are appended.
    void addBlock(const DL_BlockData &data) override
    {
        flush();
        // Paper space draws nothing on the sample.
        std::string lower = data.name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (lower.rfind("*paper_space", 0) == 0) {
            cell = -1;
            return;
        }
        if (lower == "*model_space") {
            cell = 0;
            return;
        }
        const auto it = cellIndex.find(data.name);
        if (it != cellIndex.end()) {
            cell = it->second;
            return;
        }
        cell = int(cells.size());
        cellIndex[data.name] = cell;
        cells.push_back(RawCell{data.name, XY{data.bpx, data.bpy}});
    }
    void endBlock() override
    {
        flush();
        // Entities after a block's end belong to the model space again.
        cell = 0;
    }
    // An old-style POLYLINE ends with its SEQEND; an LWPOLYLINE and a hatch
    // with their entity.
    void endSequence() override { flush(); }
    void endEntity() override
    {
        // While pendingSequence is set, the ends of entities before the SEQEND do not close the
        // polyline; only endSequence does.
        if (!pendingSequence)
            flush();
    }

    void addPolyline(const DL_PolylineData &data) override
    {
        flush();
        if (cell < 0)
            return;
        if (data.flags & (16 | 64)) { // polygon and polyface meshes
            // Counted and not drawn.
            ++ignored["other entities"];
            return;
        }
        pending = std::make_unique<RawShape>();
        pending->cell = cell;
        pending->layer = layerOf();
        // Bit 1 marks a closed polyline. An open one reaches flush and is only counted.
        pendingClosed = (data.flags & 1) != 0;
        pendingSequence = data.number == 0; // its vertices follow as VERTEX entities
    }
    void addVertex(const DL_VertexData &data) override
    {
        // Vertices that come with no polyline pending are dropped.
        if (pending) {
            pending->points.push_back(XY{data.x, data.y});
            pending->bulges.push_back(data.bulge);
        }
    }

    void addCircle(const DL_CircleData &data) override
    {
        if (begin())
            circles.push_back(RawCircle{cell, layerOf(), XY{data.cx, data.cy}, data.radius});
    }

    // SOLID and TRACE: corners 1, 2, 4, 3 around (a triangle repeats 3 as 4).
    void addSolid(const DL_SolidData &data) override { quadrilateral(data); }
    void addTrace(const DL_TraceData &data) override { quadrilateral(data); }

    void addInsert(const DL_InsertData &data) override
    {
        if (begin())
            inserts.push_back(RawInsert{cell, layerOf(), data});
    }

    void addHatch(const DL_HatchData &) override
    {
        flush();
        if (cell < 0)
            return;
        // The hatch's loops and edges arrive through addHatchLoop and addHatchEdge. The hatch is
        // finished at the next flush.
        hatch = std::make_unique<Hatch>();
        hatch->layer = layerOf();
    }
    void addHatchLoop(const DL_HatchLoopData &) override
    {
        if (hatch)
            hatch->loops.emplace_back();
    }
    void addHatchEdge(const DL_HatchEdgeData &edge) override
    {
        // Edges that come before any loop are ignored.
        if (!hatch || hatch->loops.empty())
            return;
        RawShape &loop = hatch->loops.back();
        switch (edge.type) {
        case 0: // a polyline: x, y and the bulge of each vertex
            for (const std::vector<double> &v : edge.vertices) {
                if (v.size() < 2)
                    continue;
                loop.points.push_back(XY{v[0], v[1]});
                loop.bulges.push_back(v.size() > 2 ? v[2] : 0);
            }
            break;
        case 1:
            // Each edge adds only its start point. Its end is the next edge's start, and the loop
            // closes by itself.
            loop.points.push_back(XY{edge.x1, edge.y1});
            loop.bulges.push_back(0);
            break;
        case 2: {
            // Angles in radians; a clockwise arc has them measured clockwise.
            const double sign = edge.ccw ? 1 : -1;
            // The sweep is brought into (0, 2π]. For example, angle1 3π/2 and angle2 π/2 give
            // fmod(-π) = -π, which becomes π. tan(π/4) = 1 is then the bulge of a half circle,
            // negated for a clockwise arc.
            double sweep = std::fmod(edge.angle2 - edge.angle1, 2 * M_PI);
            if (sweep <= 0)
                sweep += 2 * M_PI;
            // A clockwise arc measures its angles clockwise, so its start angle is negated. For
            // example, angle1 π/2 on a clockwise arc starts below the centre.
            const double start = sign * edge.angle1;
            loop.points.push_back(XY{edge.cx + edge.radius * std::cos(start),
                                     edge.cy + edge.radius * std::sin(start)});
            loop.bulges.push_back(sign * std::tan(sweep / 4));
            break;
        }
        default: // ellipse arcs and splines
            hatch->unsupported = true;
            break;
        }
    }

    // Entities that draw no closed area are only counted by kind, after any pending entity is
    // flushed.
    void addLine(const DL_LineData &) override { note("lines"); }
    void addArc(const DL_ArcData &) override { note("open arcs"); }
    void addPoint(const DL_PointData &) override { note("points"); }
    void addEllipse(const DL_EllipseData &) override { note("ellipses"); }
    void addSpline(const DL_SplineData &) override { note("splines"); }
    void addText(const DL_TextData &) override { note("texts"); }
    void addMText(const DL_MTextData &) override { note("texts"); }
    void add3dFace(const DL_3dFaceData &) override { note("other entities"); }
    void addImage(const DL_ImageData &) override { note("other entities"); }
    void addLeader(const DL_LeaderData &) override { note("other entities"); }
    void addXLine(const DL_XLineData &) override { note("other entities"); }
    void addRay(const DL_RayData &) override { note("other entities"); }

    // The entity being read (a polyline's vertices, a hatch's loops) is done.
    void flush()
    {
        if (pending) {
            // A polyline is kept only with its closed flag set, and pendingSequence is cleared
            // with it.
            if (pendingClosed)
                shapes.push_back(std::move(*pending));
            else
                ++ignored["open polylines"];
            pending.reset();
            pendingSequence = false;
        }
        if (hatch) {
            finishHatch();
            hatch.reset();
        }
    }

private:
    struct Hatch
    {
        int layer = 0;
        std::vector<RawShape> loops;
        bool unsupported = false;
    };

    // Starts an entity of one record; false where it draws nothing (paper space).
    bool begin()
    {
        flush();
        return cell >= 0;
    }

    void note(const char *what)
    {
        flush();
        if (cell >= 0)
            ++ignored[what];
    }

    void quadrilateral(const DL_TraceData &data)
    {
        if (!begin())
            return;
        RawShape s;
        s.cell = cell;
        s.layer = layerOf();
        for (int corner : {0, 1, 3, 2})
            s.points.push_back(XY{data.x[corner], data.y[corner]});
        s.bulges.assign(4, 0);
        shapes.push_back(std::move(s));
    }

    // A loop inside an odd number of the hatch's other loops is an island.
    void finishHatch()
    {
        // A single ellipse or spline edge drops the whole hatch, not just that loop.
        if (hatch->unsupported) {
            ++ignored["hatches with ellipse or spline edges"];
            return;
        }
        std::vector<RawShape> &loops = hatch->loops;
        // Loops with fewer than two points go. Two-point loops stay, since two bulged edges can
        // still enclose an area.
        loops.erase(std::remove_if(loops.begin(), loops.end(),
                                   [](const RawShape &l) { return l.points.size() < 2; }),
                    loops.end());
        for (std::size_t i = 0; i < loops.size(); ++i) {
            int around = 0;
            // Only loops of three points or more count as containers, and a loop is tested by its
            // first point. For example, a loop inside an island that lies inside an outer loop is
            // inside 2 loops, so it is not a hole.
            for (std::size_t j = 0; j < loops.size(); ++j)
                if (j != i && loops[j].points.size() >= 3 &&
                    inside(loops[i].points.front(), loops[j].points))
                    ++around;
            loops[i].hole = around % 2 == 1;
            loops[i].cell = cell;
            loops[i].layer = hatch->layer;
        }
        for (RawShape &loop : loops)
            shapes.push_back(std::move(loop));
    }

    int layerOf()
    {
        // The current entity's layer comes from dxflib's attributes. A new name gets the next
        // index in order of appearance.
        const std::string name = getAttributes().getLayer();
        const auto it = layerIndex.find(name);
        if (it != layerIndex.end())
            return it->second;
        const int index = int(layers.size());
        layers.push_back(name);
        layerIndex[name] = index;
        return index;
    }

    int cell = 0; // the block being read; 0 the model space, -1 paper space
    std::map<std::string, int> layerIndex;
    std::unique_ptr<RawShape> pending;
    bool pendingClosed = false;
    bool pendingSequence = false;
    std::unique_ptr<Hatch> hatch;
};

// The drawing's first and last lines say whether dxflib can make sense of it:
// dxflib itself reads anything and says nothing.
void checkShape(const std::string &path)
{
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code)
        throw Failure{"cannot be read"};
    // 1 << 30 bytes, so the message says 1024 MB.
    if (size > kMaxFileBytes)
        throw Failure{"is larger than " + std::to_string(kMaxFileBytes >> 20) +
                      " MB, the bound this program sets itself"};
    std::ifstream in(path, std::ios::binary);
    // At most the first 4096 bytes are read, and a shorter file is read whole. An empty file gives
    // an empty head and fails the SECTION test below.
    std::string head(std::size_t(std::min<std::uintmax_t>(size, 4096)), '\0');
    if (!in.read(&head[0], std::streamsize(head.size())))
        throw Failure{"cannot be read"};
    if (head.rfind("AutoCAD Binary DXF", 0) == 0)
        throw Failure{
            "is a binary DXF drawing, which this program does not read (save it as an ASCII DXF)"};
    // The first two non-blank tokens must be the group code "0" and "SECTION", as in "
    // 0\nSECTION\n".
    std::size_t first = head.find_first_not_of(" \t\r\n");
    std::size_t firstEnd = head.find_first_of("\r\n", first);
    std::size_t second = head.find_first_not_of(" \t\r\n", firstEnd);
    std::size_t secondEnd = head.find_first_of(" \t\r\n", second);
    if (first == std::string::npos || second == std::string::npos ||
        head.substr(first, firstEnd - first) != "0" ||
        head.substr(second, secondEnd - second) != "SECTION")
        throw Failure{"is not a DXF drawing: it does not begin with a SECTION"};
    const std::uintmax_t tailSize = std::min<std::uintmax_t>(size, 64);
    std::string tail(std::size_t(tailSize), '\0');
    in.seekg(std::streamoff(size - tailSize));
    if (!in.read(&tail[0], std::streamsize(tail.size())))
        throw Failure{"cannot be read"};
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    // The last non-blank characters within the final 64 bytes must be "EOF", as in "  0\nEOF\n".
    if (last == std::string::npos || last < 2 || tail.compare(last - 2, 3, "EOF") != 0)
        throw Failure{"ends before its EOF: the drawing is cut short"};
}

// The collected drawing in whole nanometres.
class Converter
{
public:
    // For example, a unit of 1e-6 m gives a scale of 1000, so 1.5 drawing units become 1500 nm.
    Converter(const Collector &c, double unitMetres) : c_(c), scale_(unitMetres / kDbUnitMetres) {}

    void into(gds::Library &lib)
    {
        lib.dbUnitMetres = kDbUnitMetres;
        lib.dbUnitAm = kDbUnitAm;
        lib.userUnitsPerDb = 1e-3L;
        lib.onlyTopCell = kModelSpace;
        // Layers listed by name.
        std::vector<int> order(c_.layers.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            return c_.layers[std::size_t(a)] < c_.layers[std::size_t(b)];
        });
        layerKey_.assign(order.size(), 0);
        for (std::size_t k = 0; k < order.size(); ++k) {
            layerKey_[std::size_t(order[k])] = int(k);
            lib.layerNames.push_back(c_.layers[std::size_t(order[k])]);
        }
        zero_ = -1;
        for (std::size_t i = 0; i < c_.layers.size(); ++i)
            if (c_.layers[i] == "0")
                zero_ = int(i);
        // byCell_ holds each cell's entity indices, so each cell is filled without scanning every
        // entity.
        byCell_.assign(c_.cells.size(), Contents());
        for (std::size_t i = 0; i < c_.shapes.size(); ++i)
            byCell_[std::size_t(c_.shapes[i].cell)].shapes.push_back(i);
        for (std::size_t i = 0; i < c_.circles.size(); ++i)
            byCell_[std::size_t(c_.circles[i].cell)].circles.push_back(i);
        for (std::size_t i = 0; i < c_.inserts.size(); ++i)
            byCell_[std::size_t(c_.inserts[i].cell)].inserts.push_back(i);
        inherits_.assign(c_.cells.size(), Inherits::Unknown);

        // Every cell as drawn, then the blocks that take their INSERT's layer
        // as inserted on each such layer; all are known before any is filled.
        variants_.clear();
        variantIndex_.clear();
        // The first variants match the collected cells one for one, with layer "0" standing for
        // itself, so variant v below cells.size() is cell v.
        for (std::size_t i = 0; i < c_.cells.size(); ++i)
            variants_.push_back(Variant{int(i), zero_});
        for (std::size_t v = 0; v < variants_.size(); ++v) {
            // Copied by value: variantOf can push onto variants_ while this loop walks it, and
            // that may move its elements. Variants added during the walk are walked too, so nested
            // copies are found.
            const Variant at = variants_[v];
            for (std::size_t i : byCell_[std::size_t(at.cell)].inserts)
                variantOf(c_.inserts[i], at.zeroAs);
        }
        lib.cells.resize(variants_.size());
        for (std::size_t v = 0; v < variants_.size(); ++v) {
            const Variant &at = variants_[v];
            std::string name = c_.cells[std::size_t(at.cell)].name;
            if (v >= c_.cells.size()) {
                // A copy is named like "block (layer metal)". If that name is already a library
                // cell or a block, " 2", " 3" and so on are tried in turn.
                const std::string copy = name + " (layer " + c_.layers[std::size_t(at.zeroAs)] + ")";
                name = copy;
                for (int n = 2; lib.cellIndex.count(name) || c_.cellIndex.count(name); ++n)
                    name = copy + " " + std::to_string(n);
            }
            lib.cells[v].name = name;
            lib.cells[v].offset = -1;
            lib.cellIndex[name] = int(v);
        }
        for (std::size_t v = 0; v < variants_.size(); ++v) {
            const Variant at = variants_[v];
            gds::Cell &cell = lib.cells[v];
            const Contents &in = byCell_[std::size_t(at.cell)];
            for (std::size_t i : in.shapes)
                shape(c_.shapes[i], cell, at.zeroAs);
            for (std::size_t i : in.circles)
                circle(c_.circles[i], cell, at.zeroAs);
            for (std::size_t i : in.inserts) {
                // Every variant's inserts were already resolved with the same zeroAs above. This
                // call therefore finds the existing variant in variantIndex_ and adds none.
                const int placed = variantOf(c_.inserts[i], at.zeroAs);
                insert(c_.inserts[i], cell,
                       placed < 0 ? c_.inserts[i].data.name : lib.cells[std::size_t(placed)].name);
            }
        }
    }

private:
    // A block's entities on layer "0" take the layer of the INSERT that
    // places them, as every DXF editor draws them; in the model space "0" is
    // a layer like any other. `zeroAs` is the layer "0" stands for in the
    // cell being filled (layer "0" itself where nothing is inherited).
    struct Contents
    {
        std::vector<std::size_t> shapes, circles, inserts;
    };
    struct Variant
    {
        int cell;   // the collected cell
        int zeroAs; // the layer its layer-"0" entities are drawn on
    };
    enum class Inherits { Unknown, Visiting, No, Yes };

    int layerFor(int layer, int zeroAs) const
    {
        // Layer "0" is replaced by zeroAs when zeroAs is set; every layer is then mapped to its
        // sorted key.
        return layerKey_[std::size_t(layer == zero_ && zeroAs >= 0 ? zeroAs : layer)];
    }

    // Whether a cell draws anything on layer "0", itself or through its own
    // INSERTs on layer "0" (a cycle is refused later, when the references
    // are resolved).
    bool inherits(int cell)
    {
        Inherits &state = inherits_[std::size_t(cell)];
        if (state == Inherits::Yes || state == Inherits::No || state == Inherits::Visiting)
            return state == Inherits::Yes;
        state = Inherits::Visiting;
        bool yes = false;
        const Contents &in = byCell_[std::size_t(cell)];
        for (std::size_t i : in.shapes)
            yes = yes || c_.shapes[i].layer == zero_;
        for (std::size_t i : in.circles)
            yes = yes || c_.circles[i].layer == zero_;
        for (std::size_t i : in.inserts) {
            const RawInsert &r = c_.inserts[i];
            const auto child = c_.cellIndex.find(r.data.name);
            // Only inserts on layer "0" pass inheritance on. An insert on any other layer already
            // fixes its child's layer "0" to that layer.
            yes = yes || (r.layer == zero_ && child != c_.cellIndex.end() && inherits(child->second));
        }
        inherits_[std::size_t(cell)] = yes ? Inherits::Yes : Inherits::No;
        return yes;
    }

    // The cell an INSERT places, in a cell whose layer "0" stands for
    // `zeroAs`: the block itself, or its copy with layer "0" drawn on the
    // INSERT's layer. A block that is not defined stays a reference by name
    // (refused when the references are resolved): -1.
    int variantOf(const RawInsert &r, int zeroAs)
    {
        const auto child = c_.cellIndex.find(r.data.name);
        if (child == c_.cellIndex.end())
            return -1;
        // For example, block A inserted on "metal" holds an insert of B on "0". In A's metal copy,
        // B is placed on "metal" and so gets its own metal copy.
        const int layer = r.layer == zero_ ? zeroAs : r.layer;
        // No copy is needed when the drawing has no layer "0", when the target layer is "0"
        // itself, or when the block draws nothing on "0".
        if (zero_ < 0 || layer == zero_ || !inherits(child->second))
            return child->second;
        const auto key = std::make_pair(child->second, layer);
        const auto found = variantIndex_.find(key);
        if (found != variantIndex_.end())
            return found->second;
        const int index = int(variants_.size());
        variants_.push_back(Variant{child->second, layer});
        variantIndex_[key] = index;
        return index;
    }

    std::int64_t db(double v) const
    {
        const double scaled = v * scale_;
        // Written as !(x < bound), so NaN and infinities also fail. The bound 9.0e15 lies just
        // below 2^53.
        if (!(std::fabs(scaled) < 9.0e15)) // within 2^53: whole nanometres exactly
            throw Failure{"a coordinate or size of " + number(v) +
                          " lies beyond what a mask can hold"};
        // Rounded to the nearest whole nanometre.
        return std::llround(scaled);
    }
    gds::Point point(const XY &p, int cell) const
    {
        // For example, with a block base of (10,0) mm, the point (12,3) mm becomes (2,3) mm, which
        // is (2000000, 3000000) nm.
        const XY &base = c_.cells[std::size_t(cell)].base;
        return gds::Point{db(p.x - base.x), db(p.y - base.y)};
    }
    static std::string number(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return text;
    }

    void shape(const RawShape &s, gds::Cell &cell, int zeroAs) const
    {
        gds::Polygon p;
        p.key = gds::LayerKey{layerFor(s.layer, zeroAs), 0};
        p.offset = -1;
        p.hole = s.hole;
        bool arcs = false;
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const gds::Point at = point(s.points[i], s.cell);
            // A missing or non-finite bulge counts as a straight edge.
            const double bulge =
                i < s.bulges.size() && std::isfinite(s.bulges[i]) ? s.bulges[i] : 0;
            if (!p.points.empty() && p.points.back() == at) {
                p.bulges.back() = bulge; // the edge of no length goes; the next one stays
                continue;
            }
            p.points.push_back(at);
            p.bulges.push_back(bulge);
        }
        // A last point that repeats the first is dropped, because the ring closes by itself. Its
        // bulge belonged to an edge of no length.
        if (p.points.size() > 1 && p.points.front() == p.points.back()) {
            p.points.pop_back();
            p.bulges.pop_back();
        }
        for (double b : p.bulges)
            arcs = arcs || b != 0;
        // A polygon with only straight edges keeps no bulge list.
        if (!arcs)
            p.bulges.clear();
        // Three points are needed, or two joined by an arc, as in a circle drawn as two half arcs.
        // Anything smaller is dropped without being counted.
        if (p.points.size() >= 3 || (arcs && p.points.size() == 2))
            cell.polygons.push_back(std::move(p));
    }

    void circle(const RawCircle &c, gds::Cell &cell, int zeroAs) const
    {
        // A circle becomes a round-ended path of one point whose width is the diameter. For
        // example, a radius of 5 µm gives a width of 10000 nm. A radius that rounds to 0 nm or
        // less is dropped.
        gds::PathElement disc;
        disc.key = gds::LayerKey{layerFor(c.layer, zeroAs), 0};
        disc.points = {point(c.centre, c.cell)};
        disc.widthDb = db(2 * c.radius);
        disc.end = gds::PathEnd::Round;
        disc.offset = -1;
        if (disc.widthDb > 0)
            cell.paths.push_back(std::move(disc));
    }

    void insert(const RawInsert &raw, gds::Cell &cell, const std::string &placed) const
    {
        const DL_InsertData &d = raw.data;
        const double sx = d.sx, sy = d.sy;
        // sx must be finite and non-zero, and |sy| must equal |sx| within a relative 1e-9. For
        // example, sx 2 with sy -2 passes as a mirror, and sx 2 with sy 3 fails.
        if (!(std::fabs(sx) > 0) || !std::isfinite(sx) || !std::isfinite(sy) ||
            std::fabs(std::fabs(sx) - std::fabs(sy)) > 1e-9 * std::fabs(sx))
            throw Failure{"the INSERT of block '" + d.name + "' scales by " + number(sx) +
                          " across and " + number(sy) +
                          " down: only the same scale both ways is drawn"};
        if (d.cols < 1 || d.rows < 1 || d.cols > 32767 || d.rows > 32767)
            throw Failure{"the INSERT of block '" + d.name + "' has " + std::to_string(d.cols) +
                          " x " + std::to_string(d.rows) + " copies: counts must be 1 to 32767"};
        gds::Reference ref;
        ref.cellName = placed;
        ref.offset = -1;
        ref.magnification = std::fabs(sx);
        // Mirrored across (x -> -x) is reflected about x and turned by 180°.
        ref.reflect = (sx < 0) != (sy < 0);
        // For example, sx -1, sy 1 at 30° gives reflect true and 210°. sx -1, sy -1 gives no
        // reflection and 210°, a plain turn. fmod keeps a negative angle negative, so -90 stays
        // -90.
        ref.angleDeg = std::fmod(d.angle + (sx < 0 ? 180.0 : 0.0), 360.0);
        const XY &base = c_.cells[std::size_t(raw.cell)].base;
        ref.origin = gds::Point{db(d.ipx - base.x), db(d.ipy - base.y)};
        ref.columns = d.cols;
        ref.rows = d.rows;
        ref.array = d.cols > 1 || d.rows > 1;
        const double a = d.angle * M_PI / 180;
        // columnEnd lies a whole array length along the turned column direction. For example, 3
        // columns at a spacing of 10 units, at angle 0 and scale 1000, give origin plus (30000,
        // 0). rowEnd uses the direction turned by 90°, (-sin a, cos a).
        ref.columnEnd = gds::Point{ref.origin.x + db(d.cols * d.colSp * std::cos(a)),
                                   ref.origin.y + db(d.cols * d.colSp * std::sin(a))};
        ref.rowEnd = gds::Point{ref.origin.x + db(-d.rows * d.rowSp * std::sin(a)),
                                ref.origin.y + db(d.rows * d.rowSp * std::cos(a))};
        cell.references.push_back(std::move(ref));
    }

    const Collector &c_;
    double scale_;
    std::vector<int> layerKey_;
    int zero_ = -1; // layer "0"; -1 when the drawing has none
    std::vector<Contents> byCell_;
    std::vector<Inherits> inherits_;
    std::vector<Variant> variants_;
    std::map<std::pair<int, int>, int> variantIndex_;
};

} // namespace

bool dxfSupported()
{
    // Always true here, since this reader is built with dxflib.
    return true;
}

bool readDxfFile(const std::string &path, double unitMetres, gds::Library &library,
                 gds::GdsError &error, std::string &ignored, DxfUnitRead *unitRead)
{
    // The library and outputs are reset first, so every failure path leaves them empty. error
    // names the path with -1 as its position.
    library = gds::Library();
    library.fileName = path;
    ignored.clear();
    error = gds::GdsError{path, -1, ""};
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (code || !std::filesystem::exists(status)) {
        error.what = "cannot be opened";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error.what = "is not a file";
        return false;
    }
    try {
        checkShape(path);
        Collector collector;
        DL_Dxf dxf;
        // dxf.in returning false is reported as "cannot be opened".
        if (!dxf.in(path, &collector))
            throw Failure{"cannot be opened"};
        // No later callback closes the last entity, so it is flushed here.
        collector.flush();
        double unit = insunitsMetres(collector.insunits);
        const bool fromHeader = unit != 0;
        if (!fromHeader)
            unit = unitMetres > 0 ? unitMetres : 1e-6;
        if (unitRead)
            *unitRead = DxfUnitRead{unit, fromHeader};
        Converter(collector, unit).into(library);
        // Each kind becomes "count name", joined by commas, for example "3 lines, 1 open
        // polylines".
        for (const auto &entry : collector.ignored) {
            if (!ignored.empty())
                ignored += ", ";
            ignored += std::to_string(entry.second) + " " + entry.first;
        }
    } catch (const Failure &f) {
        library = gds::Library();
        error.what = f.what;
        return false;
    } catch (const std::exception &e) {
        // Other exceptions, such as a failed allocation, are reported as "cannot be read: "
        // followed by their text.
        library = gds::Library();
        error.what = std::string("cannot be read: ") + e.what();
        return false;
    }
    library.fileName = path;
    // Linking the cell references can still fail here, for example for an undefined block or a
    // cycle of inserts. The library is then emptied, and error is left as resolveHierarchy set it.
    if (!gds::resolveHierarchy(library, error)) {
        library = gds::Library();
        return false;
    }
    return true;
}

} // namespace layout
