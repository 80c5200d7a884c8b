/*
 * A panel that reads a GDSII or DXF layout into a privately held layout::LayoutDesign and shows
 * its layers, top cells and drawing unit as ticks and combo boxes. It also writes the operator's
 * edits back into the design. open(), close(), choose() and takeDrawingUnit() change the design
 * first and then call fill(), which rebuilds every widget from the design. While fill() runs, the
 * filling flag stops the widget signals from reaching takeChoice() and takeDrawingUnit(), so a
 * refill is never read back as an edit. prepare() hands the chosen layout to the design at a pitch
 * and refreshes the narrow-shape label only when the design's generation moves.
 */
#include "ui/layout_panel.h"

#include "design/drawing_units.h"
#include "layout/layout_design.h"

#include <QApplication>

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

// The header only declares Held, so this file alone needs the layout headers; the build without
// GDSII has an empty Held instead.
struct LayoutPanel::Held
{
    layout::LayoutDesign design;
};

LayoutPanel::LayoutPanel(QWidget *parent) : QWidget(parent), held(std::make_unique<Held>())
{
    layerList = new QListWidget(this);
    topCellLabel = new QLabel(QStringLiteral("Top cell :"), this);
    topCellBox = new QComboBox(this);
    unitLabel = new QLabel(QStringLiteral("Drawing unit :"), this);
    unitBox = new QComboBox(this);
    // Each item shows the unit's label and carries its key as data. The box keeps the order of
    // drawingUnits(), because takeDrawingUnit() indexes that list by the box's index and
    // drawingUnit() treats index 0 as the default.
    for (const design::DrawingUnit &u : design::drawingUnits()) {
        unitBox->addItem(QString::fromUtf8(u.label), QString::fromLatin1(u.key));
    }
    unitBox->setObjectName(QStringLiteral("designDrawingUnitBox"));
    unitBox->setToolTip(QStringLiteral(
        "The drawing's header names no unit: the unit its numbers are in"));
    narrowLabel = new QLabel(this);
    narrowLabel->setWordWrap(true);
    narrowLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layerList->setObjectName(QStringLiteral("designLayerList"));
    topCellBox->setObjectName(QStringLiteral("designTopCellBox"));
    narrowLabel->setObjectName(QStringLiteral("designNarrowLabel"));

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(topCellLabel, topCellBox);
    form->addRow(unitLabel, unitBox);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    layersLabel = new QLabel(QStringLiteral("Layers (layer/datatype: elements) :"), this);
    box->addWidget(layersLabel);
    box->addWidget(layerList, 1);
    box->addLayout(form);
    box->addWidget(narrowLabel);

    // setCheckState() and clear() in fill() also fire these signals; the filling flag is what
    // keeps them from calling takeChoice(). The unit box is filled above, before its connect, so
    // the index change from its first addItem calls nothing.
    connect(layerList, &QListWidget::itemChanged, this, [this]() { takeChoice(); });
    connect(topCellBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this]() { takeChoice(); });
    connect(unitBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this]() { takeDrawingUnit(); });
    // Stays hidden until open() succeeds.
    setVisible(false);
}

LayoutPanel::~LayoutPanel() = default;

bool LayoutPanel::isLayoutFile(const QString &file)
{
    // The "gds" suffix is matched without regard to case, so "chip.GDS" counts. Whether a file is
    // DXF is left to layout::isDxfFile.
    return QFileInfo(file).suffix().compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0 ||
           layout::isDxfFile(file);
}

bool LayoutPanel::open(const QString &file, QString *error, const QString &drawingUnit)
{
    // An empty or unknown key gives a null unit, and the design is then opened with 0 metres.
    const design::DrawingUnit *unit = design::drawingUnitByKey(drawingUnit.toStdString());
    // Returning here leaves every widget as it was, so the panel keeps showing the layout that was
    // open before.
    if (!held->design.open(file, error, unit ? unit->metres : 0)) {
        return false;
    }
    layersLabel->setText(held->design.namedLayers()
                             ? QStringLiteral("Layers (layer: elements) :")
                             : QStringLiteral("Layers (layer/datatype: elements) :"));
    fill();
    setVisible(true);
    return true;
}

void LayoutPanel::close()
{
    held->design.close();
    fill();
    setVisible(false);
}

bool LayoutPanel::isOpen() const
{
    return held->design.isOpen();
}

QString LayoutPanel::file() const
{
    return held->design.file();
}

QByteArray LayoutPanel::sha256Hex() const
{
    return held->design.sha256Hex();
}

QString LayoutPanel::prepare(double pitchXum, double pitchYum)
{
    const int before = held->design.generation();
    // Flattening and indexing a large layout takes a while: the operator sees
    // the program is at work (it is done on the GUI thread, whose events wait).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString problem = held->design.prepare(pitchXum, pitchYum);
    QApplication::restoreOverrideCursor();
    // If prepare() changed nothing, for example because it was already prepared at these pitches,
    // the label keeps its text.
    if (held->design.generation() != before) {
        narrowLabel->setText(held->design.narrowShapesWarning());
    }
    return problem;
}

bool LayoutPanel::isPreparedFor(double pitchXum, double pitchYum) const
{
    return held->design.isPreparedFor(pitchXum, pitchYum);
}

int LayoutPanel::generation() const
{
    return held->design.generation();
}

const design::TileSource *LayoutPanel::source() const
{
    return held->design.source();
}

