#pragma once

#include <QString>

namespace job {

// A path as a job file stores it: relative to the job's folder when the file
// lies inside that folder (so the folder can be moved or shared with its
// masks), absolute otherwise; '/' as separator on every system. Empty stays
// empty. `jobFolder` is absolute; a relative `path` is taken from it.
QString storedPath(const QString &path, const QString &jobFolder);

// A stored path made absolute again against the folder the job lies in now.
QString resolvedPath(const QString &stored, const QString &jobFolder);

} // namespace job
