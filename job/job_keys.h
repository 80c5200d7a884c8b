#pragma once

// The keys of a job file, each object's in the order they are written. A
// version-1 job with a key not in its object's list is not opened (a typo
// would silently change the exposure), except under the top level's
// "extensions" object, which is kept whole and written back after the known
// keys.

#include <QStringList>

namespace job::keys {

// The top-level object whose contents this program keeps without reading.
inline constexpr char kExtensions[] = "extensions";

inline const QStringList &top()
{
    static const QStringList k{"format",     "version", "action", "list",  "list_on_one_spot",
                               "single",     "grid",    "flips",  "ports", "design",
                               "dose_series", "timing"};
    return k;
}
inline const QStringList &listRow()
{
    static const QStringList k{"mask", "time_ms", "dose_mj_cm2"};
    return k;
}
inline const QStringList &single()
{
    static const QStringList k{"mask", "time_ms", "dose_mj_cm2"};
    return k;
}
inline const QStringList &grid()
{
    static const QStringList k{"rows", "columns", "x_step_mm", "y_step_mm", "wait_s"};
    return k;
}
inline const QStringList &flips()
{
    static const QStringList k{"ns", "we"};
    return k;
}
inline const QStringList &ports()
{
    static const QStringList k{"uv", "stage"};
    return k;
}
inline const QStringList &design()
{
    static const QStringList k{"file",     "pitch_x_um",  "pitch_y_um",   "overlap_mirrors",
                               "time_ms",  "dose_mj_cm2", "seam",         "field",
                               "top_cell", "layers",      "drawing_unit", "gray_levels"};
    return k;
}
inline const QStringList &doseSeries()
{
    static const QStringList k{
        "mask",   "first_dose_mj_cm2",   "step", "step_kind", "along", "label",
        "corner", "label_height_mirrors"};
    return k;
}

inline const QStringList &timing()
{
    static const QStringList k{"tolerance_percent", "tolerance_ms"};
    return k;
}

} // namespace job::keys
