/*
 * Converts between the absolute paths a job holds and the form its file stores: storedPath is used
 * on writing and resolvedPath on reading.
 */
#include "job/job_paths.h"

#include <QDir>

namespace job {

QString storedPath(const QString &path, const QString &jobFolder)
{
    if (path.isEmpty()) {
        return path;
    }
    // A relative path is taken from the job folder and cleaned first, so "masks/../a.bmp" in /jobs
    // becomes /jobs/a.bmp and is stored as "a.bmp".
    const QString absolute = QDir::cleanPath(QDir(jobFolder).absoluteFilePath(path));
    const QString relative = QDir(jobFolder).relativeFilePath(absolute);
    // Another drive gives back an absolute path; a path outside climbs with "..".
    if (QDir::isAbsolutePath(relative) || relative == QLatin1String("..") ||
        relative.startsWith(QLatin1String("../"))) {
        return absolute;
    }
    return relative;
}

QString resolvedPath(const QString &stored, const QString &jobFolder)
{
    if (stored.isEmpty()) {
        return stored;
    }
    // Native separators become '/' before the absolute test and the join.
    const QString path = QDir::fromNativeSeparators(stored);
    if (QDir::isAbsolutePath(path)) {
        return QDir::cleanPath(path);
    }
    return QDir::cleanPath(QDir(jobFolder).absoluteFilePath(path));
}

} // namespace job
