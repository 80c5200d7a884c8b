#pragma once

#include "job/job.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace jobtest {

// A job's folder with masks in it ("masks/a.bmp", "masks/b.bmp", "c.bmp",
// "design.png", "series.bmp") and one mask outside it ("elsewhere.bmp" in a
// folder of its own), as an operator keeps them.
class JobFolder
{
public:
    JobFolder();
    QString path() const { return inside.path(); }
    QString file(const QString &name) const { return inside.filePath(name); }
    QString outsideMask() const { return outside.filePath(QStringLiteral("elsewhere.bmp")); }
    QString jobPath() const { return file(QStringLiteral("job.veldra-job")); }

private:
    QTemporaryDir inside;
    QTemporaryDir outside;
};

void touch(const QString &path);

// One job per action with every setting away from its default, masks of
// `folder`; `byDose` asks every list row and the single mask by dose.
job::Job fullJob(const JobFolder &folder, job::Action action, bool byDose);

// A change of one setting, named by its key path.
struct FieldChange
{
    const char *key;
    std::function<void(job::Job &)> change;
};
// Every setting of a job, each changed from fullJob's value.
std::vector<FieldChange> everyFieldChange(const JobFolder &folder);

// Copies a folder's files, recursively.
bool copyFolder(const QString &from, const QString &to);

} // namespace jobtest
