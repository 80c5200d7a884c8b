// The stream reader: reals decoded exactly, what a library offers (layers
// with their element counts, top cells), what is skipped, and every kind of
// broken file turned into one message naming the file, the record's byte
// offset and the fault.
#include "gds/gds_flatten.h"
#include "gds/gds_layers.h"
#include "gds/gds_reader.h"
#include "gds/gds_records.h"
#include "tests/gds/gds_stream_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using gdstest::Bytes;
using gdstest::GdsWriter;
using gdstest::Placement;

// Each case pairs eight stream bytes with the exact long double they stand for, and EXPECT_EQ
// compares without tolerance, so a decoder that rounds through a narrower type or a lossy power of
// 16 fails here.
TEST(GdsReal8, DecodedExactly)
{
    const struct
    {
        Bytes bytes;
        long double value;
    } cases[] = {
        {{0x41, 0x10, 0, 0, 0, 0, 0, 0}, 1.0L},          // 1/16 * 16
        {{0x40, 0x80, 0, 0, 0, 0, 0, 0}, 0.5L},          // 8/16
        {{0xC1, 0x20, 0, 0, 0, 0, 0, 0}, -2.0L},
        {{0x42, 0x64, 0, 0, 0, 0, 0, 0}, 100.0L},        // 0x64 / 256 * 256
        {{0x00, 0, 0, 0, 0, 0, 0, 0}, 0.0L},
        {{0x40, 0, 0, 0, 0, 0, 0, 1}, std::ldexp(1.0L, -56)}, // the least fraction bit
        {{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16.0L - std::ldexp(1.0L, -52)},
    };
    // The long double value is printed as a double in the failure message, since gtest's output of
    // the long double is less readable.
    for (const auto &c : cases)
        EXPECT_EQ(gds::readReal8(c.bytes.data()).value(), c.value) << double(c.value);
    // Through the writer's encoding and back, for values a library uses.
    for (double v : {1e-3, 1e-9, 1e-6, 2.5e-10, 90.0, 1.5, -7.25, 123456.789}) {
        // The writer's encoding goes to double precision, so the decoded value must narrow back to
        // exactly the double that went in; 1e-3 and 1e-9 test rounding, -7.25 the sign bit.
        const Bytes b = gdstest::encodeReal8(v);
        EXPECT_EQ(double(gds::readReal8(b.data()).value()), v);
    }
}

// The writer's argument is the database unit in metres: 1e-9 m is 1'000'000'000 attometres, and
// with a user unit of 1e-6 m that gives 1e-3 user units per database unit, as checked below.
TEST(GdsLibrary, UnitsLayersAndTopCells)
{
    GdsWriter w(1e-9);
    w.beginCell("LEAF");
    w.rect(1, 0, 0, 10, 10);
    w.rect(1, 20, 0, 30, 10);
    // Layer 1, width 4, path type 0, no extensions, datatype 2: it is counted apart from the
    // rectangles on 1/0.
    w.path(1, 4, {{0, 0}, {5, 0}}, 0, 0, 0, 2);
    // A box on layer 5, datatype 3 is counted as a polygon, as the expected table shows.
    w.box(5, 3, 0, 0, 2, 2);
    // Layer 7 must not appear among the four layers below.
    w.textAndNode(7);
    w.endCell();
    w.beginCell("FIRST");
    w.sref("LEAF", 0, 0);
    w.endCell();
    w.beginCell("MIDDLE");
    w.path(2, 6, {{0, 0}, {0, 9}});
    w.endCell();
    w.beginCell("SECOND");
    // A 2 x 2 array of MIDDLE: four placements of its one path when SECOND is flattened.
    w.aref("MIDDLE", 2, 2, {0, 0}, {20, 0}, {0, 20});
    w.sref("LEAF", 0, 0);
    w.endCell();
    const Bytes bytes = w.finish();
    gds::Library lib;
    gds::GdsError e;
    ASSERT_TRUE(gds::readGdsBytes(bytes.data(), bytes.size(), "lib.gds", lib, e)) << e.message();
    EXPECT_EQ(lib.name, "TESTLIB");
    EXPECT_EQ(lib.dbUnitAm, 1'000'000'000);
    EXPECT_EQ(double(lib.userUnitsPerDb), 1e-3);
    // FIRST and SECOND are referenced by no cell; LEAF and MIDDLE are referenced and so are not
    // top cells.
    EXPECT_EQ(gds::topCells(lib), (std::vector<std::string>{"FIRST", "SECOND"}));
    // The order checked below is ascending by layer, then datatype (1/0, 1/2, 2/0, 5/3), not the
    // order the elements were written in (1/0, 1/2, 5/3, 2/0).
    const std::vector<gds::LayerCount> layers = gds::layerCounts(lib);
    // Text and node (layer 7) draw nothing and are not listed.
    ASSERT_EQ(layers.size(), 4u);
    const struct
    {
        int layer, datatype;
        std::int64_t polygons, paths;
    } expected[] = {{1, 0, 2, 0}, {1, 2, 0, 1}, {2, 0, 0, 1}, {5, 3, 1, 0}};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(layers[i].key.layer, expected[i].layer) << i;
        EXPECT_EQ(layers[i].key.datatype, expected[i].datatype) << i;
        EXPECT_EQ(layers[i].polygons, expected[i].polygons) << i;
        EXPECT_EQ(layers[i].paths, expected[i].paths) << i;
    }
    // Children come before their parents.
    std::vector<int> position(lib.cells.size());
    for (std::size_t i = 0; i < lib.childrenFirst.size(); ++i)
        position[std::size_t(lib.childrenFirst[i])] = int(i);
    for (std::size_t c = 0; c < lib.cells.size(); ++c)
        for (const gds::Reference &ref : lib.cells[c].references)
            EXPECT_LT(position[std::size_t(ref.cell)], position[c]) << lib.cells[c].name;
    // Flattening SECOND: 4 instances of MIDDLE's path and LEAF's 4 shapes.
    std::set<gds::LayerKey> all;
    // Every listed layer is requested, so no shape is left out by the layer filter.
    for (const gds::LayerCount &c : layers)
        all.insert(c.key);
    gds::FlatLayout flat;
    ASSERT_TRUE(gds::flatten(lib, "SECOND", all, gds::FlattenLimits(), flat, e)) << e.message();
    // MIDDLE's path placed 4 times plus LEAF's two rectangles, path and box: 4 + 4 = 8; text and
    // node add nothing.
    EXPECT_EQ(flat.shapes, 8u);
}

// A broken file and what the reader must say about it: the text after
// "record at byte <offset>: ", the offset found while the file was made.
struct BrokenCase
{
    const char *name;
    // make writes into offset the byte position of the record the message must name, found while
    // the bytes are written.
    std::function<Bytes(std::int64_t &offset)> make;
    // Compared as a prefix of GdsError::what, so a message may go on after it.
    const char *what;
    // When set, reading must succeed and the error must come from flatten instead.
    bool whenFlattened = false; // the fault shows only when TOP is flattened
};

// gtest prints each parameter by its name instead of dumping the struct's bytes.
void PrintTo(const BrokenCase &c, std::ostream *os)
{
    *os << c.name;
}

// A whole, valid library with cells LEAF and TOP, for cutting and corrupting.
Bytes validLibrary(std::int64_t *xyOffset = nullptr)
{
    GdsWriter w;
    w.beginCell("LEAF");
    w.rect(1, 0, 0, 10, 10);
    w.endCell();
    w.beginCell("TOP");
    w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
    w.i16(GdsWriter::LAYER, {1});
    w.i16(GdsWriter::DATATYPE, {0});
    // The offset is taken just before the XY record, so the cases below can cut or corrupt that
    // record's header and data.
    if (xyOffset)
        *xyOffset = std::int64_t(w.offset());
    // Four points of 8 bytes each plus the 4-byte header make the XY record 36 bytes long.
    w.xy({{0, 0}, {5, 0}, {5, 5}, {0, 0}});
    w.record(GdsWriter::ENDEL, GdsWriter::NODATA);
    // The reference keeps LEAF from being a top cell and makes the file end with more records
    // after the cut point.
    w.sref("LEAF", 20, 0);
    w.endCell();
    return w.finish();
}

// A library up to TOP's first element, for cases that add their own.
GdsWriter startTop()
{
    GdsWriter w;
    w.beginCell("TOP");
    return w;
}

Bytes finishTop(GdsWriter &w)
{
    w.endCell();
    return w.finish();
}

// Each case sets `at` to the offset the reader must report; most corrupt validLibrary's XY record,
// the rest build a small library with one fault.
const BrokenCase kBroken[] = {
    {"TruncatedInsideARecord",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // Ten bytes remain from the XY record's start while its header claims 36.
         b.resize(std::size_t(at) + 10); // XY needs 36 bytes
         return b;
     },
     "record length 36 overruns the end of the file (10 bytes left)"},
    {"TruncatedBetweenRecords",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // The cut falls exactly between records, so no record is broken; the file simply stops
         // before ENDLIB.
         b.resize(std::size_t(at));
         return b;
     },
     "the file ends before ENDLIB"},
    {"TruncatedInsideAHeader",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // Only 2 of the 4 header bytes remain.
         b.resize(std::size_t(at) + 2);
         return b;
     },
     "the file ends inside a record header"},
    {"LengthOverrunsTheFile",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // The two length bytes are big-endian: 0xFF, 0xF0 give 65520, far past the end of the
         // file.
         b[std::size_t(at)] = 0xFF;
         b[std::size_t(at) + 1] = 0xF0;
         return b;
     },
     "record length 65520 overruns the end of the file"},
    {"OddLength",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // The high length byte is 0 here (36 fits in one byte), so setting the low byte to 37
         // makes the length 37.
         b[std::size_t(at) + 1] = 37;
         return b;
     },
     "record length 37 is odd"},
    {"LengthShorterThanItsHeader",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // A length of 2 cannot even hold the 4-byte header it belongs to.
         b[std::size_t(at)] = 0;
         b[std::size_t(at) + 1] = 2;
         return b;
     },
     "record length 2 is shorter than its 4-byte header"},
    {"ZeroLengthRecord",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // A zero length would leave the next record at the same offset; it is refused with the
         // same message as 2.
         b[std::size_t(at)] = 0;
         b[std::size_t(at) + 1] = 0;
         return b;
     },
     "record length 0 is shorter than its 4-byte header"},
    {"UnknownRecordType",
     [](std::int64_t &at) {
         Bytes b = validLibrary(&at);
         // The third header byte is the record type; 0x70 is not one the reader knows.
         b[std::size_t(at) + 2] = 0x70;
         return b;
     },
     "unknown record type 0x70"},
    {"NotAStreamFile",
     [](std::int64_t &at) {
         // The text's first two characters are read as a big-endian record length, so the reader
         // fails at the very first record, offset 0.
         at = 0;
         const std::string text = "P4\n3 2\n\x01\x02\x03";
         return Bytes(text.begin(), text.end());
     },
     "record length 20532 overruns the end of the file"},
    {"DoesNotStartWithHeader",
     [](std::int64_t &at) {
         // With false the writer emits none of the library's opening records, so the case writes
         // BGNLIB first by hand.
         GdsWriter w(1e-6, false);
         at = 0;
         // BGNLIB holds twelve 2-byte dates, all zero here.
         w.i16(GdsWriter::BGNLIB, std::vector<int>(12, 0));
         return w.finish();
     },
     "the file starts with BGNLIB, not HEADER: not a GDSII stream"},
    {"RecordOutOfPlace",
     [](std::int64_t &at) {
         GdsWriter w;
         // At library level, after the writer's opening records, an XY record has no element to
         // belong to.
         at = std::int64_t(w.offset());
         w.xy({{0, 0}});
         return w.finish();
     },
     "unexpected XY in the library"},
    {"RecordForAnotherElement",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
         w.i16(GdsWriter::LAYER, {1});
         // WIDTH is only allowed in a path, so inside BOUNDARY it is out of place and reported at
         // its own offset.
         at = std::int64_t(w.offset());
         w.i32(GdsWriter::WIDTH, {5});
         return finishTop(w);
     },
     "unexpected WIDTH in BOUNDARY"},
    {"WrongDataType",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
         at = std::int64_t(w.offset());
         // LAYER must be a 2-byte integer; written as a 4-byte one, it is refused by data type.
         w.i32(GdsWriter::LAYER, {1});
         return finishTop(w);
     },
     "LAYER holds 4-byte integer, expected 2-byte integer"},
    {"XyNotWholePoints",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
         at = std::int64_t(w.offset());
         // Three 4-byte integers make 12 bytes, but a point takes 8.
         w.i32(GdsWriter::XY, {0, 0, 1});
         return finishTop(w);
     },
     "XY holds 12 bytes, not a whole number of points"},
    // The points of several XY records together still too few.
    {"BoundaryOfTwoPointsInTwoRecords",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
         w.i16(GdsWriter::LAYER, {1});
         w.i16(GdsWriter::DATATYPE, {0});
         at = std::int64_t(w.offset());
         // With one point per record the two points go in two XY records; the offset is that of
         // the first, where the element's points begin.
         w.xyPointsPerRecord = 1;
         w.xy({{0, 0}, {1, 0}});
         w.record(GdsWriter::ENDEL, GdsWriter::NODATA);
         return finishTop(w);
     },
     "BOUNDARY with 2 points, it needs at least 3"},
    // Numbers far out of range are said as numbers, not as 76 digits or 0.
    {"UnitsOfAZeptometre",
     [](std::int64_t &at) {
         GdsWriter w(1e-6, false);
         // A hand-written HEADER and BGNLIB, so the UNITS record's offset can be taken before it.
         w.i16(GdsWriter::HEADER, {600});
         w.i16(GdsWriter::BGNLIB, std::vector<int>(12, 0));
         at = std::int64_t(w.offset());
         // UNITS holds two 8-byte reals: user units per database unit, then the database unit in
         // metres.
         Bytes units = gdstest::encodeReal8(1e-3);
         // 1e-21 m lies below the 1e-18 m the reader accepts, and must appear in the message as
         // 1e-21.
         const Bytes db = gdstest::encodeReal8(1e-21);
         units.insert(units.end(), db.begin(), db.end());
         w.record(GdsWriter::UNITS, GdsWriter::R64, units);
         return w.finish();
     },
     "UNITS gives a database unit of 1e-21 m, outside 1e-18 m to 9 m"},
    {"AngleOutOfRange",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::SREF, GdsWriter::NODATA);
         w.ascii(GdsWriter::SNAME, "TOP");
         // STRANS with all bits clear: no reflection and no absolute flags, so only the ANGLE
         // value itself is at fault.
         w.record(GdsWriter::STRANS, GdsWriter::BITS, Bytes{0, 0});
         at = std::int64_t(w.offset());
         w.real(GdsWriter::ANGLE, 1e60);
         return finishTop(w);
     },
     "ANGLE 1e+60 is out of range"},
    {"BoundaryWithoutLayer",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         // The missing LAYER is only known at ENDEL, but the offset named is the BOUNDARY record
         // where the element starts.
         at = std::int64_t(w.offset());
         w.record(GdsWriter::BOUNDARY, GdsWriter::NODATA);
         w.i16(GdsWriter::DATATYPE, {0});
         w.xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
         w.record(GdsWriter::ENDEL, GdsWriter::NODATA);
         return finishTop(w);
     },
     "BOUNDARY without LAYER"},
    {"PathTypeThree",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::PATH, GdsWriter::NODATA);
         at = std::int64_t(w.offset());
         // The reader accepts path types 0, 1, 2 and 4 only.
         w.i16(GdsWriter::PATHTYPE, {3});
         return finishTop(w);
     },
     "PATHTYPE 3 is not one of 0, 1, 2 and 4"},
    {"ArrayOfNoColumns",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::AREF, GdsWriter::NODATA);
         w.ascii(GdsWriter::SNAME, "TOP");
         at = std::int64_t(w.offset());
         // 0 columns and 4 rows; each count must be at least 1.
         w.i16(GdsWriter::COLROW, {0, 4});
         return finishTop(w);
     },
     "COLROW 0 x 4: counts must be 1 or more"},
    {"MagnificationZero",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::SREF, GdsWriter::NODATA);
         w.ascii(GdsWriter::SNAME, "TOP");
         w.record(GdsWriter::STRANS, GdsWriter::BITS, Bytes{0, 0});
         at = std::int64_t(w.offset());
         // MAG must be above 0; zero would collapse every placed shape to a point.
         w.real(GdsWriter::MAG, 0);
         return finishTop(w);
     },
     "MAG 0 is not above 0"},
    {"AbsoluteMagnification",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.record(GdsWriter::SREF, GdsWriter::NODATA);
         w.ascii(GdsWriter::SNAME, "TOP");
         at = std::int64_t(w.offset());
         // The second STRANS byte sets a flag the reader refuses to apply, so the error names this
         // record.
         w.record(GdsWriter::STRANS, GdsWriter::BITS, Bytes{0, 4});
         return finishTop(w);
     },
     "STRANS with an absolute magnification or angle, which this reader does not apply"},
    {"SecondCellOfTheSameName",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("A");
         w.endCell();
         // BGNSTR is written by hand instead of through beginCell, so the offset can be taken at
         // STRNAME, where the repeated name is read.
         w.i16(GdsWriter::BGNSTR, std::vector<int>(12, 1));
         at = std::int64_t(w.offset());
         w.ascii(GdsWriter::STRNAME, "A");
         w.endCell();
         return w.finish();
     },
     "a second cell named 'A'"},
    {"NoUnits",
     [](std::int64_t &at) {
         GdsWriter w(1e-6, false);
         w.i16(GdsWriter::HEADER, {600});
         w.i16(GdsWriter::BGNLIB, std::vector<int>(12, 0));
         at = std::int64_t(w.offset());
         // BGNSTR comes straight after BGNLIB, with no UNITS before it.
         w.beginCell("A");
         return w.finish();
     },
     "BGNSTR before UNITS"},
    {"ReferenceToAMissingCell",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         w.rect(1, 0, 0, 1, 1);
         at = std::int64_t(w.offset());
         // The name is resolved only after all cells are read, yet the message points at this
         // SREF.
         w.sref("GONE", 0, 0);
         return finishTop(w);
     },
     "reference to a missing cell 'GONE'"},
    {"ReferenceLoop",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("TOP");
         // TOP -> A -> B -> A: the loop is between A and B, reached through TOP, and the second
         // link is an array reference.
         w.sref("A", 0, 0);
         w.endCell();
         w.beginCell("A");
         w.rect(1, 0, 0, 1, 1);
         at = std::int64_t(w.offset());
         // The offset is A's reference to B, the first record on the loop as the expected message
         // lists it.
         w.sref("B", 0, 0);
         w.endCell();
         w.beginCell("B");
         w.aref("A", 2, 2, {0, 0}, {2, 0}, {0, 2});
         w.endCell();
         return w.finish();
     },
     "reference loop A -> B -> A"},
    {"CellReferencingItself",
     [](std::int64_t &at) {
         GdsWriter w = startTop();
         // A cell that places itself is a loop of length one.
         at = std::int64_t(w.offset());
         w.sref("TOP", 5, 5);
         return finishTop(w);
     },
     "reference loop TOP -> TOP"},
    {"HierarchyTooDeep",
     [](std::int64_t &at) {
         GdsWriter w;
         // Cells C0 .. C1000 make one chain: C0 holds a rectangle and each Ck places C(k-1), so
         // C1000 is the first cell beyond the depth bound and its BGNSTR is the reported offset.
         for (int level = 0; level <= gds::kMaxHierarchyDepth; ++level) {
             if (level == gds::kMaxHierarchyDepth)
                 at = std::int64_t(w.offset());
             w.beginCell("C" + std::to_string(level));
             if (level == 0)
                 w.rect(1, 0, 0, 1, 1);
             else
                 w.sref("C" + std::to_string(level - 1), 1, 0);
             w.endCell();
         }
         return w.finish();
     },
     "cell 'C1000' nests references more than 1000 levels deep"},
    // 32767 x 32767 instances of one rectangle: 1.07e9 shapes.
    {"HugeArray",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("U");
         w.rect(1, 0, 0, 1, 1);
         w.endCell();
         w.beginCell("TOP");
         at = std::int64_t(w.offset());
         // 32767 x 32767 = 1'073'676'289 instances at a step of 2, far past the default bound of
         // 5'000'000 shapes.
         w.aref("U", 32767, 32767, {0, 0}, {65534, 0}, {0, 65534});
         w.endCell();
         return w.finish();
     },
     "flattening cell 'TOP' gives more than 5000000 shapes, the bound this program sets itself", true},
    // Each array alone is within the bound; the bound is crossed in MID,
    // which is where the message points, not at TOP's plain reference.
    {"HugeNestedArrays",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("U");
         w.rect(1, 0, 0, 1, 1);
         w.endCell();
         w.beginCell("ROW");
         // ROW places 5000 units, MID places 5000 ROWs plus its own rectangle: 25'000'001 shapes,
         // though each array alone holds 5000 instances.
         w.aref("U", 5000, 1, {0, 0}, {10000, 0}, {0, 2});
         w.endCell();
         w.beginCell("MID");
         w.rect(1, 0, 0, 1, 1);
         // The offset is MID's array, where the running count first passes the bound; the message
         // still names TOP, the cell being flattened.
         at = std::int64_t(w.offset());
         w.aref("ROW", 1, 5000, {0, 0}, {0, 2}, {0, 10000});
         w.endCell();
         w.beginCell("TOP");
         w.sref("MID", 0, 0);
         w.endCell();
         return w.finish();
     },
     "flattening cell 'TOP' gives more than 5000000 shapes, the bound this program sets itself", true},
    // 3600 instances of a boundary of 8000 points: 28.8e6 points, refused
    // before any is placed.
    {"TooManyPoints",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("ROUND");
         std::vector<gdstest::Pt> ring;
         // A circle of radius 1e6 in 8000 points; one element, well within the reader's limits.
         for (int i = 0; i < 8000; ++i) {
             const double a = 2 * M_PI * i / 8000;
             ring.emplace_back(std::llround(1e6 * std::cos(a)), std::llround(1e6 * std::sin(a)));
         }
         w.boundary(1, 0, ring);
         w.endCell();
         w.beginCell("TOP");
         at = std::int64_t(w.offset());
         // 60 x 60 = 3600 instances at a step of 3'000'000, clear of the 2'000'000-wide disc: 3600
         // x 8000 = 28'800'000 points, above the default 25'000'000.
         w.aref("ROUND", 60, 60, {0, 0}, {60 * 3000000, 0}, {0, 60 * 3000000});
         w.endCell();
         return w.finish();
     },
     "flattening cell 'TOP' gives more than 25000000 points, the bound this program sets itself", true},
    // 2^31 - 1 magnified 2^25 times and doubled: beyond 2^56 half units.
    {"CoordinatesOverflow",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("FAR");
         at = std::int64_t(w.offset());
         // 2147483647 is the largest 32-bit coordinate; magnified 2^25 (33554432) its x reaches
         // about 2^56, past the 2^55-unit bound.
         w.rect(1, 0, 0, 2147483647, 1);
         w.endCell();
         w.beginCell("TOP");
         w.sref("FAR", 0, 0, Placement{false, 33554432.0, 0});
         w.endCell();
         return w.finish();
     },
     "coordinates overflow after the references' transforms (beyond 2^55 database units)", true},
    // A placement far out under two magnifications of 2^20: the translation
    // reaches 2^72 half units where the third placement is composed.
    {"PlacementOverflows",
     [](std::int64_t &at) {
         GdsWriter w;
         w.beginCell("U");
         w.rect(1, 0, 0, 1, 1);
         w.endCell();
         w.beginCell("INNER");
         at = std::int64_t(w.offset());
         // 2147483647 units out, then magnified by 2^20 in MID and again in TOP: about 2^71 units,
         // 2^72 half units, so the translation overflows while placements are composed, before any
         // point of U is moved.
         w.sref("U", 2147483647, 0);
         w.endCell();
         w.beginCell("MID");
         w.sref("INNER", 0, 0, Placement{false, 1048576.0, 0});
         w.endCell();
         w.beginCell("TOP");
         w.sref("MID", 0, 0, Placement{false, 1048576.0, 0});
         w.endCell();
         return w.finish();
     },
     "coordinates overflow after the references' transforms (beyond 2^55 database units)", true},
};

