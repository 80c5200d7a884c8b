/*
 * Parses a GDSII stream held in memory into a Library. A Reader walks the bytes one record at a
 * time through next(), which checks each header's length and type. read() takes the library
 * header, readCell() one structure, and readElement() the records of one element up to ENDEL; each
 * checks that every record belongs where it appears and carries the data it must. Any problem
 * throws a Failure carrying a byte offset, which readGdsBytes turns into a GdsError while leaving
 * the library empty. After a whole parse, resolveHierarchy runs on the library; readGdsFile checks
 * the file and loads it whole before parsing.
 */
#include "gds/gds_reader.h"

#include "gds/gds_hierarchy.h"
#include "gds/gds_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

namespace gds {

namespace {

// Thrown inside the reader only; readGdsBytes turns it into a GdsError.
struct Failure
{
    // Byte offset of the offending record, or of the read position when the file ends early.
    std::int64_t offset;
    std::string what;
};

// One record as next() found it. Its data points into the caller's buffer, so it is usable only
// while that buffer lives.
struct Record
{
    // The record type and data type bytes from the 4-byte header.
    std::uint8_t type = 0;
    std::uint8_t dataType = 0;
    std::int64_t offset = 0;
    const std::uint8_t *data = nullptr;
    std::size_t size = 0; // bytes of data, after the header

