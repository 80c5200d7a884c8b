/*
 * Holds the table of record names and data types, indexed by record type, and decodes the format's
 * 8-byte reals. recordName, recordDataType and dataTypeName look a byte up in the tables and give
 * a generic answer past their ends. readReal8 splits a real into a sign, a 56-bit mantissa and a
 * power-of-two exponent, and Real8::value turns that into a long double only when it is asked for.
 */
#include "gds/gds_records.h"

#include <cmath>
#include <cstdio>

namespace gds {

namespace {

struct RecordInfo
{
    const char *name;
    DataType data;
};

// Indexed by record type, as the stream format defines them.
constexpr RecordInfo kRecords[] = {
    {"HEADER", DataType::Int16},       {"BGNLIB", DataType::Int16},
    {"LIBNAME", DataType::Ascii},      {"UNITS", DataType::Real64},
    {"ENDLIB", DataType::None},        {"BGNSTR", DataType::Int16},
    {"STRNAME", DataType::Ascii},      {"ENDSTR", DataType::None},
    {"BOUNDARY", DataType::None},      {"PATH", DataType::None},
    {"SREF", DataType::None},          {"AREF", DataType::None},
    {"TEXT", DataType::None},          {"LAYER", DataType::Int16},
    {"DATATYPE", DataType::Int16},     {"WIDTH", DataType::Int32},
    {"XY", DataType::Int32},           {"ENDEL", DataType::None},
    {"SNAME", DataType::Ascii},        {"COLROW", DataType::Int16},
    {"TEXTNODE", DataType::None},      {"NODE", DataType::None},
    {"TEXTTYPE", DataType::Int16},     {"PRESENTATION", DataType::BitArray},
    {"SPACING", DataType::None},       {"STRING", DataType::Ascii},
    {"STRANS", DataType::BitArray},    {"MAG", DataType::Real64},
    {"ANGLE", DataType::Real64},       {"UINTEGER", DataType::None},
    {"USTRING", DataType::None},       {"REFLIBS", DataType::Ascii},
    {"FONTS", DataType::Ascii},        {"PATHTYPE", DataType::Int16},
    {"GENERATIONS", DataType::Int16},  {"ATTRTABLE", DataType::Ascii},
    {"STYPTABLE", DataType::Ascii},    {"STRTYPE", DataType::Int16},
    {"ELFLAGS", DataType::BitArray},   {"ELKEY", DataType::Int32},
    {"LINKTYPE", DataType::Int16},     {"LINKKEYS", DataType::Int32},
    {"NODETYPE", DataType::Int16},     {"PROPATTR", DataType::Int16},
    {"PROPVALUE", DataType::Ascii},    {"BOX", DataType::None},
    {"BOXTYPE", DataType::Int16},      {"PLEX", DataType::Int32},
    {"BGNEXTN", DataType::Int32},      {"ENDEXTN", DataType::Int32},
    {"TAPENUM", DataType::Int16},      {"TAPECODE", DataType::Int16},
    {"STRCLASS", DataType::BitArray},  {"RESERVED", DataType::Int32},
    {"FORMAT", DataType::Int16},       {"MASK", DataType::Ascii},
    {"ENDMASKS", DataType::None},      {"LIBDIRSIZE", DataType::Int16},
    {"SRFNAME", DataType::Ascii},      {"LIBSECUR", DataType::Int16},
};
// Bounds every lookup into kRecords; the last row, LIBSECUR, sits at index 0x3B, so any larger
// type byte counts as undefined.
constexpr std::size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];

const char *const kDataTypeNames[] = {"no data", "bit array", "2-byte integer", "4-byte integer",
                                      "4-byte real",  "8-byte real", "ASCII string"};

} // namespace

const char *recordName(std::uint8_t type)
{
    if (type < kRecordCount)
        return kRecords[type].name;
    // A type past the table has its name written into this per-thread buffer, so the pointer stays
    // valid only until the same thread's next call for an unknown type; 24 bytes hold the 16
    // characters plus the terminator.
    static thread_local char unknown[24];
    std::snprintf(unknown, sizeof unknown, "record type 0x%02X", unsigned(type));
    return unknown;
}

int recordDataType(std::uint8_t type)
{
    return type < kRecordCount ? int(kRecords[type].data) : -1;
}

const char *dataTypeName(std::uint8_t dataType)
{
    // The 7 matches the entries of kDataTypeNames, which follow the DataType values 0 through 6.
    return dataType < 7 ? kDataTypeNames[dataType] : "an unknown data type";
}

Real8 readReal8(const std::uint8_t *p)
{
    Real8 r;
    r.negative = (p[0] & 0x80) != 0;
    // The low seven bits hold a base-16 exponent biased by 64; the top bit is the sign.
    const int exponent16 = int(p[0] & 0x7F) - 64;
    // The seven remaining bytes, big-endian, form the 56-bit mantissa.
    for (int i = 1; i < 8; ++i)
        r.mantissa = (r.mantissa << 8) | p[i];
    // 0.m (56 bits) * 16^e  =  m * 2^(4e - 56)
    r.exponent2 = 4 * exponent16 - 56;
    // For example, 1.0 is stored as 0x41, then 0x10, then six zero bytes: exponent16 is 1,
    // exponent2 is 4 - 56 = -52 and the mantissa is 2^52, so value() gives 2^52 * 2^-52 = 1.
    return r;
}

long double Real8::value() const
{
    // ldexp only scales by a power of two; exponent2 here runs from -312 to 196, inside the
    // exponent range of any long double at least as wide as double.
    const long double v = std::ldexp(static_cast<long double>(mantissa), exponent2);
    return negative ? -v : v;
}

} // namespace gds
