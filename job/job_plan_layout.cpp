/*
 * Opens a GDSII or DXF layout for a design job and passes its prepared tile source to a caller's
 * function. The steps run in a fixed order: open, choose the top cell and layers, then prepare at
 * the pitch. The first step to fail returns its message, so the callback runs only when all three
 * succeed. The description passed along names the top cell, the chosen layers and, when known, the
 * drawing unit and where it came from.
 */
#include "job/job_plan_layout.h"

#include "design/drawing_units.h"
#include "layout/layout_design.h"

#include <QDir>
#include <QFileInfo>

namespace job {

bool isLayoutFile(const QString &file)
{
    // A case-insensitive ".gds" suffix counts as a layout, as does anything the layout library
    // takes as DXF.
    return QFileInfo(file).suffix().compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0 ||
           layout::isDxfFile(file);
}

QString withLayoutSource(
    const Design &d, double pitchXum, double pitchYum,
    const std::function<void(const design::TileSource &, const QString &, const QString &)> &use)
{
    layout::LayoutDesign layout;
    QString error;
    // An unknown or empty unit key gives null, which is passed to open as 0 metres.
    const design::DrawingUnit *unit = design::drawingUnitByKey(d.drawingUnit.toStdString());
    if (!layout.open(d.file, &error, unit ? unit->metres : 0)) {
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
    QString what = QStringLiteral("top cell %1, layers %2")
                       .arg(QString::fromStdString(layout.topCell()),
                            layers.join(QStringLiteral(", ")));
    // The unit is described only when the layout reports a positive size. It is named by its label
    // when that size is a known unit, and by its metres otherwise.
    if (layout.drawingUnitMetres() > 0) {
        const design::DrawingUnit *u = design::drawingUnitOfSize(layout.drawingUnitMetres());
        what += QStringLiteral(", unit %1 (%2)")
                    .arg(u ? QString::fromUtf8(u->label)
                           : QStringLiteral("%1 m").arg(layout.drawingUnitMetres()),
                         layout.drawingUnitFromHeader() ? QStringLiteral("the drawing's")
                                                        : QStringLiteral("design.drawing_unit"));
    }
    // The source belongs to the local layout, so `use` must not keep the reference once this
    // function returns.
    use(*layout.source(), what, layout.narrowShapesWarning());
    return QString();
}

} // namespace job
