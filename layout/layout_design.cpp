/*
 * Opens a GDSII layout or a DXF drawing into a gds::GdsDesign and keeps, beside it, the chosen top
 * cell and layers and one layout prepared from that choice at a pitch. open() reads into a fresh
 * design and swaps it in only after the read succeeds, then picks the first top cell and every
 * layer. prepare() rebuilds only when the choice or the pitches in whole picometres differ from
 * what `made` records, and it counts each attempt. source() gives out the prepared layout only
 * while the choice still matches `made`, and the narrow-shape text and the record part report on
 * that preparation.
 */
#include "layout/layout_design.h"

#include "design/design_file.h"
#include "layout/dxf_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

// Returned by reference when no design is open, so callers of layers() and topCells() always get a
// reference that stays valid.
const std::vector<gds::LayerCount> kNoLayers;
const std::vector<std::string> kNoCells;

// The pitch in whole picometres, the raster's exact unit; 0 when it is none.
std::int64_t picometres(double um)
{
    // For example, 0.5 µm gives 500000 pm. 4e-7 µm rounds to 0 and so yields 0, as do NaN,
    // infinity and 9e15 pm or more; prepare() turns 0 into "at least 1 pm".
    const double pm = std::round(um * 1e6);
    return std::isfinite(pm) && pm >= 1 && pm < 9e15 ? std::int64_t(pm) : 0;
}

} // namespace

QString layerText(const gds::LayerKey &key)
{
    return QStringLiteral("%1/%2").arg(key.layer).arg(key.datatype);
}

std::optional<gds::LayerKey> layerFromText(const QString &text)
{
    // Allows one to five digits on each side and no sign or spaces, so the strings can never
    // overflow toInt; "70000/0" passes this pattern but fails the 65535 check below.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,5})/(\\d{1,5})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int layer = m.captured(1).toInt();
    const int datatype = m.captured(2).toInt();
    if (layer > 65535 || datatype > 65535) {
        return std::nullopt;
    }
    return gds::LayerKey{layer, datatype};
}

bool isDxfFile(const QString &file)
{
    // suffix() is the text after the last dot, so "chip.DXF" counts as a drawing and
    // "chip.dxf.bak" does not.
    return QFileInfo(file).suffix().compare(QLatin1String("dxf"), Qt::CaseInsensitive) == 0;
}

LayoutDesign::LayoutDesign() = default;
LayoutDesign::~LayoutDesign() = default;

bool LayoutDesign::open(const QString &file, QString *error, double dxfUnitMetres)
{
    // The file is read into a fresh design, so a failed read leaves the design that is already
    // open, and its preparation, untouched.
    auto next = std::make_unique<gds::GdsDesign>();
    gds::GdsError e;
    const std::string name = QFile::encodeName(file).toStdString();
    bool read = false;
    std::string ignored;
    DxfUnitRead unit;
    if (isDxfFile(file)) {
        gds::Library drawing;
        read = readDxfFile(name, dxfUnitMetres, drawing, e, ignored, &unit);
        if (read) {
            next->adopt(std::move(drawing));
        }
    } else {
        // A GDSII layout leaves `unit` at {0, false}; recordPart() relies on this to leave out the
        // drawing-unit keys.
        read = next->open(name, e);
    }
    if (!read) {
        *error = QStringLiteral("The %1 could not be read: %2.")
                     .arg(isDxfFile(file) ? QStringLiteral("drawing") : QStringLiteral("layout"),
                          QString::fromStdString(e.message())) +
                 QStringLiteral(" The design stays as it was.");
        return false;
    }
    if (!ignored.empty()) {
        qInfo("%s: drew nothing of its %s (only closed shapes expose)",
              qPrintable(QDir::toNativeSeparators(file)), ignored.c_str());
    }
    const QByteArray hash = design::fileSha256Hex(file);
    // Both are reset before the design is replaced. `prepared` refers to the old design, and Made
    // compares only the names and the pitches, so a new file with the same top cell would
    // otherwise count as already prepared.
    prepared.reset();
    made.reset();
    design = std::move(next);
    path = file;
    sha256 = hash;
    drawingUnit = unit;
    // The default choice is every layer that the design lists, with the first top cell, or an
    // empty name when there is no top cell.
    std::set<gds::LayerKey> all;
    for (const gds::LayerCount &c : design->layers()) {
        all.insert(c.key);
    }
    choose(design->topCells().empty() ? std::string() : design->topCells().front(), all);
    return true;
}

