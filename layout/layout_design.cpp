#include "layout/layout_design.h"

#include "design/design_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace layout {

namespace {

const std::vector<gds::LayerCount> kNoLayers;
const std::vector<std::string> kNoCells;

// The pitch in whole picometres, the raster's exact unit; 0 when it is none.
std::int64_t picometres(double um)
{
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

LayoutDesign::LayoutDesign() = default;
LayoutDesign::~LayoutDesign() = default;

bool LayoutDesign::open(const QString &file, QString *error)
{
    auto next = std::make_unique<gds::GdsDesign>();
    gds::GdsError e;
    if (!next->open(QFile::encodeName(file).toStdString(), e)) {
        *error = QStringLiteral("The layout could not be read: %1.")
                     .arg(QString::fromStdString(e.message())) +
                 QStringLiteral(" The design stays as it was.");
        return false;
    }
    const QByteArray hash = design::fileSha256Hex(file);
    prepared.reset();
    made.reset();
    design = std::move(next);
    path = file;
    sha256 = hash;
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

void LayoutDesign::choose(const std::string &topCell, const std::set<gds::LayerKey> &layers)
{
    chosenTop = topCell;
    chosen = layers;
}

bool LayoutDesign::chooseNamed(const QString &topCell, const QStringList &layerTexts)
{
    if (!design) {
        return false;
    }
    std::string top = chosenTop;
    if (!topCell.isEmpty()) {
        top = topCell.toStdString();
        if (std::find(topCells().begin(), topCells().end(), top) == topCells().end()) {
            return false;
        }
    }
    std::set<gds::LayerKey> picked = chosen;
    if (!layerTexts.isEmpty()) {
        picked.clear();
        for (const QString &text : layerTexts) {
            const std::optional<gds::LayerKey> key = layerFromText(text);
            if (!key || std::none_of(layers().begin(), layers().end(),
                                     [&](const gds::LayerCount &c) { return c.key == *key; })) {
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
    Made want{chosenTop, chosen, picometres(pitchXum), picometres(pitchYum), QString()};
    if (made && *made == want) {
        return made->problem;
    }
    prepared.reset();
    ++preparedCount;
    const QString name = QDir::toNativeSeparators(path);
    if (chosen.empty()) {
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
                           .arg(layerText(n.key))
                           .arg(n.count)
                           .arg(n.count == 1 ? QStringLiteral("shape") : QStringLiteral("shapes"))
                           .arg(at.join(QStringLiteral(", ")));
        if (n.count > std::int64_t(n.firstPositionsDb.size())) {
            line += QStringLiteral(", …");
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QJsonObject LayoutDesign::recordPart() const
{
    QJsonArray layers;
    for (const gds::LayerKey &key : chosen) {
        layers.append(layerText(key));
    }
    return QJsonObject{{QStringLiteral("top_cell"), QString::fromStdString(chosenTop)},
                       {QStringLiteral("layers"), layers},
                       {QStringLiteral("db_unit_m"), dbUnitMetres()}};
}

} // namespace layout
