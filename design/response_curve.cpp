/*
 * Reads response curves: text tables of "gray, relative dose" rows, with grays rising strictly
 * from 0 to 255 and doses from 0 to 1 never falling. The curve maps a gray to a level by straight
 * lines between its rows. Without rows, the dose is simply gray / 255. It also keeps which curve
 * file is chosen in response_curve.json in the configuration folder. Loading that setting reads
 * the named file again, so the curve, its path and its SHA-256 always come from the file's current
 * bytes.
 */
#include "design/response_curve.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace design {

namespace {

const QString kSettingFileName = QStringLiteral("response_curve.json");
const QString kFileKey = QStringLiteral("file");
const QString kChosenKey = QStringLiteral("chosen");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Line numbers count from 1 and include the blank and comment lines.
QString lineText(int line, const QString &what)
{
    return QStringLiteral("Line %1 of the response curve: %2").arg(line).arg(what);
}

} // namespace

double ResponseCurve::relativeDose(double gray) const
{
    // No rows give the plain ramp gray / 255, clamped to 0 … 1.
    if (points.isEmpty()) {
        return std::clamp(gray / 255.0, 0.0, 1.0);
    }
    // Below the first row or above the last, the end dose holds flat.
    if (gray <= points.front().gray) {
        return points.front().dose;
    }
    if (gray >= points.back().gray) {
        return points.back().dose;
    }
    // The first row above gray, and the one before it.
    const auto above = std::upper_bound(points.begin(), points.end(), gray,
                                        [](double g, const CurvePoint &p) { return g < p.gray; });
    const CurvePoint &b = *above;
    const CurvePoint &a = *(above - 1);
    // Grays rise strictly, so the divisor is never 0. For example, rows (0, 0) and (100, 0.4) give
    // gray 50 a dose of 0.4 × 50 / 100 = 0.2.
    return a.dose + (b.dose - a.dose) * (gray - a.gray) / double(b.gray - a.gray);
}

int ResponseCurve::level(int gray, int levels) const
{
    // The dose is scaled to the top level and rounded, with halves away from zero. A dose of 0.2
    // with 256 levels gives round(51.0) = 51.
    return int(std::lround(relativeDose(std::clamp(gray, 0, 255)) * (levels - 1)));
}

namespace {

ReadCurve readRows(const QByteArray &text)
{
    ReadCurve read;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int line = i + 1;
        // trimmed() also drops a trailing '\r', so tables with Windows line ends read the same.
        const QString row = QString::fromUtf8(lines[i]).trimmed();
        if (row.isEmpty() || row.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList fields = row.split(QLatin1Char(','));
        bool grayOk = false;
        bool doseOk = false;
        // The fields are parsed only when there are exactly two. The shape and the dose are
        // checked first, then the gray, then each range: "12" alone fails on the first check.
        const int gray = fields.size() == 2 ? fields[0].trimmed().toInt(&grayOk) : 0;
        const double dose = fields.size() == 2 ? fields[1].trimmed().toDouble(&doseOk) : 0;
        if (fields.size() != 2 || !doseOk) {
            read.error = lineText(line, QStringLiteral("\"%1\" is not a gray level and a relative "
                                                       "dose (two numbers, a comma between).")
                                            .arg(row));
            return read;
        }
        if (!grayOk || gray < 0 || gray > 255) {
            read.error = lineText(line, QStringLiteral("the gray level %1 is not a whole number "
                                                       "from 0 to 255.")
                                            .arg(fields[0].trimmed()));
            return read;
        }
        // A dose that is not a number, or is infinite, is refused along with any outside 0 … 1.
        if (!std::isfinite(dose) || dose < 0 || dose > 1) {
            read.error = lineText(
                line, QStringLiteral("the relative dose %1 is not from 0 to 1.").arg(fields[1].trimmed()));
            return read;
        }
        if (!read.curve.points.isEmpty()) {
            const CurvePoint &before = read.curve.points.back();
            // An equal gray is refused, while an equal dose is allowed, so flat stretches are
            // possible.
            if (gray <= before.gray) {
                read.error = lineText(line, QStringLiteral("the gray level %1 is not above the "
                                                           "one before (%2).")
                                                .arg(gray)
                                                .arg(before.gray));
                return read;
            }
            if (dose < before.dose) {
                read.error = lineText(line, QStringLiteral("the relative dose %1 is below the one "
                                                           "before (%2); a response curve never falls.")
                                                .arg(dose)
                                                .arg(before.dose));
                return read;
            }
        }
        read.curve.points.push_back({gray, dose});
    }
    // This error carries no line number because it is about the whole table.
    if (read.curve.points.size() < 2) {
        read.error = QStringLiteral("The response curve has fewer than 2 rows.");
    }
    return read;
}

} // namespace

