/*
 * Builds GDSII byte streams in memory, one record after another, in a single growing buffer. The
 * higher helpers (boundary, path, sref, aref, textAndNode) are made of i16, i32, ascii and real
 * calls, and all of these end in rawRecord, the only place bytes are appended. The constructor
 * writes the library's opening records unless told not to. Elements belong between beginCell and
 * endCell, and finish appends ENDLIB last. Nothing checks the order or the values, so a test can
 * write broken files on purpose, noting offset() before a record to know where it starts.
 */
#pragma once

// A small GDSII stream writer for the tests and the benchmark: records
// written as the format defines them, so the reader is tested against files
// made independently of it. Raw records and offsets are at hand for making
// broken files.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gdstest {

using Bytes = std::vector<std::uint8_t>;
using Pt = std::pair<std::int64_t, std::int64_t>;

// The format's 8-byte real: sign, excess-64 power of 16, 56-bit fraction.
inline Bytes encodeReal8(double v)
{
    Bytes out(8, 0);
    // Zero has no normalised fraction, and the second loop below would never end for it, so it
    // comes back as eight zero bytes.
    if (v == 0)
        return out;
    const bool negative = v < 0;
    v = std::fabs(v);
    int exponent = 64;
    // These loops scale the fraction into [1/16, 1), moving the exponent one power of 16 per step.
    // For 1e-3: it is already below 1, is multiplied by 16 twice (0.016, then 0.256), and the
    // exponent ends at 62.
    while (v >= 1) {
        v /= 16;
        ++exponent;
    }
    while (v < 1.0 / 16) {
        v *= 16;
        --exponent;
    }
    std::uint64_t mantissa = std::uint64_t(std::ldexp(v, 56)); // exact: a double has 53 bits
    // Byte 0 holds the sign bit and the exponent in its low seven bits, so 1e-3 gives 62 (0x3E).
    out[0] = std::uint8_t((negative ? 0x80 : 0) | exponent);
    // The mantissa's low byte goes into byte 7 first, which leaves its most significant byte in
    // byte 1, big-endian as the format reads it.
    for (int i = 7; i >= 1; --i, mantissa >>= 8)
        out[std::size_t(i)] = std::uint8_t(mantissa & 0xFF);
    return out;
}

// A reference's transform. The defaults mean no transform at all, and then placement() writes no
// STRANS.
struct Placement
{
    bool reflect = false;
    double magnification = 1;
    double angleDeg = 0;
};

class GdsWriter
{
public:
    enum : std::uint8_t {
        HEADER = 0x00, BGNLIB = 0x01, LIBNAME = 0x02, UNITS = 0x03, ENDLIB = 0x04, BGNSTR = 0x05,
        STRNAME = 0x06, ENDSTR = 0x07, BOUNDARY = 0x08, PATH = 0x09, SREF = 0x0A, AREF = 0x0B,
        TEXT = 0x0C, LAYER = 0x0D, DATATYPE = 0x0E, WIDTH = 0x0F, XY = 0x10, ENDEL = 0x11,
        SNAME = 0x12, COLROW = 0x13, NODE = 0x15, TEXTTYPE = 0x16, STRING = 0x19, STRANS = 0x1A,
        MAG = 0x1B, ANGLE = 0x1C, PATHTYPE = 0x21, NODETYPE = 0x2A, PROPATTR = 0x2B,
        PROPVALUE = 0x2C, BOX = 0x2D, BOXTYPE = 0x2E, BGNEXTN = 0x30, ENDEXTN = 0x31,
    };
    enum : std::uint8_t { NODATA = 0, BITS = 1, I16 = 2, I32 = 3, R64 = 5, ASCII = 6 };

    // A library whose database unit is `dbUnitM` metres (user unit 1000 of them).
    explicit GdsWriter(double dbUnitM = 1e-6, bool withHeader = true)
    {
        // Without the header the stream starts with whatever the test writes next, which allows
        // files that lack HEADER, BGNLIB or UNITS.
        if (!withHeader)
            return;
        // HEADER carries version 600, and BGNLIB carries its twelve timestamp words, all set to 1.
        i16(HEADER, {600});
        i16(BGNLIB, std::vector<int>(12, 1));
        ascii(LIBNAME, "TESTLIB");
        // UNITS is two reals in a row. The first is the user unit in database units (1e-3, so 1000
        // database units per user unit), and the second is the database unit in metres.
        Bytes units = encodeReal8(1e-3);
        const Bytes db = encodeReal8(dbUnitM);
        units.insert(units.end(), db.begin(), db.end());
        record(UNITS, R64, units);
    }

    // This is the byte position where the next record will start, the same number a reader's error
    // would report for that record.
    std::size_t offset() const { return bytes_.size(); }
    const Bytes &bytes() const { return bytes_; }

