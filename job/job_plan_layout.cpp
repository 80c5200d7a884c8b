#include "job/job_plan_layout.h"

#include "layout/layout_design.h"

#include <QDir>
#include <QFileInfo>

namespace job {

bool isLayoutFile(const QString &file)
{
    return QFileInfo(file).suffix().compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0 ||
           layout::isDxfFile(file);
}

QString withLayoutSource(
    const Design &d, double pitchXum, double pitchYum,
    const std::function<void(const design::TileSource &, const QString &, const QString &)> &use)
{
    layout::LayoutDesign layout;
    QString error;
    if (!layout.open(d.file, &error)) {
        return error;
    }
    if (!layout.chooseNamed(d.topCell, d.layers, &error)) {
        return error;
    }
    const QString problem = layout.prepare(pitchXum, pitchYum);
    if (!problem.isEmpty()) {
        return problem;
    }
    QStringList layers;
    for (const gds::LayerKey &key : layout.chosenLayers()) {
        layers << layout.layerName(key);
    }
    use(*layout.source(),
        QStringLiteral("top cell %1, layers %2")
            .arg(QString::fromStdString(layout.topCell()), layers.join(QStringLiteral(", "))),
        layout.narrowShapesWarning());
    return QString();
}

} // namespace job
