#pragma once

// A GDSII layout as the Design tab holds it: the file opened (its layers with
// their element counts and its top cells, the hash of its bytes), the
// operator's choice of top cell and layers, and the layout prepared at the
// tab's pitch as the source the tiles are cut from. Preparing again for the
// same choice and pitch does nothing, so the tab may ask at every keystroke.

#include "gds/gds_design.h"
#include "layout/dxf_reader.h"
#include "layout/layout_source.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace layout {

// "1/0": layer 1, datatype 0 (the job's and the record's form).
QString layerText(const gds::LayerKey &key);
std::optional<gds::LayerKey> layerFromText(const QString &text);

// Whether a file is a DXF drawing (by its suffix, ".dxf") rather than a
// GDSII layout; both open here.
bool isDxfFile(const QString &file);

class LayoutDesign
{
public:
    LayoutDesign();
    ~LayoutDesign();

    // Reads `file`, a GDSII layout or a DXF drawing (by its suffix). False
    // with the box's text (the file, the record's offset, what was wrong),
    // and then what was open before stays open. A DXF drawing whose header
    // names no unit is in `dxfUnitMetres` (0: micrometres); what it holds that
    // draws nothing is said in one line of the message log.
    bool open(const QString &file, QString *error, double dxfUnitMetres = 0);
    void close();
    bool isOpen() const { return design != nullptr; }
    QString file() const { return path; }
    const QByteArray &sha256Hex() const { return sha256; }
    const std::vector<gds::LayerCount> &layers() const;
    const std::vector<std::string> &topCells() const;
    // The database unit in metres.
    double dbUnitMetres() const;
    // A DXF drawing's unit in metres (0 for a GDSII layout), and whether the
    // drawing's header named it; when it did not, the unit is the one asked
    // of open().
    double drawingUnitMetres() const { return drawingUnit.metres; }
    bool drawingUnitFromHeader() const { return drawingUnit.fromHeader; }
    // A layer as the tab, the job and the record name it: "1/0" for a GDSII
    // layout, the layer's own name for a DXF drawing.
    QString layerName(const gds::LayerKey &key) const;
    std::optional<gds::LayerKey> layerNamed(const QString &name) const;
    // Whether the layers have names (a DXF drawing).
    bool namedLayers() const;

    // The choice (on opening: the first top cell, every drawing layer).
    void choose(const std::string &topCell, const std::set<gds::LayerKey> &layers);
    // The same as a job or the window names it: the top cell (empty: keep the
    // current one) and layers as layerName() says them (none: keep the current ones). False,
    // changing nothing, when the layout has no such cell or layer, with `why`
    // naming the file and the first cell or layer it lacks.
    bool chooseNamed(const QString &topCell, const QStringList &layers, QString *why = nullptr);
    const std::string &topCell() const { return chosenTop; }
    const std::set<gds::LayerKey> &chosenLayers() const { return chosen; }

    // Prepares the choice at these pitches (µm per mirror across and down).
    // Empty when ready, else why not (one line naming the file).
    QString prepare(double pitchXum, double pitchYum);
    // Whether prepare() with these pitches has nothing to do.
    bool isPreparedFor(double pitchXum, double pitchYum) const;
    // Counts the preparations made: a new one means the picture changed.
    int generation() const { return preparedCount; }
    // The prepared layout's windows; null unless prepare() succeeded for the current choice.
    const design::TileSource *source() const;

    // The warnings of shapes narrower than a mirror at the prepared pitch, one
    // line per layer with the first few positions in µm; empty when none.
    QString narrowShapesText() const;
    // The same under its heading, as the tab, "--plan" and "--run" say it;
    // empty when none.
    QString narrowShapesWarning() const;

    // The record's "layout" part: the top cell, the layers used, the database
    // unit, and the narrow-shape warnings' lines (none: an empty list).
    QJsonObject recordPart() const;

private:
    std::unique_ptr<gds::GdsDesign> design;
    std::unique_ptr<LayoutSource> prepared;
    QString path;
    QByteArray sha256;
    DxfUnitRead drawingUnit;
    std::string chosenTop;
    std::set<gds::LayerKey> chosen;
    // What `prepared` was made for.
    struct Made
    {
        std::string top;
        std::set<gds::LayerKey> layers;
        std::int64_t pitchXPm = 0;
        std::int64_t pitchYPm = 0;
        QString problem;
        bool operator==(const Made &o) const
        {
            return top == o.top && layers == o.layers && pitchXPm == o.pitchXPm &&
                   pitchYPm == o.pitchYPm;
        }
    };
    std::optional<Made> made;
    int preparedCount = 0;
};

} // namespace layout