    void record(std::uint8_t type, std::uint8_t dataType, const Bytes &data = {})
    {
        // The length field counts the 4-byte record header as well as the data.
        rawRecord(data.size() + 4, type, dataType, data);
    }
    // A record whose length field says `length`, whatever the data.
    void rawRecord(std::size_t length, std::uint8_t type, std::uint8_t dataType, const Bytes &data)
    {
        // The length is written big-endian in two bytes, and only its low 16 bits are kept.
        bytes_.push_back(std::uint8_t(length >> 8));
        bytes_.push_back(std::uint8_t(length));
        bytes_.push_back(type);
        bytes_.push_back(dataType);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void i16(std::uint8_t type, const std::vector<int> &values)
    {
        Bytes d;
        for (int v : values) {
            // Each value becomes a big-endian 16-bit word, so -1 gives FF FF.
            d.push_back(std::uint8_t(v >> 8));
            d.push_back(std::uint8_t(v));
        }
        record(type, I16, d);
    }
    void i32(std::uint8_t type, const std::vector<std::int64_t> &values)
    {
        Bytes d;
        // Each value's low 32 bits are written big-endian, so 301 gives 00 00 01 2D.
        for (std::int64_t v : values)
            for (int s = 24; s >= 0; s -= 8)
                d.push_back(std::uint8_t(std::uint32_t(v) >> s));
        record(type, I32, d);
    }
    void ascii(std::uint8_t type, std::string s)
    {
        // Records are made of whole 16-bit words, so odd strings get a NUL pad. "TESTLIB" (7
        // characters) becomes 8 bytes.
        if (s.size() % 2)
            s.push_back('\0');
        record(type, ASCII, Bytes(s.begin(), s.end()));
    }
    void real(std::uint8_t type, double v) { record(type, R64, encodeReal8(v)); }
    // The points in XY records of at most xyPointsPerRecord points each, one
    // after the other, as layout editors write elements of many points (a
    // record holds at most 8191).
    void xy(const std::vector<Pt> &points)
    {
        std::size_t i = 0;
        // Because this is a do-while, an empty list still writes one XY record with no data. With
        // the default limit, 8192 points become two records of 8191 and 1.
        do {
            std::vector<std::int64_t> v;
            for (std::size_t n = 0; n < xyPointsPerRecord && i < points.size(); ++n, ++i) {
                v.push_back(points[i].first);
                v.push_back(points[i].second);
            }
            i32(XY, v);
        } while (i < points.size());
    }
    // Lowering this spreads an element's points over more XY records.
    std::size_t xyPointsPerRecord = 8191;

    void beginCell(const std::string &name)
    {
        i16(BGNSTR, std::vector<int>(12, 1));
        ascii(STRNAME, name);
    }
    void endCell() { record(ENDSTR, NODATA); }
    Bytes finish()
    {
        record(ENDLIB, NODATA);
        return bytes_;
    }

    // A boundary through `points`, closed by repeating the first point.
    void boundary(int layer, int datatype, std::vector<Pt> points)
    {
        // Four rectangle corners become five points, the last equal to the first.
        points.push_back(points.front());
        record(BOUNDARY, NODATA);
        i16(LAYER, {layer});
        i16(DATATYPE, {datatype});
        xy(points);
        record(ENDEL, NODATA);
    }
    void rect(int layer, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int datatype = 0)
    {
        boundary(layer, datatype, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    void box(int layer, int boxtype, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1)
    {
        record(BOX, NODATA);
        i16(LAYER, {layer});
        i16(BOXTYPE, {boxtype});
        xy({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}});
        record(ENDEL, NODATA);
    }
    void path(int layer, std::int64_t width, const std::vector<Pt> &points, int pathType = 0,
              std::int64_t beginExtension = 0, std::int64_t endExtension = 0, int datatype = 0)
    {
        record(PATH, NODATA);
        i16(LAYER, {layer});
        i16(DATATYPE, {datatype});
        i16(PATHTYPE, {pathType});
        i32(WIDTH, {width});
        // Only path type 4 writes BGNEXTN and ENDEXTN; the other types carry no extensions.
        if (pathType == 4) {
            i32(BGNEXTN, {beginExtension});
            i32(ENDEXTN, {endExtension});
        }
        xy(points);
        record(ENDEL, NODATA);
    }
    void placement(const Placement &p)
    {
        if (!p.reflect && p.magnification == 1 && p.angleDeg == 0)
            return;
        // The reflection flag is the top bit of STRANS's first byte. MAG and ANGLE are written
        // only when they differ from 1 and 0.
        record(STRANS, BITS, Bytes{std::uint8_t(p.reflect ? 0x80 : 0), 0});
        if (p.magnification != 1)
            real(MAG, p.magnification);
        if (p.angleDeg != 0)
            real(ANGLE, p.angleDeg);
    }
    void sref(const std::string &cell, std::int64_t x, std::int64_t y, const Placement &p = {})
    {
        record(SREF, NODATA);
        ascii(SNAME, cell);
        placement(p);
        xy({{x, y}});
        record(ENDEL, NODATA);
    }
    void aref(const std::string &cell, int columns, int rows, Pt origin, Pt columnEnd, Pt rowEnd,
              const Placement &p = {})
    {
        record(AREF, NODATA);
        ascii(SNAME, cell);
        placement(p);
        // COLROW comes before XY, whose three points are the origin, the origin displaced by all
        // columns, and the origin displaced by all rows.
        i16(COLROW, {columns, rows});
        xy({origin, columnEnd, rowEnd});
        record(ENDEL, NODATA);
    }
    // Elements that draw nothing: a text and a node, with a property each.
    void textAndNode(int layer)
    {
        // The property pair sits after XY and STRING, inside the TEXT element, before its ENDEL.
        record(TEXT, NODATA);
        i16(LAYER, {layer});
        i16(TEXTTYPE, {0});
        xy({{0, 0}});
        ascii(STRING, "label");
        i16(PROPATTR, {1});
        ascii(PROPVALUE, "note");
        record(ENDEL, NODATA);
        record(NODE, NODATA);
        i16(LAYER, {layer});
        i16(NODETYPE, {0});
        xy({{0, 0}});
        record(ENDEL, NODATA);
    }

private:
    Bytes bytes_;
};

} // namespace gdstest
