// The Design tab's layout part where the program is built without GDSII
// support: every layout is refused with one box, and nothing is shown.
#include "ui/layout_panel.h"

#include <QFileInfo>

// There is nothing to hold here. The constructor never creates a Held, so held stays null, and no
// method here uses it.
struct LayoutPanel::Held
{
};

LayoutPanel::LayoutPanel(QWidget *parent) : QWidget(parent)
{
    // The panel is hidden for good, because open() never succeeds.
    setVisible(false);
}

LayoutPanel::~LayoutPanel() = default;

bool LayoutPanel::isLayoutFile(const QString &file)
{
    const QString suffix = QFileInfo(file).suffix();
    // DXF is recognised by its suffix alone, again without regard to case.
    return suffix.compare(QLatin1String("gds"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0;
}

bool LayoutPanel::open(const QString &file, QString *error, const QString &)
{
    *error =
        QStringLiteral("The layout \"%1\" cannot be opened: this build of the program reads no "
                       "GDSII files or DXF drawings. The design stays as it was.")
            .arg(file);
    return false;
}

void LayoutPanel::close() {}
bool LayoutPanel::isOpen() const
{
    return false;
}
QString LayoutPanel::file() const
{
    return QString();
}
QByteArray LayoutPanel::sha256Hex() const
{
    return QByteArray();
}
QString LayoutPanel::prepare(double, double)
{
    // Every prepare() call is refused, because nothing can be open.
    return QStringLiteral("No layout is open.");
}
bool LayoutPanel::isPreparedFor(double, double) const
{
    // Returning true tells callers there is nothing to prepare.
    return true;
}
int LayoutPanel::generation() const
{
    // The generation stays 0 forever, since the picture never changes.
    return 0;
}
const design::TileSource *LayoutPanel::source() const
{
    return nullptr;
}
QString LayoutPanel::narrowShapesWarning() const
{
    return QString();
}
QJsonObject LayoutPanel::recordPart() const
{
    return QJsonObject();
}
QString LayoutPanel::topCell() const
{
    return QString();
}
QStringList LayoutPanel::chosenLayers() const
{
    return QStringList();
}
bool LayoutPanel::choose(const QString &, const QStringList &, QString *)
{
    // Every choice is refused, and why is left untouched.
    return false;
}
QString LayoutPanel::drawingUnit() const
{
    return QString();
}
bool LayoutPanel::drawingUnitAsked() const
{
    return false;
}
// Inputs, filling and the choice slots have nothing to act on.
void LayoutPanel::setInputsEnabled(bool) {}
void LayoutPanel::fill() {}
void LayoutPanel::takeChoice() {}
void LayoutPanel::takeDrawingUnit() {}
