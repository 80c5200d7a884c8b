#pragma once

// Reading and writing job files. Reading is all or nothing: every problem of a
// file is listed (each naming its key path, "list[2].time_ms"), and a job is
// given only when there is none. Writing replaces the file atomically.

#include "job/job.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace job {

struct ReadResult
{
    bool ok = false;
    Job job;              // meaningful only when ok
    QStringList problems; // every one, in the order of the format's keys; empty when ok
    QString sha256;       // of the bytes read (hex), when they could be read
    // What keeps the rows read from being shown in the window (list_units.h),
    // found even beside other problems, so the window's one box names them all.
    QStringList windowProblems;
};

// Reads the job at `path`; its paths are resolved against its folder and every
// named file must exist.
ReadResult readJobFile(const QString &path);
// The same from bytes, as if they lay in `jobFolder` (absolute).
ReadResult parseJob(const QByteArray &bytes, const QString &jobFolder);

// The file's bytes: keys in a fixed order (known ones as the README lists
// them, then the unknown ones kept from reading), paths stored for a file in
// `jobFolder`.
QByteArray serializeJob(const Job &job, const QString &jobFolder);

struct WriteResult
{
    bool ok = false;
    QString error;  // why not, when not ok
    QString sha256; // of the bytes written (hex)
};

// Writes the job to `path` through a temporary file that replaces it only when
// complete: a failed save leaves the earlier file as it was.
WriteResult writeJobFile(const Job &job, const QString &path);

// SHA-256 of some bytes, lower-case hex: what a run's record names a job (or
// a frame) by.
QString sha256Hex(const QByteArray &bytes);

} // namespace job
