#pragma once

// The Design tab's part for a GDSII layout: the file's layers/datatypes with
// their element counts, each with a tick (every drawing layer ticked when the
// file opens), the "Top cell :" combo box (enabled when the file has several),
// "Drawing unit :" for a DXF drawing whose header names no unit, and the
// warnings of shapes narrower than one mirror. It holds the layout and
// prepares it at the tab's pitch as the source the tiles are cut from.
//
// Built without GDSII support (the Windows cross-build has no Clipper yet), it
// refuses every layout with one box and shows nothing.

#include "design/tile_source.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QListWidget;

class LayoutPanel : public QWidget
{
    Q_OBJECT

public:
    explicit LayoutPanel(QWidget *parent = nullptr);
    ~LayoutPanel() override;

    // A file the tab reads as a layout (by its suffix: ".gds", or ".dxf" for
    // a DXF drawing, read into the same form).
    static bool isLayoutFile(const QString &file);

    // Reads the layout; false with the box's text, and then what was open
    // stays. A DXF drawing whose header names no unit is read in the unit of
    // `drawingUnit` (a key of design/drawing_units.h; empty: micrometres), and
    // the panel shows its "Drawing unit :" box.
    bool open(const QString &file, QString *error, const QString &drawingUnit = QString());
    void close();
    bool isOpen() const;
    QString file() const;
    QByteArray sha256Hex() const;

    // Prepares the chosen top cell and layers at these pitches (µm), with a
    // wait cursor when it takes work; empty when ready, else why not.
    QString prepare(double pitchXum, double pitchYum);
    // Whether prepare() with these pitches has nothing to do.
    bool isPreparedFor(double pitchXum, double pitchYum) const;
    // Changes whenever the picture does (a new choice prepared, another pitch).
    int generation() const;
    // The prepared layout's windows; null unless prepare() succeeded.
    const design::TileSource *source() const;

    // The warnings of shapes narrower than a mirror at the prepared pitch,
    // under their heading; empty when none.
    QString narrowShapesWarning() const;
    // The record's "layout" part (top cell, layers used, database unit, the
    // narrow-shape warnings).
    QJsonObject recordPart() const;

    // The choice as a job keeps it: the top cell and the ticked layers ("1/0").
    QString topCell() const;
    QStringList chosenLayers() const;
    // Chooses as a job asks; false (choosing nothing) when the cell or a layer
    // is not in the file, with `why` naming it. An empty cell or list keeps
    // what the file opened with.
    bool choose(const QString &topCell, const QStringList &layers, QString *why = nullptr);

    // The unit chosen for a DXF drawing whose header names none, as a job
    // keeps it; empty for micrometres and where the file says its unit.
    QString drawingUnit() const;
    // Whether the open file is a DXF drawing whose header names no unit.
    bool drawingUnitAsked() const;

    void setInputsEnabled(bool enabled);

signals:
    // The operator ticked or unticked a layer or chose another top cell.
    void choiceChanged();

private:
    void fill();
    void takeChoice();
    // The drawing read again in the unit the box now shows.
    void takeDrawingUnit();

    struct Held;
    std::unique_ptr<Held> held;
    QListWidget *layerList = nullptr;
    QLabel *layersLabel = nullptr;
    QLabel *topCellLabel = nullptr;
    QComboBox *topCellBox = nullptr;
    QLabel *unitLabel = nullptr;
    QComboBox *unitBox = nullptr;
    QLabel *narrowLabel = nullptr;
    bool filling = false;
};
