/*
 * Recognises ".gds" and ".dxf" files by suffix alone and refuses each of them with a reason naming
 * the file, without calling the function passed in. A design job naming one therefore gets no
 * plan, and the file is never loaded as a picture.
 */
#include "job/job_plan_layout.h"

#include <QDir>
#include <QFileInfo>

namespace job {

bool isLayoutFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    return suffix.compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0;
}

QString withLayoutSource(
    const Design &d, double, double,
    const std::function<void(const design::TileSource &, const QString &, const QString &)> &)
{
    return QStringLiteral("%1 is a GDSII layout or a DXF drawing, and this build of the program "
                          "reads neither.")
        .arg(QDir::toNativeSeparators(d.file));
}

} // namespace job