void LayoutDesign::close()
{
    prepared.reset();
    made.reset();
    design.reset();
    path.clear();
    sha256.clear();
    // preparedCount is kept, so generation() keeps increasing across files.
    drawingUnit = DxfUnitRead{};
    chosenTop.clear();
    chosen.clear();
}

const std::vector<gds::LayerCount> &LayoutDesign::layers() const
{
    return design ? design->layers() : kNoLayers;
}

const std::vector<std::string> &LayoutDesign::topCells() const
{
    return design ? design->topCells() : kNoCells;
}

double LayoutDesign::dbUnitMetres() const
{
    return design ? double(design->library().dbUnitMetres) : 0.0;
}

bool LayoutDesign::namedLayers() const
{
    return design && !design->library().layerNames.empty();
}

QString LayoutDesign::layerName(const gds::LayerKey &key) const
{
    // A layer's name is found by its layer number alone; the datatype is ignored. A number outside
    // the list falls back to the "layer/datatype" form.
    if (namedLayers() && key.layer >= 0 &&
        std::size_t(key.layer) < design->library().layerNames.size()) {
        return QString::fromStdString(design->library().layerNames[std::size_t(key.layer)]);
    }
    return layerText(key);
}

std::optional<gds::LayerKey> LayoutDesign::layerNamed(const QString &name) const
{
    if (!namedLayers()) {
        return layerFromText(name);
    }
    const std::vector<std::string> &names = design->library().layerNames;
    const auto it = std::find(names.begin(), names.end(), name.toStdString());
    if (it == names.end()) {
        return std::nullopt;
    }
    // This is the reverse of layerName(): a name's index becomes the layer number, and the
    // datatype is 0.
    return gds::LayerKey{int(it - names.begin()), 0};
}

void LayoutDesign::choose(const std::string &topCell, const std::set<gds::LayerKey> &layers)
{
    chosenTop = topCell;
    chosen = layers;
}

bool LayoutDesign::chooseNamed(const QString &topCell, const QStringList &layerTexts, QString *why)
{
    if (!design) {
        return false;
    }
    // Every name is checked before choose() is called, so an unknown top cell or layer returns
    // false with nothing changed. Repeated layer names collapse into one entry of the set.
    const QString name = QDir::toNativeSeparators(path);
    std::string top = chosenTop;
    if (!topCell.isEmpty()) {
        top = topCell.toStdString();
        if (std::find(topCells().begin(), topCells().end(), top) == topCells().end()) {
            if (why != nullptr) {
                QStringList tops;
                for (const std::string &cell : topCells()) {
                    tops << QString::fromStdString(cell);
                }
                *why = QStringLiteral("The layout %1 has no top cell \"%2\" (its top cells: %3).")
                           .arg(name, topCell, tops.join(QStringLiteral(", ")));
            }
            return false;
        }
    }
    std::set<gds::LayerKey> picked = chosen;
    if (!layerTexts.isEmpty()) {
        picked.clear();
        for (const QString &text : layerTexts) {
            const std::optional<gds::LayerKey> key = layerNamed(text);
            if (!key || std::none_of(layers().begin(), layers().end(),
                                     [&](const gds::LayerCount &c) { return c.key == *key; })) {
                if (why != nullptr) {
                    QStringList all;
                    for (const gds::LayerCount &c : layers()) {
                        all << layerName(c.key);
                    }
                    *why = QStringLiteral("The layout %1 has no layer %2 (its layers: %3).")
                               .arg(name, text, all.join(QStringLiteral(", ")));
                }
                return false;
            }
            picked.insert(*key);
        }
    }
    choose(top, picked);
    return true;
}

