#pragma once

// The units a DXF drawing without one in its header ($INSUNITS) can be read
// in: the Design tab's "Drawing unit :" box and a job's `design.drawing_unit`
// name them by their key. Micrometres, the first, is the unit such a drawing
// is read in when nobody chose one.

#include <string>
#include <vector>

namespace design {

struct DrawingUnit
{
    const char *key;   // as a job keeps it: "um"
    const char *label; // as the tab shows it: "µm" (UTF-8)
    double metres;
};

const std::vector<DrawingUnit> &drawingUnits();
// The unit of that key; null when there is none.
const DrawingUnit *drawingUnitByKey(const std::string &key);
// The unit of the table whose size is `metres` (within a part in 10^9); null
// when none is.
const DrawingUnit *drawingUnitOfSize(double metres);
// The keys, comma-separated, for a message.
std::string drawingUnitKeys();

} // namespace design