class BrokenFiles : public testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenFiles, OneMessageWithFileOffsetAndFault)
{
    const BrokenCase &c = GetParam();
    // -1 is a value no case's offset can be, so a case that never sets it fails the offset check.
    std::int64_t offset = -1;
    const Bytes bytes = c.make(offset);
    gds::Library lib;
    gds::GdsError e;
    const bool read = gds::readGdsBytes(bytes.data(), bytes.size(), "broken.gds", lib, e);
    if (c.whenFlattened) {
        ASSERT_TRUE(read) << e.message();
        gds::FlatLayout flat;
        // Only layer 1/0 is requested, which every flattened case draws on.
        EXPECT_FALSE(gds::flatten(lib, "TOP", {{1, 0}}, gds::FlattenLimits(), flat, e));
        // A failed flatten must leave no partial rings behind.
        EXPECT_TRUE(flat.rings.empty());
    } else {
        ASSERT_FALSE(read);
        // A failed read must leave the library empty, not partly filled.
        EXPECT_TRUE(lib.cells.empty());
    }
    EXPECT_EQ(e.fileName, "broken.gds");
    EXPECT_EQ(e.offset, offset);
    const std::string prefix = "broken.gds: record at byte " + std::to_string(offset) + ": ";
    EXPECT_EQ(e.message().substr(0, prefix.size()), prefix);
    EXPECT_EQ(e.what.substr(0, std::string(c.what).size()), c.what);
}