    const char *name() const { return recordName(type); }
    bool is(Rec r) const { return type == std::uint8_t(r); }
};

[[noreturn]] void fail(std::int64_t offset, std::string what)
{
    throw Failure{offset, std::move(what)};
}

// A real as a message shows it: "1e-21", "0.5", "1e+300".
std::string number(long double v)
{
    char text[32];
    // %.6Lg keeps six significant digits and switches to exponent form for very large or very
    // small values.
    std::snprintf(text, sizeof text, "%.6Lg", v);
    return text;
}

// The data a record must carry to be read as `want` with at least `bytes` bytes.
void expectData(const Record &r, DataType want, std::size_t bytes)
{
    // The data type must match exactly.
    if (r.dataType != std::uint8_t(want))
        fail(r.offset, std::string(r.name()) + " holds " + dataTypeName(r.dataType) +
                           ", expected " + dataTypeName(std::uint8_t(want)));
    // The size is only a lower bound: bytes beyond those needed are accepted and ignored.
    if (r.size < bytes)
        fail(r.offset, std::string(r.name()) + " holds " + std::to_string(r.size) +
                           " bytes of data, expected at least " + std::to_string(bytes));
}

int int16Of(const Record &r)
{
    expectData(r, DataType::Int16, 2);
    return readI16(r.data);
}

// LAYER, DATATYPE and BOXTYPE: numbers 0 to 65535, as layout editors write them.
int uint16Of(const Record &r)
{
    expectData(r, DataType::Int16, 2);
    // Read unsigned so that numbers 32768 to 65535 stay positive.
    return readU16(r.data);
}

std::int32_t int32Of(const Record &r)
{
    expectData(r, DataType::Int32, 4);
    return readI32(r.data);
}

long double real8Of(const Record &r, std::size_t index = 0)
{
    expectData(r, DataType::Real64, 8 * (index + 1));
    // index picks the n-th 8-byte real; UNITS reads index 0 and index 1, so it needs 16 bytes.
    return readReal8(r.data + 8 * index).value();
}

std::string stringOf(const Record &r)
{
    expectData(r, DataType::Ascii, 0);
    std::string s(reinterpret_cast<const char *>(r.data), r.size);
    // Strings are padded with NUL to an even length, so trailing NULs are dropped; an empty record
    // gives an empty string.
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// The record's points appended to `points`: an element of more than 8191
// points is written as several XY records, one after the other.
void appendPoints(const Record &r, std::vector<Point> &points)
{
    expectData(r, DataType::Int32, 0);
    // Each point is two 32-bit integers, x then y: for example, 40 bytes hold 5 points.
    if (r.size % 8 != 0)
        fail(r.offset, "XY holds " + std::to_string(r.size) + " bytes, not a whole number of points");
    const std::size_t n = r.size / 8;
    points.reserve(points.size() + n);
    for (std::size_t i = 0; i < n; ++i)
        points.push_back(Point{readI32(r.data + 8 * i), readI32(r.data + 8 * i + 4)});
}

// The records an element may hold between its first record and ENDEL.
bool allowedInElement(Rec element, std::uint8_t type)
{
    switch (Rec(type)) {
    case Rec::ElFlags:
    case Rec::Plex:
    case Rec::PropAttr:
    case Rec::PropValue:
    case Rec::Xy:
        return true;
    case Rec::Layer:
        // LAYER is allowed in every element except the references.
        return element != Rec::Sref && element != Rec::Aref;
    case Rec::Datatype:
        // BOX carries BOXTYPE in place of DATATYPE, so DATATYPE is allowed only in BOUNDARY and
        // PATH.
        return element == Rec::Boundary || element == Rec::Path;
    case Rec::Width:
    case Rec::PathType:
        // TEXT may carry WIDTH and PATHTYPE; readElement accepts them there but keeps nothing from
        // them.
        return element == Rec::Path || element == Rec::Text;
    case Rec::BgnExtn:
    case Rec::EndExtn:
        return element == Rec::Path;
    case Rec::Sname:
        return element == Rec::Sref || element == Rec::Aref;
    case Rec::Strans:
    case Rec::Mag:
    case Rec::Angle:
        // For TEXT these are accepted but not applied, because readElement skips them when the
        // element is TEXT.
        return element == Rec::Sref || element == Rec::Aref || element == Rec::Text;
    case Rec::ColRow:
        return element == Rec::Aref;
    case Rec::TextType:
    case Rec::Presentation:
    case Rec::String:
        return element == Rec::Text;
    case Rec::NodeType:
        return element == Rec::Node;
    case Rec::BoxType:
        return element == Rec::Box;
    // Unknown types and structure-level records fall here, so for example a BGNSTR inside an
    // element is reported as unexpected.
    default:
        return false;
    }
}

bool isElementStart(std::uint8_t type)
{
    switch (Rec(type)) {
    case Rec::Boundary:
    case Rec::Path:
    case Rec::Sref:
    case Rec::Aref:
    case Rec::Text:
    case Rec::Node:
    case Rec::Box:
        return true;
    default:
        return false;
    }
}

// Records of the library's header that carry nothing a picture needs.
bool isIgnoredLibraryRecord(std::uint8_t type)
{
    // These records are skipped wherever they appear between BGNLIB and ENDLIB.
    switch (Rec(type)) {
    case Rec::LibDirSize:
    case Rec::SrfName:
    case Rec::LibSecur:
    case Rec::RefLibs:
    case Rec::Fonts:
    case Rec::AttrTable:
    case Rec::Generations:
    case Rec::Format:
    case Rec::Mask:
    case Rec::EndMasks:
        return true;
    default:
        return false;
    }
}

// Holds the buffer, which it does not own, and a read position that only moves forward. Every
// method pulls its records through next().
class Reader
{
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    void read(Library &lib)
    {
        Record r = next();
        if (!r.is(Rec::Header))
            fail(r.offset, std::string("the file starts with ") + r.name() + ", not HEADER: not a GDSII stream");
        // HEADER's version is checked only for its data type and size; its value is not used.
        int16Of(r);
        r = next();
        if (!r.is(Rec::BgnLib))
            unexpected(r, "the library's header");
        // Every cell and ENDLIB must come after UNITS; LIBNAME may come before or after it.
        bool haveUnits = false;
        for (;;) {
            r = next();
            if (r.is(Rec::LibName)) {
                lib.name = stringOf(r);
            } else if (r.is(Rec::Units)) {
                readUnits(r, lib);
                haveUnits = true;
            } else if (isIgnoredLibraryRecord(r.type)) {
            } else if (r.is(Rec::BgnStr)) {
                if (!haveUnits)
                    fail(r.offset, "BGNSTR before UNITS");
                readCell(r, lib);
            } else if (r.is(Rec::EndLib)) {
                if (!haveUnits)
                    fail(r.offset, "ENDLIB before UNITS");
                // Parsing stops at ENDLIB: any bytes after it are never read.
                return;
            } else {
                unexpected(r, "the library");
            }
        }
    }

private:
    Record next()
    {
        // The end of the file falling exactly between records means ENDLIB never came.
        if (pos_ == size_)
            fail(std::int64_t(pos_), "the file ends before ENDLIB");
        if (size_ - pos_ < 4)
            fail(std::int64_t(pos_), "the file ends inside a record header");
        Record r;
        r.offset = std::int64_t(pos_);
        // The first two bytes give the whole record's length, header included: a length of 4 is a
        // record with no data.
        const std::size_t length = readU16(data_ + pos_);
        r.type = data_[pos_ + 2];
        r.dataType = data_[pos_ + 3];
        if (length < 4)
            fail(r.offset, "record length " + std::to_string(length) + " is shorter than its 4-byte header");
        if (length % 2 != 0)
            fail(r.offset, "record length " + std::to_string(length) + " is odd");
        // Compared as length > size_ - pos_, so the sum pos_ + length is never formed and cannot
        // wrap.
        if (length > size_ - pos_)
            fail(r.offset, "record length " + std::to_string(length) + " overruns the end of the file (" +
                               std::to_string(size_ - pos_) + " bytes left)");
        // A type with no known data type is rejected here, before any reader looks at its
        // contents.
        if (recordDataType(r.type) < 0)
            fail(r.offset, std::string("unknown ") + recordName(r.type));
        r.data = data_ + pos_ + 4;
        r.size = length - 4;
        // Advancing only after every check means each failure reports the offset of the record
        // that failed.
        pos_ += length;
        return r;
    }

    [[noreturn]] static void unexpected(const Record &r, const char *where)
    {
        fail(r.offset, std::string("unexpected ") + r.name() + " in " + where);
    }

    static void readUnits(const Record &r, Library &lib)
    {
        lib.userUnitsPerDb = real8Of(r, 0);
        lib.dbUnitMetres = real8Of(r, 1);
        // The unit in attometres: for example, 1e-9 m gives 1e9.
        const long double am = lib.dbUnitMetres * 1e18L;
        // The negated comparisons also reject NaN. Below 0.5 the unit would round to 0, and the
        // upper bound keeps the rounded value within int64.
        if (!(lib.dbUnitMetres > 0) || !(am >= 0.5L) || !(am < 9.0e18L))
            fail(r.offset, "UNITS gives a database unit of " + number(lib.dbUnitMetres) +
                               " m, outside 1e-18 m to 9 m");
        lib.dbUnitAm = std::int64_t(std::llround(am));
    }

    void readCell(const Record &begin, Library &lib)
    {
        Cell cell;
        cell.offset = begin.offset;
        Record r = next();
        if (!r.is(Rec::StrName))
            unexpected(r, "a cell before its STRNAME");
        cell.name = stringOf(r);
        // Names are compared only with cells already finished, because this cell enters cellIndex
        // only after its ENDSTR.
        if (lib.cellIndex.count(cell.name))
            fail(r.offset, "a second cell named '" + cell.name + "'");
        for (;;) {
            r = next();
            if (r.is(Rec::EndStr))
                break;
            // STRCLASS carries nothing drawn and may appear among the elements.
            if (r.is(Rec::StrClass))
                continue;
            if (!isElementStart(r.type))
                unexpected(r, ("cell '" + cell.name + "'").c_str());
            readElement(r, cell);
        }
        // The index is the cell's position in lib.cells, which references resolve to later.
        lib.cellIndex[cell.name] = int(lib.cells.size());
        lib.cells.push_back(std::move(cell));
    }

    // Collects the element's records into locals, then builds a reference, a path or a polygon
    // according to the starting record. TEXT and NODE are checked and then dropped.
    void readElement(const Record &start, Cell &cell)
    {
        const Rec kind = Rec(start.type);
        const char *kindName = start.name();
        bool haveLayer = false, haveDatatype = false, haveXy = false, haveSname = false, haveColRow = false;
        LayerKey key;
        std::vector<Point> xy;
        // Both are filled as records arrive, but only the one matching the element's kind is
        // stored.
        PathElement path;
        Reference ref;
        ref.offset = start.offset;
        // Errors about the points point at the first XY record, or at the element's start when it
        // has none.
        std::int64_t xyOffset = start.offset;
        for (;;) {
            const Record r = next();
            if (r.is(Rec::EndEl))
                break;
            // Every record is checked against the element kind first, so the cases below test the
            // kind only where TEXT shares a record without keeping it.
            if (!allowedInElement(kind, r.type))
                unexpected(r, kindName);
            switch (Rec(r.type)) {
            case Rec::Layer:
                key.layer = uint16Of(r);
                haveLayer = true;
                break;
            case Rec::Datatype:
            case Rec::BoxType:
                key.datatype = uint16Of(r);
                haveDatatype = true;
                break;
            case Rec::Width:
                if (kind == Rec::Path) {
                    const std::int32_t w = int32Of(r);
                    // A negative WIDTH marks an absolute width and is stored by its magnitude:
                    // -200 gives widthDb 200 with absoluteWidth set. Negating in int64 keeps -2^31
                    // from overflowing.
                    path.absoluteWidth = w < 0;
                    path.widthDb = w < 0 ? -std::int64_t(w) : w;
                }
                break;
            case Rec::PathType:
                if (kind == Rec::Path) {
                    const int t = int16Of(r);
                    // Only the flat, round, square and custom end types are accepted.
                    if (t != 0 && t != 1 && t != 2 && t != 4)
                        fail(r.offset, "PATHTYPE " + std::to_string(t) + " is not one of 0, 1, 2 and 4");
                    path.end = PathEnd(t);
                }
                break;
            case Rec::BgnExtn:
                path.beginExtensionDb = int32Of(r);
                break;
            case Rec::EndExtn:
                path.endExtensionDb = int32Of(r);
                break;
            case Rec::Sname:
                ref.cellName = stringOf(r);
                haveSname = true;
                break;
            case Rec::Strans:
                if (kind != Rec::Text) {
                    expectData(r, DataType::BitArray, 2);
                    const std::uint16_t bits = readU16(r.data);
                    // In STRANS, 0x0004 marks an absolute magnification, 0x0002 an absolute angle
                    // and 0x8000 reflection.
                    if (bits & 0x0006)
                        fail(r.offset, "STRANS with an absolute magnification or angle, which this reader "
                                       "does not apply");
                    ref.reflect = (bits & 0x8000) != 0;
                }
                break;
            case Rec::Mag:
                if (kind != Rec::Text) {
                    ref.magnification = real8Of(r);
                    // The negated test rejects zero, negatives and NaN; isfinite rejects infinity.
                    if (!(ref.magnification > 0) || !std::isfinite(double(ref.magnification)))
                        fail(r.offset, "MAG " + number(ref.magnification) + " is not above 0");
                }
                break;
            case Rec::Angle:
                if (kind != Rec::Text) {
                    ref.angleDeg = real8Of(r);
                    // The negated test also rejects NaN.
                    if (!(std::fabs(ref.angleDeg) < 1e9L))
                        fail(r.offset, "ANGLE " + number(ref.angleDeg) + " is out of range");
                }
                break;
            case Rec::ColRow: {
                expectData(r, DataType::Int16, 4);
                // Counts are read signed, so any count over 32767 comes out negative and fails the
                // test below.
                ref.columns = readI16(r.data);
                ref.rows = readI16(r.data + 2);
                if (ref.columns < 1 || ref.rows < 1)
                    fail(r.offset, "COLROW " + std::to_string(ref.columns) + " x " + std::to_string(ref.rows) +
                                       ": counts must be 1 or more");
                haveColRow = true;
                break;
            }
            case Rec::Xy:
                // Only the first XY record sets the offset; later ones append to the same point
                // list.
                if (!haveXy)
                    xyOffset = r.offset;
                appendPoints(r, xy);
                haveXy = true;
                break;
            default:
                break; // flags, plex, properties, text attributes: nothing to draw
            }
        }
        // Point counts are checked only when XY is present; a missing XY is reported below for
        // drawn elements and not at all for TEXT and NODE.
        if (haveXy && xy.size() < minimumPoints(kind))
            fail(xyOffset, std::string(kindName) + " with " + std::to_string(xy.size()) +
                               " points, it needs at least " + std::to_string(minimumPoints(kind)));
        if (kind == Rec::Text || kind == Rec::Node)
            return;
        auto require = [&](bool have, const char *what) {
            if (!have)
                fail(start.offset, std::string(kindName) + " without " + what);
        };
        require(haveXy, "XY");
        if (kind == Rec::Sref || kind == Rec::Aref) {
            require(haveSname, "SNAME");
            // minimumPoints ensures an AREF has the three points read here: origin, column end and
            // row end. Any further points are ignored.
            ref.origin = xy[0];
            if (kind == Rec::Aref) {
                require(haveColRow, "COLROW");
                ref.array = true;
                ref.columnEnd = xy[1];
                ref.rowEnd = xy[2];
            } else {
                // With columnEnd and rowEnd at the origin and one column and one row, an SREF's
                // single instance sits at its origin.
                ref.columnEnd = ref.rowEnd = ref.origin;
            }
            cell.references.push_back(std::move(ref));
            return;
        }
        require(haveLayer, "LAYER");
        require(haveDatatype, kind == Rec::Box ? "BOXTYPE" : "DATATYPE");
        if (kind == Rec::Path) {
            path.key = key;
            path.points = std::move(xy);
            path.offset = start.offset;
            cell.paths.push_back(std::move(path));
            return;
        }
        Polygon polygon;
        polygon.key = key;
        polygon.offset = start.offset;
        polygon.fromBox = kind == Rec::Box;
        if (polygon.fromBox) {
            // A box is the rectangle its corner points span.
            Point lo = xy[0], hi = xy[0];
            for (const Point &p : xy) {
                lo = Point{std::min(lo.x, p.x), std::min(lo.y, p.y)};
                hi = Point{std::max(hi.x, p.x), std::max(hi.y, p.y)};
            }
            polygon.points = {lo, Point{hi.x, lo.y}, hi, Point{lo.x, hi.y}};
        } else {
            // The repeated closing point is removed: four points whose first equals the last leave
            // three corners.
            if (xy.size() > 1 && xy.front() == xy.back())
                xy.pop_back();
            if (xy.size() < 3)
                fail(xyOffset, "BOUNDARY with fewer than 3 distinct corners");
            polygon.points = std::move(xy);
        }
        cell.polygons.push_back(std::move(polygon));
    }

    // An AREF needs origin, column end and row end; a BOX needs at least four points; SREF, TEXT
    // and NODE need only one.
    static std::size_t minimumPoints(Rec kind)
    {
        switch (kind) {
        case Rec::Boundary:
            return 3;
        case Rec::Path:
            return 2;
        case Rec::Aref:
            return 3;
        case Rec::Box:
            return 4;
        default:
            return 1;
        }
    }

    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace

// The library is reset first, and again on every failure, so a caller never sees a partly read
// library.
bool readGdsBytes(const std::uint8_t *data, std::size_t size, const std::string &fileName, Library &library,
                  GdsError &error)
{
    library = Library();
    library.fileName = fileName;
    try {
        Reader(data, size).read(library);
    } catch (const Failure &f) {
        error = GdsError{fileName, f.offset, f.what};
        library = Library();
        return false;
    } catch (const std::bad_alloc &) {
        library = Library();
        error = GdsError{fileName, -1, "not enough memory to read it"};
        return false;
    }
    // A failure here also leaves the library empty.
    if (!resolveHierarchy(library, error)) {
        library = Library();
        return false;
    }
    return true;
}

bool readGdsFile(const std::string &path, Library &library, GdsError &error)
{
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    // A status error and a missing path are both reported as unopenable.
    if (code || !std::filesystem::exists(status)) {
        error = GdsError{path, -1, "cannot be opened"};
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = GdsError{path, -1, "is not a file"};
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code) {
        error = GdsError{path, -1, "cannot be read"};
        return false;
    }
    // Reported in megabytes, obtained by shifting the byte bound right by 20.
    if (size > kMaxFileBytes) {
        error = GdsError{path, -1, "is larger than " + std::to_string(kMaxFileBytes >> 20) +
                                       " MB, the bound this program sets itself"};
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // A file that does not begin with a HEADER record is no stream file: said
    // from its first four bytes, before a large file is read whole.
    std::uint8_t head[4] = {};
    // Byte 2 of the first record header is its type. A file under 4 bytes skips this test and is
    // rejected by the parser instead.
    if (in && size >= 4 && in.read(reinterpret_cast<char *>(head), 4) && head[2] != std::uint8_t(Rec::Header)) {
        error = GdsError{path, 0, std::string("the file starts with ") + recordName(head[2]) +
                                      ", not HEADER: not a GDSII stream"};
        return false;
    }
    // Rewinds past the 4 bytes just read, so the whole file, header included, is read into the
    // buffer.
    in.seekg(0);
    std::vector<std::uint8_t> bytes(std::size_t(size), 0);
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()))) {
        // The message depends on whether the stream failed before reading or during the read.
        error = GdsError{path, -1, in ? "cannot be read" : "cannot be opened"};
        return false;
    }
    return readGdsBytes(bytes.data(), bytes.size(), path, library, error);
}

} // namespace gds
