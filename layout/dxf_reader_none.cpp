// DXF drawings where the program is built without dxflib (the Windows
// cross-build has none): every drawing is refused with one message.
#include "layout/dxf_reader.h"

namespace layout {

bool dxfSupported()
{
    return false;
}

bool readDxfFile(const std::string &path, double, gds::Library &library, gds::GdsError &error,
                 std::string &ignored, DxfUnitRead *)
{
    library = gds::Library();
    ignored.clear();
    error = gds::GdsError{path, -1,
                          "is a DXF drawing, and this build of the program reads no DXF drawings"};
    return false;
}

} // namespace layout
