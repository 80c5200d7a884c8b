/*
 * Writes the calibration and its maximum age to a JSON object and reads it back, and loads or
 * saves that object as a file in a configuration folder. Loading goes from the file to the JSON
 * document to calibrationFromJson, which checks the age field and then every row through
 * checkRows. Any failure yields an error text and an empty StoredCalibration. Saving goes through
 * QSaveFile, so the old file stays until the new one is complete.
 */
#include "dose/irradiance_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace dose {

namespace {

const QString kFileName = QStringLiteral("irradiance.json");
const QString kMaxAgeKey = QStringLiteral("max_age_days");
const QString kRowsKey = QStringLiteral("rows");
const QString kIntensityKey = QStringLiteral("intensity_percent");
const QString kIrradianceKey = QStringLiteral("irradiance_mw_cm2");
const QString kMeasuredKey = QStringLiteral("measured");
const QString kNoteKey = QStringLiteral("note");

// A missing or non-number field reads as NaN, which the row check refuses.
double numberField(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    // A number stored as a string, such as "50", also reads as NaN.
    return v.isDouble() ? v.toDouble() : std::nan("");
}

} // namespace

QString calibrationFilePath(const QString &configFolder)
{
    return QDir(configFolder).filePath(kFileName);
}

QJsonObject calibrationToJson(const StoredCalibration &stored)
{
    QJsonArray rows;
    for (const CalibrationRow &row : stored.calibration.rows()) {
        // Rows come out in the calibration's sorted order, with their dates as yyyy-MM-dd text.
        rows.append(QJsonObject{
            {kIntensityKey, row.intensityPercent},
            {kIrradianceKey, row.irradianceMwCm2},
            {kMeasuredKey, dateText(row.measured)},
            {kNoteKey, row.note},
        });
    }
    return QJsonObject{{kMaxAgeKey, stored.maxAgeDays}, {kRowsKey, rows}};
}

LoadedCalibration calibrationFromJson(const QJsonObject &json)
{
    LoadedCalibration loaded;
    const QJsonValue age = json.value(kMaxAgeKey);
    // A missing age keeps kDefaultMaxAgeDays. A present one must be a whole number of 0 or more,
    // so 7.5 or -1 is refused.
    if (!age.isUndefined()) {
        if (!age.isDouble() || age.toDouble() < 0 || age.toDouble() != double(age.toInt())) {
            loaded.error = QStringLiteral("\"%1\" is not a whole number of days of 0 or more.").arg(kMaxAgeKey);
            return loaded;
        }
        loaded.stored.maxAgeDays = age.toInt();
    }
    if (!json.value(kRowsKey).isArray()) {
        loaded.error = QStringLiteral("\"%1\" is not a list of rows.").arg(kRowsKey);
        return loaded;
    }
    QVector<CalibrationRow> rows;
    for (const QJsonValue &v : json.value(kRowsKey).toArray()) {
        // An entry that is not an object reads as an empty one, so its numbers become NaN and the
        // row check refuses it.
        const QJsonObject o = v.toObject();
        CalibrationRow row;
        row.intensityPercent = numberField(o, kIntensityKey);
        row.irradianceMwCm2 = numberField(o, kIrradianceKey);
        row.measured = dateFromText(o.value(kMeasuredKey).toString());
        row.note = o.value(kNoteKey).toString();
        rows.push_back(row);
    }
    const RowCheck check = checkRows(rows);
    if (!check.ok()) {
        // The message's row number counts the entries of the rows array from 1.
        loaded.error = check.firstProblem();
        return loaded;
    }
    loaded.stored.calibration = IrradianceCalibration(rows);
    return loaded;
}

LoadedCalibration loadCalibration(const QString &configFolder)
{
    const QString path = calibrationFilePath(configFolder);
    QFile file(path);
    if (!file.exists()) {
        // No file yet is not an error: the result is an empty table with the default age.
        return {};
    }
    LoadedCalibration loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("%1 cannot be read: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return loaded;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        loaded.error = QStringLiteral("%1 is not a calibration: %2")
                           .arg(QDir::toNativeSeparators(path),
                                parseError.error == QJsonParseError::NoError ? QStringLiteral("no object")
                                                                             : parseError.errorString());
        return loaded;
    }
    loaded = calibrationFromJson(doc.object());
    if (!loaded.error.isEmpty()) {
        loaded.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), loaded.error);
        // Cleared so that an age read before a bad row does not outlive the error.
        loaded.stored = {};
    }
    return loaded;
}

QString saveCalibration(const QString &configFolder, const StoredCalibration &stored)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(configFolder)) {
        return QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(configFolder));
    }
    const QString path = calibrationFilePath(configFolder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // A short or failed write makes commit below return false, so one check covers both.
    file.write(QJsonDocument(calibrationToJson(stored)).toJson(QJsonDocument::Indented));
    // Nothing replaces the old file unless every byte of the new one is on disk.
    if (!file.commit()) {
        return QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return {};
}

} // namespace dose