// Each instance is named by the case's name field.
INSTANTIATE_TEST_SUITE_P(Gds, BrokenFiles, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase> &i) { return std::string(i.param.name); });

// No proper beginning of a file is a library: cut anywhere, it ends before
// ENDLIB or inside a record, and says so at the offset where it stops.
TEST(GdsTruncated, EveryCutIsAnError)
{
    // Every proper prefix, from 0 bytes up to one short of the whole, is read.
    const Bytes whole = validLibrary();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        gds::Library lib;
        gds::GdsError e;
        ASSERT_FALSE(gds::readGdsBytes(whole.data(), size, "cut.gds", lib, e)) << size;
        EXPECT_GE(e.offset, 0) << size;
        // The reported offset can be at the cut itself, when the file ends between records or
        // before a header.
        EXPECT_LE(e.offset, std::int64_t(size)) << size;
        // "end" matches each truncation message: "ends before ENDLIB", "ends inside a record
        // header" and "overruns the end of the file".
        EXPECT_NE(e.what.find("end"), std::string::npos) << size << ": " << e.what;
    }
    gds::Library lib;
    gds::GdsError e;
    // The untouched bytes read cleanly, so the failures above come from the cuts alone.
    EXPECT_TRUE(gds::readGdsBytes(whole.data(), whole.size(), "whole.gds", lib, e)) << e.message();
}

