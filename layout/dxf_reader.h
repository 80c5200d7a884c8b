#pragma once

// Reading a DXF drawing into the form a GDSII layout is read into
// (gds::Library), so that it is flattened, rasterised and tiled by the very
// same code. The parsing is Debian's dxflib (libdxflib-dev); a build without
// it refuses every DXF drawing with one message (dxf_reader_none.cpp).
//
// What draws: closed POLYLINEs and LWPOLYLINEs (their bulges as arcs),
// CIRCLEs, SOLIDs and the boundaries of HATCHes (lines, arcs and polylines
// with bulges; a loop inside an odd number of the hatch's other loops is an
// island, cut out), each a filled shape on its layer. INSERTs place blocks
// with their scale (the same across and down; a negative one mirrors), their
// rotation and their rows and columns. The model space is the one top cell;
// paper space is left out. Open polylines, lines, arcs, texts and the other
// entities draw nothing and are counted for one line of the log.
//
// Coordinates become whole nanometres (the library's database unit) from the
// drawing's unit: $INSUNITS of the header, else `unitMetres` when it is
// above 0, else one micrometre. A header that names a unit always wins: the
// drawing's author knew what the numbers meant.

#include "gds/gds_error.h"
#include "gds/gds_library.h"

#include <string>

namespace layout {

// Whether this build reads DXF drawings.
bool dxfSupported();

// The unit a drawing was read in, and whether its header named it.
struct DxfUnitRead
{
    double metres = 0;
    bool fromHeader = false;
};

// False with one error naming the file and what is wrong. `ignored` gets the
// log's line about what drew nothing ("3 open polylines, 2 texts"), empty
// when everything drew; `unit`, when given, the unit the drawing was read in.
bool readDxfFile(const std::string &path, double unitMetres, gds::Library &library,
                 gds::GdsError &error, std::string &ignored, DxfUnitRead *unit = nullptr);

} // namespace layout