QString LayoutPanel::narrowShapesWarning() const
{
    return held->design.narrowShapesWarning();
}

QJsonObject LayoutPanel::recordPart() const
{
    return held->design.recordPart();
}

QString LayoutPanel::topCell() const
{
    return QString::fromStdString(held->design.topCell());
}

QStringList LayoutPanel::chosenLayers() const
{
    QStringList layers;
    // Each chosen key is turned into the name layerName() gives it, the same name that choose()
    // accepts back.
    for (const gds::LayerKey &key : held->design.chosenLayers()) {
        layers << held->design.layerName(key);
    }
    return layers;
}

bool LayoutPanel::choose(const QString &topCell, const QStringList &layers, QString *why)
{
    // The open check comes first, so chooseNamed() is never asked with no file open. On failure
    // the widgets are not refilled and no signal is sent.
    if (!isOpen() || !held->design.chooseNamed(topCell, layers, why)) {
        return false;
    }
    fill();
    emit choiceChanged();
    return true;
}

bool LayoutPanel::drawingUnitAsked() const
{
    const layout::LayoutDesign &d = held->design;
    // The box is asked for only when the file is open, its unit size is known (more than 0) and
    // that size did not come from the file's header.
    return d.isOpen() && d.drawingUnitMetres() > 0 && !d.drawingUnitFromHeader();
}

QString LayoutPanel::drawingUnit() const
{
    // Micrometres, the first, is what a job names by naming nothing.
    if (!drawingUnitAsked() || unitBox->currentIndex() <= 0) {
        return QString();
    }
    return unitBox->currentData().toString();
}

void LayoutPanel::setInputsEnabled(bool enabled)
{
    unitBox->setEnabled(enabled);
    layerList->setEnabled(enabled);
    // This applies the same rule as fill(): a single top cell never enables the box, even when
    // inputs are enabled.
    topCellBox->setEnabled(enabled && topCellBox->count() > 1);
}

void LayoutPanel::fill()
{
    // This flag must stay set until the last widget call below, because each of these calls can
    // emit a signal that would otherwise write a half-filled state back into the design.
    filling = true;
    layerList->clear();
    topCellBox->clear();
    narrowLabel->clear();
    const layout::LayoutDesign &d = held->design;
    for (const gds::LayerCount &c : d.layers()) {
        auto *item = new QListWidgetItem(
            QStringLiteral("%1: %2 %3")
                .arg(d.layerName(c.key))
                .arg(c.elements())
                .arg(c.elements() == 1 ? QStringLiteral("element") : QStringLiteral("elements")),
            layerList);
        // The item's text also holds the element count, so the bare name is kept in UserRole for
        // takeChoice() to map back through layerNamed().
        item->setData(Qt::UserRole, d.layerName(c.key));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(d.chosenLayers().count(c.key) ? Qt::Checked : Qt::Unchecked);
    }
    for (const std::string &cell : d.topCells()) {
        topCellBox->addItem(QString::fromStdString(cell));
    }
    // If the design's top cell is not among topCells(), findText gives -1 and the box shows no
    // current cell.
    topCellBox->setCurrentIndex(topCellBox->findText(QString::fromStdString(d.topCell())));
    // One top cell is no choice.
    topCellBox->setEnabled(topCellBox->count() > 1);
    // A unit to choose only where the drawing does not say its own.
    unitLabel->setVisible(drawingUnitAsked());
    unitBox->setVisible(drawingUnitAsked());
    // This shows the unit matching the design's size; with no match the box keeps whatever index
    // it had.
    if (const design::DrawingUnit *u = design::drawingUnitOfSize(d.drawingUnitMetres())) {
        unitBox->setCurrentIndex(unitBox->findData(QString::fromLatin1(u->key)));
    }
    filling = false;
}

void LayoutPanel::takeChoice()
{
    if (filling || !isOpen()) {
        return;
    }
    // The whole set is rebuilt from every tick rather than from the one item that changed. A name
    // that layerNamed() does not find is skipped.
    std::set<gds::LayerKey> chosen;
    for (int i = 0; i < layerList->count(); ++i) {
        const QListWidgetItem *item = layerList->item(i);
        if (item->checkState() == Qt::Checked) {
            if (const auto key = held->design.layerNamed(item->data(Qt::UserRole).toString())) {
                chosen.insert(*key);
            }
        }
    }
    // If the box is empty, its text is empty too and is passed on as such.
    held->design.choose(topCellBox->currentText().toStdString(), chosen);
    emit choiceChanged();
}

void LayoutPanel::takeDrawingUnit()
{
    if (filling || !isOpen()) {
        return;
    }
    // The same drawing in another unit: its layers keep their names, so the
    // choice is kept as it was.
    const QString top = topCell();
    const QStringList layers = chosenLayers();
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const double metres = design::drawingUnits().at(size_t(unitBox->currentIndex())).metres;
    const bool opened = held->design.open(file(), &error, metres);
    QApplication::restoreOverrideCursor();
    if (opened) {
        // The result is not checked. fill() below shows whatever choice the design ends up with.
        held->design.chooseNamed(top, layers, nullptr);
    }
    // fill() runs on both paths. After a failure it sets the box back, through drawingUnitOfSize,
    // to the unit of the drawing that stayed open.
    fill();
    if (!opened) {
        // What was open stays, in its unit; the box says it again.
        narrowLabel->setText(error);
        return;
    }
    emit choiceChanged();
}