TEST(GdsFile, WhatIsNotAReadableFileIsNamed)
{
    const struct
    {
        const char *path;
        const char *message;
    } cases[] = {
        {"/nonexistent/chip.gds", "/nonexistent/chip.gds: cannot be opened"},
        {"/tmp", "/tmp: is not a file"},
    };
    for (const auto &c : cases) {
        gds::Library lib;
        gds::GdsError e;
        EXPECT_FALSE(gds::readGdsFile(c.path, lib, e));
        EXPECT_EQ(e.message(), c.message);
    }
}

// Elements of more than 8191 points are written as several XY records: the
// points of all of them make the element, in order. A short boundary split in
// two reads as the same boundary unsplit.
TEST(GdsSplitXy, TheRecordsPointsTogetherMakeTheElement)
{
    // 20000 points exceed the 8191 a single XY record can hold, so both elements below are split.
    std::vector<gdstest::Pt> disc, zigzag;
    for (int i = 0; i < 20000; ++i) {
        const double a = 2 * M_PI * i / 20000;
        disc.emplace_back(std::llround(1e6 * std::cos(a)), std::llround(1e6 * std::sin(a)));
        // y alternates between 0 and 50, so each point's order matters and a shuffled read would
        // show.
        zigzag.emplace_back(100 * i, (i % 2) * 50);
    }
    const std::vector<gdstest::Pt> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const struct
    {
        const char *name;
        bool path;
        std::vector<gdstest::Pt> points;
        // How many points the writer puts in each XY record.
        std::size_t perRecord;
    } cases[] = {
        {"disc of 20000 points", false, disc, 8191},
        {"path of 20000 points", true, zigzag, 8191},
        {"square in records of 2 points", false, square, 2},
    };
    for (const auto &c : cases) {
        GdsWriter w;
        w.beginCell("TOP");
        // Set before the element is written; the writer applies it to the next XY records.
        w.xyPointsPerRecord = c.perRecord;
        if (c.path)
            w.path(1, 20, c.points, 1);
        else
            w.boundary(1, 0, c.points);
        w.endCell();
        const Bytes bytes = w.finish();
        gds::Library lib;
        gds::GdsError e;
        ASSERT_TRUE(gds::readGdsBytes(bytes.data(), bytes.size(), "split.gds", lib, e)) << c.name << ": " << e.message();
        // TOP is the file's only cell, so it is cell 0.
        const gds::Cell &top = lib.cells.at(0);
        const std::vector<gds::Point> &read = c.path ? top.paths.at(0).points : top.polygons.at(0).points;
        ASSERT_EQ(read.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < read.size(); ++i)
            ASSERT_TRUE(read[i] == (gds::Point{c.points[i].first, c.points[i].second})) << c.name << " point " << i;
    }
}

