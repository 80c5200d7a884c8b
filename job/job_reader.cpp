// Reading a job file: every key looked at, every problem collected, nothing
// given back unless there is none.
#include "job/job_file.h"
#include "job/job_keys.h"
#include "job/job_paths.h"
#include "job/list_units.h"
#include "design/drawing_units.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace job {

namespace {

// A value as the problem list quotes it.
QString quoted(const QJsonValue &v)
{
    // Each kind of JSON value gets a short form for a message: texts keep their quotes, and
    // containers are only named so a large array is not copied into the problem list.
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Seventeen significant digits reproduce the stored double exactly, so 0.1 is shown with
        // its full binary expansion rather than rounded.
        return QString::number(v.toDouble(), 'g', 17);
    case QJsonValue::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    // Only Undefined reaches here, meaning the key held no value at all.
    return QStringLiteral("nothing");
}

// Wraps each text in double quotes and joins them with commas, so {"a","b"} becomes "a", "b" for
// the lists of allowed choices.
QString joinQuoted(const QStringList &texts)
{
    QStringList q;
    for (const QString &t : texts) {
        q << QLatin1Char('"') + t + QLatin1Char('"');
    }
    return q.join(QStringLiteral(", "));
}

// Builds the dotted path of a key for messages; an empty parent means the top level, so ("",
// "grid") gives "grid" and ("grid", "rows") gives "grid.rows".
QString keyPath(const QString &parent, const QString &key)
{
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

// The edit distance of two keys: insertions, deletions, substitutions and
// swaps of two neighbours, one each.
int editDistance(const QString &a, const QString &b)
{
    const int n = a.size();
    const int m = b.size();
    // d[i][j] is the distance between the first i characters of a and the first j of b; the first
    // row and column count pure insertions or deletions.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (int i = 0; i <= n; ++i) {
        d[i][0] = i;
    }
    for (int j = 0; j <= m; ++j) {
        d[0][j] = j;
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbouring characters swapped count as one edit, so "tiem_ms" is at distance 1
            // from "time_ms" instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

// The known key an unknown one most likely meant: the nearest by edit
// distance (the first in the format's order on a tie) when it is close (at
// most a third of the known key's letters, and at least one, differ), or a
// known key that is the unknown one with its unit added ("time" for
// "time_ms"). Nothing when no key is close.
QString nearestKey(const QString &unknown, const QStringList &known)
{
    QString best;
    int bestDistance = INT_MAX;
    for (const QString &k : known) {
        const int distance = editDistance(unknown, k);
        // Strict less-than keeps the earliest key in the known list when two are equally near.
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    // The allowance grows with the known key's length: "rows" (4 letters) allows 1 edit, "time_ms"
    // (7) allows 2, and short keys still allow 1. An empty known list leaves best empty and skips
    // this.
    if (!best.isEmpty() && bestDistance <= std::max(1, int(best.size()) / 3)) {
        return best;
    }
    // A bare name is too far from its long form by edit distance ("time" is 3 from "time_ms"), so
    // a known key that starts with the unknown one plus "_" is offered instead.
    for (const QString &k : known) {
        if (!unknown.isEmpty() && k.startsWith(unknown + QLatin1Char('_'))) {
            return k;
        }
    }
    return {};
}

// Reads one job object, collecting problems.
class Reader
{
public:
    // The folder is kept for file(), which resolves each stored file name against it before
    // checking that the file exists.
    explicit Reader(const QString &jobFolder) : folder(jobFolder) {}

    // Every problem found, in the order the keys were read; parseJob treats the read as failed
    // when this ends up non-empty.
    QStringList problems;

    void problem(const QString &path, const QString &what)
    {
        // A message is prefixed with its key path and ": ", or stands alone when the path is
        // empty.
        problems << (path.isEmpty() ? what : path + QStringLiteral(": ") + what);
    }

    void wrongKind(const QString &path, const QString &needed, const QJsonValue &v)
    {
        problem(path, needed + QStringLiteral(" is needed, not ") + quoted(v));
    }

    // The object under `key`, or nothing (absent, or of the wrong kind: noted).
    bool object(const QJsonObject &parent, const QString &parentPath, const QString &key,
                QJsonObject &out)
    {
        // An absent object is not a problem; the caller keeps whatever the Job already holds for
        // it.
        if (!parent.contains(key)) {
            return false;
        }
        const QJsonValue v = parent.value(key);
        if (!v.isObject()) {
            wrongKind(keyPath(parentPath, key), QStringLiteral("an object"), v);
            return false;
        }
        out = v.toObject();
        return true;
    }

    // Every key of `o` not in `known` is a problem naming the nearest known
    // key; the top level's "extensions" object is kept in `out` as it is.
    void unknown(const QJsonObject &o, const QString &path, const QString &objectName,
                 const QStringList &known, QJsonObject &out)
    {
        // Each key is checked against the known list by exact text, so a key that differs only in
        // case is reported, with the known one usually suggested.
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (known.contains(it.key())) {
                continue;
            }
            // Only at the top level (empty path) is "extensions" accepted, and only as an object;
            // under a nested object it is reported like any other unknown key unless that object's
            // known list has it.
            if (path.isEmpty() && it.key() == QLatin1String(keys::kExtensions)) {
                if (!it.value().isObject()) {
                    wrongKind(it.key(), QStringLiteral("an object"), it.value());
                    continue;
                }
                out.insert(it.key(), it.value());
                continue;
            }
            // objectName is the readable name of the enclosing object ("a job", "a list row", or
            // the section name) used in the message.
            QString what = QStringLiteral("not a key of ") + objectName;
            const QString near = nearestKey(it.key(), known);
            if (!near.isEmpty()) {
                what += QStringLiteral("; did you mean ") + near + QLatin1Char('?');
            }
            problem(keyPath(path, it.key()), what);
        }
    }

    // A whole number within [min, max].
    void whole(const QJsonObject &o, const QString &path, const QString &key, int min, int &out,
               const QString &needed)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        const double d = v.toDouble();
        // Fractions are rejected (2.5 fails the floor test), as are values below min and values
        // too large for an int, so the cast below cannot overflow. The caller's needed text is
        // what the message shows, including any upper bound it states.
        if (!v.isDouble() || d != std::floor(d) || d < min || d > INT_MAX) {
            wrongKind(keyPath(path, key), needed, v);
            return;
        }
        // out is written only on success, so a bad value leaves the caller's earlier value in
        // place.
        out = int(d);
    }

    // A number for which `fits` holds.
    void number(const QJsonObject &o, const QString &path, const QString &key, double &out,
                const std::function<bool(double)> &fits, const QString &needed)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        // fits is only consulted for finite numbers, so each caller's range test need not handle
        // infinity or NaN.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || !fits(v.toDouble())) {
            wrongKind(keyPath(path, key), needed, v);
            return;
        }
        out = v.toDouble();
    }

