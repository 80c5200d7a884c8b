#pragma once

// The GDSII stream format's records: every record starts with a 4-byte header
// (its whole length in bytes, big-endian 16 bits; its record type; the type of
// its data), followed by its data. Numbers are big-endian; reals are the
// format's own 8-byte excess-64 base-16 floating point.

#include <cstddef>
#include <cstdint>

namespace gds {

enum class DataType : std::uint8_t
{
    None = 0,
    BitArray = 1,
    Int16 = 2,
    Int32 = 3,
    Real32 = 4,
    Real64 = 5,
    Ascii = 6,
};

// The record types this reader looks at by name; the others are known only
// through the table in gds_records.cpp (their names, for messages).
enum class Rec : std::uint8_t
{
    Header = 0x00,
    BgnLib = 0x01,
    LibName = 0x02,
    Units = 0x03,
    EndLib = 0x04,
    BgnStr = 0x05,
    StrName = 0x06,
    EndStr = 0x07,
    Boundary = 0x08,
    Path = 0x09,
    Sref = 0x0A,
    Aref = 0x0B,
    Text = 0x0C,
    Layer = 0x0D,
    Datatype = 0x0E,
    Width = 0x0F,
    Xy = 0x10,
    EndEl = 0x11,
    Sname = 0x12,
    ColRow = 0x13,
    Node = 0x15,
    TextType = 0x16,
    Presentation = 0x17,
    String = 0x19,
    Strans = 0x1A,
    Mag = 0x1B,
    Angle = 0x1C,
    RefLibs = 0x1F,
    Fonts = 0x20,
    PathType = 0x21,
    Generations = 0x22,
    AttrTable = 0x23,
    ElFlags = 0x26,
    NodeType = 0x2A,
    PropAttr = 0x2B,
    PropValue = 0x2C,
    Box = 0x2D,
    BoxType = 0x2E,
    Plex = 0x2F,
    BgnExtn = 0x30,
    EndExtn = 0x31,
    StrClass = 0x34,
    Format = 0x36,
    Mask = 0x37,
    EndMasks = 0x38,
    LibDirSize = 0x39,
    SrfName = 0x3A,
    LibSecur = 0x3B,
};

// The record's name as the format names it ("BOUNDARY"), or "record type 0x.."
// for a type the format does not define.
const char *recordName(std::uint8_t type);
// The data type the format gives the record, or -1 for an undefined type.
int recordDataType(std::uint8_t type);
const char *dataTypeName(std::uint8_t dataType);

inline std::uint16_t readU16(const std::uint8_t *p)
{
    return std::uint16_t((p[0] << 8) | p[1]);
}
inline std::int16_t readI16(const std::uint8_t *p)
{
    return std::int16_t(readU16(p));
}
inline std::int32_t readI32(const std::uint8_t *p)
{
    return std::int32_t((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                        (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]));
}

// An 8-byte GDSII real exactly as stored: value = (-1)^negative * mantissa *
// 2^exponent2 (the 56-bit mantissa is a fraction of 16^(e-64)).
struct Real8
{
    bool negative = false;
    std::uint64_t mantissa = 0;
    int exponent2 = 0;

    // Exact where long double has 64 mantissa bits (x86, and MinGW on Windows).
    long double value() const;
};

Real8 readReal8(const std::uint8_t *p);

} // namespace gds