// Layers and datatypes are numbers from 0 to 65535, as editors write them
// (40000 is not -25536).
TEST(GdsLayerNumbers, ReadAsNumbersUpTo65535)
{
    GdsWriter w;
    w.beginCell("TOP");
    // Read as signed 16 bits, 40000 would become -25536; the listing must show 40000.
    w.rect(40000, 0, 0, 10, 10);
    // The last argument is the datatype: both numbers at the top of the range.
    w.rect(65535, 0, 0, 10, 10, 65535);
    w.box(32768, 40000, 0, 0, 2, 2);
    w.rect(0, 0, 0, 1, 1);
    w.endCell();
    const Bytes bytes = w.finish();
    gds::Library lib;
    gds::GdsError e;
    ASSERT_TRUE(gds::readGdsBytes(bytes.data(), bytes.size(), "layers.gds", lib, e)) << e.message();
    std::vector<std::pair<int, int>> keys;
    for (const gds::LayerCount &c : gds::layerCounts(lib))
        keys.emplace_back(c.key.layer, c.key.datatype);
    // Sorted as unsigned numbers: 32768 comes before 40000, and 0 first.
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{0, 0}, {32768, 40000}, {40000, 0}, {65535, 65535}}));
}

// The points a round path's ends will take are counted before anything is
// placed: 10^4 round paths of two points each would pass as 4 points apiece,
// but make some 200 each at this tolerance, and are refused at the array
// that crosses the bound, not after flattening half of them.
TEST(GdsBounds, RoundEndsCountedBeforeAnythingIsPlaced)
{
    GdsWriter w(1e-9);
    w.beginCell("P");
    // Width 2000 with round ends (type 1): two points that the flattener turns into many when the
    // ends are drawn.
    w.path(1, 2000, {{0, 0}, {10000, 0}}, 1);
    w.endCell();
    w.beginCell("TOP");
    const auto arrayAt = std::int64_t(w.offset());
    // 100 x 100 = 10^4 instances, steps of 20000 across and 5000 up so none overlap.
    w.aref("P", 100, 100, {0, 0}, {100 * 20000, 0}, {0, 100 * 5000});
    w.endCell();
    const Bytes bytes = w.finish();
    gds::Library lib;
    gds::GdsError e;
    ASSERT_TRUE(gds::readGdsBytes(bytes.data(), bytes.size(), "round.gds", lib, e)) << e.message();
    gds::FlattenLimits limits;
    // 10^4 paths x 4 points = 40000 would pass; at some 200 points each, about 2'000'000, the
    // bound is far exceeded.
    limits.maxPoints = 100'000;
    limits.arcToleranceHalf = 0.25;
    gds::FlatLayout flat;
    EXPECT_FALSE(gds::flatten(lib, "TOP", {{1, 0}}, limits, flat, e));
    // The error points at the array, where the counted total first passes the bound.
    EXPECT_EQ(e.offset, arrayAt);
    EXPECT_EQ(e.what, "flattening cell 'TOP' gives more than 100000 points, the bound this program sets itself");
}