    void boolean(const QJsonObject &o, const QString &path, const QString &key, bool &out)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        // Only JSON true or false is taken; 0, 1 or "true" are reported.
        if (!v.isBool()) {
            wrongKind(keyPath(path, key), QStringLiteral("true or false"), v);
            return;
        }
        out = v.toBool();
    }

    void text(const QJsonObject &o, const QString &path, const QString &key, QString &out)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        // Numbers and other kinds are not turned into text; they are reported as needing a text.
        if (!v.isString()) {
            wrongKind(keyPath(path, key), QStringLiteral("a text"), v);
            return;
        }
        out = v.toString();
    }

    // A DXF drawing's unit by its key ("um", "mm", "in").
    void drawingUnit(const QJsonObject &o, const QString &path, const QString &key, QString &out)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        // The key must be one the design code knows, and the message lists the keys it accepts.
        if (!v.isString() || !design::drawingUnitByKey(v.toString().toStdString())) {
            wrongKind(keyPath(path, key),
                      QStringLiteral("one of %1")
                          .arg(QString::fromStdString(design::drawingUnitKeys())),
                      v);
            return;
        }
        out = v.toString();
    }

    // Layers/datatypes as "layer/datatype" texts, each a whole number of 0 to
    // 65535; a DXF drawing's layers by their names (`named`), any text but "".
    void layerList(const QJsonObject &o, const QString &path, const QString &key, QStringList &out,
                   bool named)
    {
        if (!o.contains(key)) {
            return;
        }
        // One to five digits on each side of a single slash; the numeric limit is checked after
        // the match, so "70000/0" fits the pattern but is still refused.
        static const QRegularExpression form(QStringLiteral("^(\\d{1,5})/(\\d{1,5})$"));
        const QJsonValue v = o.value(key);
        const QString needed =
            named ? QStringLiteral("a list of the drawing's layer names")
                  : QStringLiteral("a list of layers as \"layer/datatype\" (\"1/0\")");
        // A single text instead of a list is refused as a whole, not treated as a list of one.
        if (!v.isArray()) {
            wrongKind(keyPath(path, key), needed, v);
            return;
        }
        QStringList layers;
        const QJsonArray a = v.toArray();
        for (int i = 0; i < a.size(); ++i) {
            // For a non-text element toString yields an empty string, which the pattern cannot
            // match; the isString test below rejects that element either way.
            const QRegularExpressionMatch m = form.match(a[i].toString());
            const bool taken = named ? a[i].isString() && !a[i].toString().isEmpty()
                                     : a[i].isString() && m.hasMatch() &&
                                           m.captured(1).toInt() <= 65535 &&
                                           m.captured(2).toInt() <= 65535;
            // The first bad element ends the read with a problem naming its index, such as
            // "design.layers[2]", and out is left as it was; later elements are not checked.
            if (!taken) {
                wrongKind(QStringLiteral("%1[%2]").arg(keyPath(path, key)).arg(i), needed, a[i]);
                return;
            }
            layers << a[i].toString();
        }
        // The list is replaced as a whole only after every element passed, so a partly valid list
        // never reaches the Job.
        out = layers;
    }

    // One of the enumeration's texts.
    template <typename E>
    void choice(const QJsonObject &o, const QString &path, const QString &key, E &out,
                std::optional<E> (*fromText)(const QString &), const QStringList &texts)
    {
        if (!o.contains(key)) {
            return;
        }
        const QJsonValue v = o.value(key);
        // A value that is not a text never reaches fromText, so a number or null gets the same
        // message listing every allowed text.
        const std::optional<E> e = v.isString() ? fromText(v.toString()) : std::nullopt;
        if (!e) {
            wrongKind(keyPath(path, key), QStringLiteral("one of ") + joinQuoted(texts), v);
            return;
        }
        out = *e;
    }

    // A file that must exist; empty means none chosen, which `mayBeEmpty` allows.
    void file(const QJsonObject &o, const QString &path, const QString &key, QString &out,
              bool mayBeEmpty)
    {
        // An absent key is a problem only when a file is required, as in a list row's mask.
        if (!o.contains(key)) {
            if (!mayBeEmpty) {
                problem(keyPath(path, key), QStringLiteral("missing"));
            }
            return;
        }
        QString stored;
        // The problem count is compared around text() to tell whether the value was a text, since
        // text() reports failures only by adding a problem.
        const int before = problems.size();
        text(o, path, key, stored);
        if (problems.size() != before) {
            return;
        }
        // An empty text means no file was chosen, which is a problem only when a file is required;
        // out is cleared in both cases.
        if (stored.isEmpty()) {
            if (!mayBeEmpty) {
                problem(keyPath(path, key), QStringLiteral("a file is needed"));
            }
            out.clear();
            return;
        }
        // A stored name is resolved relative to the job's folder, and the resolved path, not the
        // stored text, is what goes into the Job.
        const QString resolved = resolvedPath(stored, folder);
        // The path must name an existing regular file; a folder of that name is reported as not
        // existing, and the message shows where it looked.
        if (!QFileInfo(resolved).isFile()) {
            problem(keyPath(path, key), QLatin1Char('"') + stored +
                                            QStringLiteral("\" does not exist (looked for ") +
                                            QDir::toNativeSeparators(resolved) + QLatin1Char(')'));
            return;
        }
        out = resolved;
    }

    // time_ms or dose_mj_cm2, never both; `required` when the object has no
    // time of its own without them.
    void exposure(const QJsonObject &o, const QString &path, Exposure &out, bool required)
    {
        const bool hasTime = o.contains(QStringLiteral("time_ms"));
        const bool hasDose = o.contains(QStringLiteral("dose_mj_cm2"));
        // Giving both is refused without reading either, so neither value nor byDose is changed.
        if (hasTime && hasDose) {
            // An empty path would make the message lack a location, so "(top level)" stands in its
            // place.
            problem(path.isEmpty() ? QStringLiteral("(top level)") : path,
                    QStringLiteral("time_ms and dose_mj_cm2 are both given; one of them is meant"));
            return;
        }
        if (!hasTime && !hasDose) {
            if (required) {
                problem(path, QStringLiteral("time_ms or dose_mj_cm2 is needed"));
            }
            return;
        }
        if (hasTime) {
            // byDose is set before the value is read, so it follows the key that was given even
            // when that key's value is then refused.
            out.byDose = false;
            whole(o, path, QStringLiteral("time_ms"), 1, out.timeMs,
                  QStringLiteral("a whole number of milliseconds of at least 1"));
        } else {
            out.byDose = true;
            number(
                o, path, QStringLiteral("dose_mj_cm2"), out.doseMjCm2,
                [](double d) { return d > 0; }, QStringLiteral("a dose above 0"));
        }
    }

    void readJob(const QJsonObject &top, Job &job)
    {
        // A missing action is reported here because choice() treats an absent key as nothing to
        // read.
        if (!top.contains(QStringLiteral("action"))) {
            problem(QStringLiteral("action"), QStringLiteral("missing"));
        } else {
            choice(top, QString(), QStringLiteral("action"), job.action, &actionFromText,
                   actionTexts());
        }
        // Unknown top-level keys are reported before the sections are read; the "extensions"
        // object, if valid, is kept in job.unknownKeys.
        unknown(top, QString(), QStringLiteral("a job"), keys::top(), job.unknownKeys);

        if (top.contains(QStringLiteral("list"))) {
            const QJsonValue v = top.value(QStringLiteral("list"));
            if (!v.isArray()) {
                wrongKind(QStringLiteral("list"), QStringLiteral("an array"), v);
            } else {
                const QJsonArray rows = v.toArray();
                // Each row is read independently and its problems are prefixed "list[i]"; parseJob
                // later adds the row number counted from 1.
                for (int i = 0; i < rows.size(); ++i) {
                    const QString path = QStringLiteral("list[%1]").arg(i);
                    // A row that is not an object is reported and skipped, so later row indexes
                    // still match their positions in the file.
                    if (!rows[i].isObject()) {
                        wrongKind(path, QStringLiteral("an object"), rows[i]);
                        continue;
                    }
                    const QJsonObject o = rows[i].toObject();
                    ListRow row;
                    file(o, path, QStringLiteral("mask"), row.mask, false);
                    // Every list row needs its own exposure, unlike single and design, where one
                    // may be absent.
                    exposure(o, path, row.exposure, true);
                    unknown(o, path, QStringLiteral("a list row"), keys::listRow(),
                            row.unknownKeys);
                    // A row is added even when some of its values were refused; any problem
                    // discards the whole Job in parseJob, so such rows are never returned.
                    job.list << row;
                }
            }
        }
        boolean(top, QString(), QStringLiteral("list_on_one_spot"), job.listOnOneSpot);

        // o is reused for every section, and object() fills it only when the section is present
        // and is an object.
        QJsonObject o;
        if (object(top, QString(), QStringLiteral("single"), o)) {
            const QString p = QStringLiteral("single");
            file(o, p, QStringLiteral("mask"), job.single.mask, true);
            exposure(o, p, job.single.exposure, false);
            unknown(o, p, p, keys::single(), job.single.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("grid"), o)) {
            const QString p = QStringLiteral("grid");
            Grid &g = job.grid;
            whole(o, p, QStringLiteral("rows"), 1, g.rows,
                  QStringLiteral("a whole number of at least 1"));
            whole(o, p, QStringLiteral("columns"), 1, g.columns,
                  QStringLiteral("a whole number of at least 1"));
            const auto any = [](double) { return true; };
            number(o, p, QStringLiteral("x_step_mm"), g.xStepMm, any, QStringLiteral("a number"));
            number(o, p, QStringLiteral("y_step_mm"), g.yStepMm, any, QStringLiteral("a number"));
            number(
                o, p, QStringLiteral("wait_s"), g.waitS,
                [](double s) { return s >= 0 && s <= 86400; },
                QStringLiteral("a number of seconds from 0 to 86400"));
            unknown(o, p, p, keys::grid(), g.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("flips"), o)) {
            const QString p = QStringLiteral("flips");
            boolean(o, p, QStringLiteral("ns"), job.flips.ns);
            boolean(o, p, QStringLiteral("we"), job.flips.we);
            unknown(o, p, p, keys::flips(), job.flips.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("ports"), o)) {
            const QString p = QStringLiteral("ports");
            text(o, p, QStringLiteral("uv"), job.ports.uv);
            text(o, p, QStringLiteral("stage"), job.ports.stage);
            unknown(o, p, p, keys::ports(), job.ports.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("design"), o)) {
            const QString p = QStringLiteral("design");
            Design &d = job.design;
            file(o, p, QStringLiteral("file"), d.file, true);
            const auto positive = [](double v) { return v > 0; };
            number(o, p, QStringLiteral("pitch_x_um"), d.pitchXum, positive,
                   QStringLiteral("a pitch above 0"));
            // The value is read into a local and copied only when no problem was added, so
            // d.pitchYum is set only by a present, valid pitch.
            if (o.contains(QStringLiteral("pitch_y_um"))) {
                double y = 0;
                const int before = problems.size();
                number(o, p, QStringLiteral("pitch_y_um"), y, positive,
                       QStringLiteral("a pitch above 0"));
                if (problems.size() == before) {
                    d.pitchYum = y;
                }
            }
            whole(o, p, QStringLiteral("overlap_mirrors"), 0, d.overlapMirrors,
                  QStringLiteral("a whole number of at least 0"));
            exposure(o, p, d.exposure, false);
            choice(o, p, QStringLiteral("seam"), d.seam, &seamFromText, seamTexts());
            choice(o, p, QStringLiteral("field"), d.field, &fieldFromText, fieldTexts());
            text(o, p, QStringLiteral("top_cell"), d.topCell);
            // The drawing file must be read first: a path ending in ".dxf" (any case) means layers
            // are given by name, otherwise as "layer/datatype" numbers.
            layerList(o, p, QStringLiteral("layers"), d.layers,
                      d.file.endsWith(QLatin1String(".dxf"), Qt::CaseInsensitive));
            drawingUnit(o, p, QStringLiteral("drawing_unit"), d.drawingUnit);
            {
                int levels = d.grayLevels;
                const int before = problems.size();
                // whole() checks only the lower bound of 2 and the int range; the upper bound of
                // 256 is tested below, so 300 passes whole() but is then reported and d.grayLevels
                // keeps its earlier value.
                whole(o, p, QStringLiteral("gray_levels"), 2, levels,
                      QStringLiteral("a whole number from 2 to 256"));
                if (problems.size() == before && levels > 256) {
                    wrongKind(keyPath(p, QStringLiteral("gray_levels")),
                              QStringLiteral("a whole number from 2 to 256"),
                              o.value(QStringLiteral("gray_levels")));
                } else if (problems.size() == before) {
                    d.grayLevels = levels;
                }
            }
            unknown(o, p, p, keys::design(), d.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("dose_series"), o)) {
            const QString p = QStringLiteral("dose_series");
            DoseSeries &s = job.doseSeries;
            file(o, p, QStringLiteral("mask"), s.mask, true);
            number(
                o, p, QStringLiteral("first_dose_mj_cm2"), s.firstDoseMjCm2,
                [](double v) { return v > 0; }, QStringLiteral("a dose above 0"));
            // step_kind is read before step because it decides which values of step are accepted.
            choice(o, p, QStringLiteral("step_kind"), s.stepKind, &stepKindFromText,
                   stepKindTexts());
            // A factor must stay above 0; an added step may go either way.
            if (s.stepKind == StepKind::Multiply) {
                number(
                    o, p, QStringLiteral("step"), s.step, [](double v) { return v > 0; },
                    QStringLiteral("a factor above 0"));
            } else {
                number(
                    o, p, QStringLiteral("step"), s.step, [](double) { return true; },
                    QStringLiteral("a number"));
            }
            choice(o, p, QStringLiteral("along"), s.along, &alongFromText, alongTexts());
            boolean(o, p, QStringLiteral("label"), s.label);
            choice(o, p, QStringLiteral("corner"), s.corner, &cornerFromText, cornerTexts());
            whole(o, p, QStringLiteral("label_height_mirrors"), 1, s.labelHeightMirrors,
                  QStringLiteral("a whole number of at least 1"));
            unknown(o, p, p, keys::doseSeries(), s.unknownKeys);
        }
        if (object(top, QString(), QStringLiteral("timing"), o)) {
            const QString p = QStringLiteral("timing");
            Timing &t = job.timing;
            number(
                o, p, QStringLiteral("tolerance_percent"), t.tolerancePercent,
                [](double v) { return v >= 0 && v <= 100; },
                QStringLiteral("a share of the time asked from 0 to 100"));
            number(
                o, p, QStringLiteral("tolerance_ms"), t.toleranceMs,
                [](double v) { return v >= 0 && v <= 60000; },
                QStringLiteral("a number of milliseconds from 0 to 60000"));
            unknown(o, p, p, keys::timing(), t.unknownKeys);
        }
    }

