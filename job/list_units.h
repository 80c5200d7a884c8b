#pragma once

// The window's list has one unit switch for all its rows: its rows are all
// times or all doses. A job file may mix them (its plan is still printed),
// but such a list cannot be shown or run as the file says.

#include "job/job.h"

#include <QStringList>

namespace job {

// Why the job's list cannot be shown in the window ("list: dose_mj_cm2 in
// rows 1, 3 and time_ms in row 2; ..."), or nothing when its rows agree.
QStringList listUnitProblems(const Job &job);

} // namespace job