// A file that does not begin with a HEADER record is refused from its first
// bytes, whatever its length says.
TEST(GdsFile, NotAStreamFileSaysSoFromItsFirstBytes)
{
    char path[] = "/tmp/gds_reader_XXXXXX";
    // mkstemp creates and opens a unique file from the template, replacing the XXXXXX in path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    // The first two bytes are read as a length and the third as the record type: 'N', 0x4E, not
    // HEADER.
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
    std::fclose(f);
    gds::Library lib;
    gds::GdsError e;
    EXPECT_FALSE(gds::readGdsFile(path, lib, e));
    // The file is removed before the expectations, so it is gone whatever they find.
    std::remove(path);
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.what, "the file starts with record type 0x4E, not HEADER: not a GDSII stream");
}

TEST(GdsFile, ReadFromDiskAsFromMemory)
{
    const Bytes bytes = validLibrary();
    char path[] = "/tmp/gds_reader_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    gds::Library lib;
    gds::GdsError e;
    const bool ok = gds::readGdsFile(path, lib, e);
    // Removed before the asserts, so a failing ASSERT does not leave the file behind.
    std::remove(path);
    ASSERT_TRUE(ok) << e.message();
    // Cells keep file order: LEAF is cell 0 and TOP cell 1.
    ASSERT_EQ(lib.cells.size(), 2u);
    EXPECT_EQ(lib.cells[1].name, "TOP");
    EXPECT_EQ(lib.cells[1].polygons.size(), 1u);
    EXPECT_EQ(lib.cells[1].references.size(), 1u);
}

} // namespace