ReadCurve curveFromText(const QByteArray &text)
{
    ReadCurve read = readRows(text);
    // A refused table is no curve, not the rows before its fault.
    if (!read.error.isEmpty()) {
        read.curve = {};
    }
    return read;
}

ReadCurve readCurveFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadCurve read;
        read.error = QStringLiteral("%1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
        return read;
    }
    const QByteArray bytes = file.readAll();
    ReadCurve read = curveFromText(bytes);
    if (!read.error.isEmpty()) {
        read.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), read.error);
        // On failure the path starts the text, and the curve is cleared.
        read.curve = {};
        return read;
    }
    read.curve.file = path;
    // The hash is of the exact bytes parsed, so any edit to the file changes it.
    read.curve.sha256Hex = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return read;
}

QString responseCurveSettingPath(const QString &configFolder)
{
    return QDir(configFolder).filePath(kSettingFileName);
}

ChosenCurve loadChosenCurve(const QString &configFolder)
{
    const QString path = responseCurveSettingPath(configFolder);
    QFile file(path);
    ChosenCurve chosen;
    // No setting file is no error: the result names no file and has a curve with no rows, which is
    // the plain ramp.
    if (!file.exists()) {
        return chosen;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        chosen.error = QStringLiteral("%1 cannot be read: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return chosen;
    }
    // Unreadable JSON gives an empty object and ends in "names no curve file". A missing or
    // malformed date gives a null QDate.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    chosen.file = json.value(kFileKey).toString();
    chosen.chosen = QDate::fromString(json.value(kChosenKey).toString(), kDateFormat);
    if (chosen.file.isEmpty()) {
        chosen.error = QStringLiteral("%1 names no curve file.").arg(QDir::toNativeSeparators(path));
        return chosen;
    }
    // Any error from the curve file is passed on, together with the curve it left, which is empty
    // on failure.
    const ReadCurve read = readCurveFile(chosen.file);
    chosen.curve = read.curve;
    chosen.error = read.error;
    return chosen;
}

QString saveChosenCurve(const QString &configFolder, const QString &file, const QDate &day)
{
    const QString path = responseCurveSettingPath(configFolder);
    // An empty file name means no curve is chosen. The setting is removed, and an already missing
    // setting is fine.
    if (file.isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            return QStringLiteral("%1 cannot be removed.").arg(QDir::toNativeSeparators(path));
        }
        return {};
    }
    if (!QDir().mkpath(configFolder)) {
        return QStringLiteral("The folder %1 cannot be made.")
            .arg(QDir::toNativeSeparators(configFolder));
    }
    // QSaveFile writes to a temporary file and replaces the setting only on commit().
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return QStringLiteral("%1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(path), out.errorString());
    }
    const QJsonObject json{{kFileKey, file}, {kChosenKey, day.toString(kDateFormat)}};
    out.write(QJsonDocument(json).toJson(QJsonDocument::Indented));
    // Nothing replaces the old file unless every byte of the new one is on disk.
    if (!out.commit()) {
        return QStringLiteral("%1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(path), out.errorString());
    }
    return {};
}

} // namespace design