QString LayoutDesign::prepare(double pitchXum, double pitchYum)
{
    if (!design) {
        return QStringLiteral("No layout is open.");
    }
    // Made::operator== does not compare `problem`, so a failure recorded for this choice and pitch
    // is returned again without another attempt.
    Made want{chosenTop, chosen, picometres(pitchXum), picometres(pitchYum), QString()};
    if (made && *made == want) {
        return made->problem;
    }
    prepared.reset();
    // The count rises on every new attempt, including one that fails, because the picture the tab
    // shows changes either way.
    ++preparedCount;
    const QString name = QDir::toNativeSeparators(path);
    if (layers().empty()) {
        want.problem =
            QStringLiteral("%1 draws no shape on any layer, so there is nothing to expose.")
                .arg(name);
    } else if (chosen.empty()) {
        want.problem =
            QStringLiteral("%1: no layer is ticked, so there is nothing to expose.").arg(name);
    } else if (want.pitchXPm == 0 || want.pitchYPm == 0) {
        want.problem = QStringLiteral("%1: the pitch must be at least 1 pm.").arg(name);
    } else {
        std::string why;
        if (design->prepare(chosenTop, chosen, want.pitchXPm, why, want.pitchYPm)) {
            prepared = std::make_unique<LayoutSource>(*design);
        } else {
            want.problem = QString::fromStdString(why);
        }
    }
    // Recorded even on failure. In that case `prepared` stays null and source() returns null.
    made = want;
    return made->problem;
}

bool LayoutDesign::isPreparedFor(double pitchXum, double pitchYum) const
{
    return made &&
           *made == Made{chosenTop, chosen, picometres(pitchXum), picometres(pitchYum), QString()};
}

const design::TileSource *LayoutDesign::source() const
{
    // Only the choice is compared, not the pitch. After prepare() with new pitches has failed,
    // `prepared` is null; otherwise the source last prepared is returned.
    const bool current = made && made->top == chosenTop && made->layers == chosen;
    return current ? prepared.get() : nullptr;
}

QString LayoutDesign::narrowShapesText() const
{
    if (!prepared) {
        return QString();
    }
    // Database units to µm.
    const double um = dbUnitMetres() * 1e6;
    QStringList lines;
    for (const gds::NarrowLayer &n : design->narrowShapes()) {
        QStringList at;
        for (const auto &p : n.firstPositionsDb) {
            at << QStringLiteral("(%1, %2)")
                      .arg(p.first * um, 0, 'g', 9)
                      .arg(p.second * um, 0, 'g', 9);
        }
        QString line = QStringLiteral("Layer %1: %2 %3 narrower than one mirror, at %4 µm")
                           .arg(layerName(n.key))
                           .arg(n.count)
                           .arg(n.count == 1 ? QStringLiteral("shape") : QStringLiteral("shapes"))
                           .arg(at.join(QStringLiteral(", ")));
        // When more shapes were counted than positions were kept, the line ends with an ellipsis.
        if (n.count > std::int64_t(n.firstPositionsDb.size())) {
            line += QStringLiteral(", …");
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LayoutDesign::narrowShapesWarning() const
{
    const QString lines = narrowShapesText();
    if (lines.isEmpty()) {
        return QString();
    }
    return QStringLiteral("Shapes narrower than one mirror (they may vanish or come out as stray "
                          "mirrors):\n") +
           lines;
}

QJsonObject LayoutDesign::recordPart() const
{
    QJsonArray layers;
    for (const gds::LayerKey &key : chosen) {
        layers.append(layerName(key));
    }
    const QString narrow = narrowShapesText();
    QJsonObject part{{QStringLiteral("top_cell"), QString::fromStdString(chosenTop)},
                     {QStringLiteral("layers"), layers},
                     {QStringLiteral("db_unit_m"), dbUnitMetres()},
                     {QStringLiteral("narrow_shapes"),
                      QJsonArray::fromStringList(
                          narrow.isEmpty() ? QStringList() : narrow.split(QLatin1Char('\n')))}};
    // Only a DXF drawing has a unit above 0. "chosen" means the unit came from open()'s argument
    // or from its micrometre default, not from the drawing's header.
    if (drawingUnit.metres > 0) {
        // Which unit the drawing's numbers were read in, and who said so.
        part.insert(QStringLiteral("drawing_unit_m"), drawingUnit.metres);
        part.insert(QStringLiteral("drawing_unit_from"),
                    drawingUnit.fromHeader ? QStringLiteral("header") : QStringLiteral("chosen"));
    }
    return part;
}

} // namespace layout