private:
    QString folder;
};

} // namespace

QString sha256Hex(const QByteArray &bytes)
{
    // Hashes the raw bytes, not the parsed JSON, so two files that differ only in spacing get
    // different digests; toHex gives lower-case hex.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ReadResult parseJob(const QByteArray &bytes, const QString &jobFolder)
{
    ReadResult result;
    // The hash is set before any check, so every result from parseJob carries it, even one for a
    // file that is not JSON.
    result.sha256 = sha256Hex(bytes);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // fromJson returns a null document on a syntax error; the error's offset is the byte position
    // given in the message.
    if (doc.isNull()) {
        result.problems << QStringLiteral("the file is not JSON: %1 at byte %2")
                               .arg(error.errorString())
                               .arg(error.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.problems << QStringLiteral("the file holds no JSON object");
        return result;
    }
    const QJsonObject top = doc.object();
    Reader reader(jobFolder);
    // Another format or a newer version: its other keys may mean anything.
    const QJsonValue format = top.value(QStringLiteral("format"));
    // An absent key and a value other than the expected format text are reported differently; a
    // wrong value is shown quoted.
    if (format.isUndefined()) {
        reader.problem(QStringLiteral("format"),
                       QStringLiteral("missing (a job file says \"format\": \"%1\")").arg(kFormat));
    } else if (format != QJsonValue(QLatin1String(kFormat))) {
        reader.problem(QStringLiteral("format"),
                       quoted(format) +
                           QStringLiteral(" is not a veldra job (\"%1\")").arg(kFormat));
    }
    const QJsonValue version = top.value(QStringLiteral("version"));
    if (version.isUndefined()) {
        reader.problem(QStringLiteral("version"), QStringLiteral("missing"));
    } else {
        int v = 0;
        // A version that is not a whole number of at least 1 leaves v at 0, so only that problem
        // is added and the check below does not fire.
        reader.whole(top, QString(), QStringLiteral("version"), 1, v,
                     QStringLiteral("a whole number of at least 1"));
        if (v > kVersion) {
            reader.problem(
                QStringLiteral("version"),
                QStringLiteral("%1 is newer than this program reads (%2)").arg(v).arg(kVersion));
        }
    }
    // The job's keys are read only when format and version raised no problem, so a file of another
    // kind or version is not judged by these keys.
    if (reader.problems.isEmpty()) {
        reader.readJob(top, result.job);
        // Problems found by listUnitProblems are kept apart from result.problems and do not change
        // result.ok.
        result.windowProblems = listUnitProblems(result.job);
    }
    // A list's row is named by its key path in the file and, as everywhere
    // the operator reads of the list, by its row from 1: "list[2].time_ms
    // (row 3): ...".
    static const QRegularExpression rowPath(QStringLiteral("^list\\[(\\d+)\\]([^:]*):"));
    for (QString &p : reader.problems) {
        const QRegularExpressionMatch m = rowPath.match(p);
        if (m.hasMatch()) {
            p.replace(0, m.capturedLength(),
                      QStringLiteral("list[%1]%2 (row %3):")
                          .arg(m.captured(1), m.captured(2))
                          .arg(m.captured(1).toInt() + 1));
        }
    }
    result.problems = reader.problems;
    // ok depends only on the reading problems collected above.
    result.ok = result.problems.isEmpty();
    if (!result.ok) {
        // A failed read returns a default Job, so partly read values are never handed back; the
        // hash and the problems are still set.
        result.job = Job();
    }
    return result;
}

ReadResult readJobFile(const QString &path)
{
    QFile file(path);
    // When the file cannot be opened there are no bytes to hash, so this result carries only the
    // problem, with the path shown using the platform's separators.
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.problems << QStringLiteral("%1 cannot be read: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString());
        return result;
    }
    // The file's absolute folder becomes the job folder, against which file names inside the job
    // are resolved.
    return parseJob(file.readAll(), QFileInfo(path).absolutePath());
}

} // namespace job
