#include "job/job_plan_layout.h"

#include <QDir>
#include <QFileInfo>

namespace job {

bool isLayoutFile(const QString &file)
{
    return QFileInfo(file).suffix().compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0;
}

QString withLayoutSource(const Design &d, double, double,
                         const std::function<void(const design::TileSource &, const QString &)> &)
{
    return QStringLiteral("%1 is a GDSII layout, and this build of the program reads no layouts.")
        .arg(QDir::toNativeSeparators(d.file));
}

} // namespace job
