/*
 * Keeps the drawing units in one function-local static table built on first use and looks units up
 * by key or by size. The returned pointers point into that static, so they stay valid until the
 * program ends.
 */
#include "design/drawing_units.h"

#include <cmath>

namespace design {

const std::vector<DrawingUnit> &drawingUnits()
{
    static const std::vector<DrawingUnit> units{
        {"um", "\xC2\xB5m", 1e-6}, {"nm", "nm", 1e-9},       {"mm", "mm", 1e-3},
        {"cm", "cm", 1e-2},        {"m", "m", 1},            {"in", "inch", 0.0254},
        {"mil", "mil", 0.0254e-3}};
    return units;
}

const DrawingUnit *drawingUnitByKey(const std::string &key)
{
    for (const DrawingUnit &u : drawingUnits()) {
        if (key == u.key) {
            return &u;
        }
    }
    return nullptr;
}

const DrawingUnit *drawingUnitOfSize(double metres)
{
    for (const DrawingUnit &u : drawingUnits()) {
        // The tolerance is relative to each unit, so mm matches sizes within 1e-12 m of 1e-3.
        if (std::abs(metres - u.metres) <= u.metres * 1e-9) {
            return &u;
        }
    }
    return nullptr;
}

std::string drawingUnitKeys()
{
    std::string keys;
    for (const DrawingUnit &u : drawingUnits()) {
        // No separator goes before the first key.
        keys += keys.empty() ? "" : ", ";
        keys += u.key;
    }
    return keys;
}

} // namespace design
