/*
 * Applies, formats, stores and reads the station's field calibration: a rotation in milliradians
 * and a scale per axis in parts per million. fieldToStage scales a field vector and then turns it,
 * and tilePlaceMm uses it to place a tile relative to the origin. fieldCalibrationFromJson checks,
 * key by key, the form that fieldCalibrationToJson writes. Load and save wrap these two around the
 * file in the config folder. A missing file loads as a default calibration with no error.
 */
#include "design/field_calibration.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>

namespace design {

namespace {

const QString kFileName = QStringLiteral("field_calibration.json");
const QString kFormat = QStringLiteral("veldra-field-calibration");
// A file of any other version is refused, not read.
constexpr int kVersion = 1;
const QString kFormatKey = QStringLiteral("format");
const QString kVersionKey = QStringLiteral("version");
const QString kRotationKey = QStringLiteral("rotation_mrad");
const QString kScaleXKey = QStringLiteral("scale_x_ppm");
const QString kScaleYKey = QStringLiteral("scale_y_ppm");
const QString kMeasuredKey = QStringLiteral("measured");
// The measured date is stored as year, month and day only.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// Far beyond any station's optics: a value past them is a typing error.
constexpr double kMaxRotationMrad = 100;
constexpr double kMaxScalePpm = 100000;

// Ten significant digits make a limit such as 100000 print as a plain number.
QString numberText(double v)
{
    return QString::number(v, 'g', 10);
}

// Positive values get a plus sign so the direction shows, while zero and negatives print as they
// are.
QString signedText(double v)
{
    const QString text = QString::number(v, 'g', 6);
    return v > 0 ? QStringLiteral("+") + text : text;
}

} // namespace

SamplePointMm fieldToStage(const FieldCalibration &field, double fieldXmm, double fieldYmm)
{
    // The scale comes first. For example, 14.364 mm at +100 ppm becomes 14.364 × 1.0001 =
    // 14.3654364 mm.
    const double x = fieldXmm * (1 + field.scaleXppm * 1e-6);
    const double y = fieldYmm * (1 + field.scaleYppm * 1e-6);
    if (field.rotationMrad == 0) {
        return {x, y}; // exactly the nominal steps when nothing is turned
    }
    // A positive angle turns +x towards +y. For example, 1 mrad turns (10, 0) into about
    // (9.999995, 0.0099999983).
    const double a = field.rotationMrad * 1e-3;
    return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}

SamplePointMm tilePlaceMm(const FieldCalibration &field, int row, int column, int strideX,
                          int strideY, double pitchXum, double pitchYum)
{
    // Row r lies r strides towards −y, as in the plan's walk, because rows run down while the
    // field's y runs up. For example, row 2 at stride 1060 and pitch 7.56 µm lies at −16.0272 mm
    // before calibration.
    return fieldToStage(field, column * (strideX * pitchXum / 1000.0),
                        -row * (strideY * pitchYum / 1000.0));
}

QString fieldCalibrationText(const FieldCalibration &field)
{
    return QStringLiteral("%1 mrad, X %2 ppm, Y %3 ppm, %4")
        .arg(signedText(field.rotationMrad), signedText(field.scaleXppm),
             signedText(field.scaleYppm),
             field.measured.isValid()
                 ? QStringLiteral("measured %1").arg(field.measured.toString(kDateFormat))
                 : QStringLiteral("never measured"));
}

QString fieldCalibrationFilePath(const QString &configFolder)
{
    return QDir(configFolder).filePath(kFileName);
}

QJsonObject fieldCalibrationToJson(const FieldCalibration &field)
{
    // An invalid date is written as null, which fieldCalibrationFromJson reads back as never
    // measured, so a saved file round-trips.
    return QJsonObject{
        {kFormatKey, kFormat},
        {kVersionKey, kVersion},
        {kRotationKey, field.rotationMrad},
        {kScaleXKey, field.scaleXppm},
        {kScaleYKey, field.scaleYppm},
        {kMeasuredKey, field.measured.isValid() ? QJsonValue(field.measured.toString(kDateFormat))
                                                : QJsonValue()},
    };
}

LoadedFieldCalibration fieldCalibrationFromJson(const QJsonObject &json)
{
    LoadedFieldCalibration loaded;
    // The format is checked first, then the version, then each number, and the first wrong key
    // found is the one reported.
    if (json.value(kFormatKey).toString() != kFormat) {
        loaded.error = QStringLiteral("\"%1\" is not \"%2\".").arg(kFormatKey, kFormat);
        return loaded;
    }
    const QJsonValue version = json.value(kVersionKey);
    // The version must be a JSON number equal to kVersion, so a version given as text is refused.
    if (!version.isDouble() || version.toDouble() != kVersion) {
        loaded.error = QStringLiteral("\"%1\" is not %2.").arg(kVersionKey).arg(kVersion);
        return loaded;
    }
    FieldCalibration field;
    // The three numbers share one check through this table, and each writes into field through its
    // pointer. field reaches loaded only after all of them pass.
    const struct
    {
        const QString &key;
        double limit;
        double *into;
    } numbers[] = {{kRotationKey, kMaxRotationMrad, &field.rotationMrad},
                   {kScaleXKey, kMaxScalePpm, &field.scaleXppm},
                   {kScaleYKey, kMaxScalePpm, &field.scaleYppm}};
    for (const auto &n : numbers) {
        const QJsonValue v = json.value(n.key);
        // The limits are symmetric, so a rotation of −150 mrad is refused just like +150.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > n.limit) {
            loaded.error = QStringLiteral("\"%1\" is not a number from -%2 to %2.")
                               .arg(n.key, numberText(n.limit));
            return loaded;
        }
        *n.into = v.toDouble();
    }
    const QJsonValue measured = json.value(kMeasuredKey);
    if (!measured.isNull() && !measured.isUndefined()) {
        // A non-string value converts to an empty string and so to an invalid date, which is
        // refused like a malformed one.
        field.measured = QDate::fromString(measured.toString(), kDateFormat);
        if (!field.measured.isValid()) {
            loaded.error = QStringLiteral("\"%1\" is not a date YYYY-MM-DD.").arg(kMeasuredKey);
            return loaded;
        }
    }
    loaded.field = field;
    return loaded;
}

LoadedFieldCalibration loadFieldCalibration(const QString &configFolder)
{
    const QString path = fieldCalibrationFilePath(configFolder);
    QFile file(path);
    // A missing file is no fault: the result is default-constructed, with an empty error.
    if (!file.exists()) {
        return {};
    }
    LoadedFieldCalibration loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("%1 cannot be read: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString());
        return loaded;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Valid JSON that is not an object, such as an array, leaves parseError at NoError, which is
    // why "no object" is given then.
    if (!doc.isObject()) {
        loaded.error = QStringLiteral("%1 is not a field calibration: %2")
                           .arg(QDir::toNativeSeparators(path),
                                parseError.error == QJsonParseError::NoError
                                    ? QStringLiteral("no object")
                                    : parseError.errorString());
        return loaded;
    }
    loaded = fieldCalibrationFromJson(doc.object());
    if (!loaded.error.isEmpty()) {
        // The reason is prefixed with the path, and field is reset to its default so a failed load
        // carries no values.
        loaded.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), loaded.error);
        loaded.field = {};
    }
    return loaded;
}

QString saveFieldCalibration(const QString &configFolder, const FieldCalibration &field)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(configFolder)) {
        return QStringLiteral("The folder %1 cannot be made.")
            .arg(QDir::toNativeSeparators(configFolder));
    }
    const QString path = fieldCalibrationFilePath(configFolder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("%1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    // The write's result is not checked on its own, because a failed write makes commit fail, and
    // commit is reported below.
    file.write(QJsonDocument(fieldCalibrationToJson(field)).toJson(QJsonDocument::Indented));
    // Nothing replaces the old file unless every byte of the new one is on disk.
    if (!file.commit()) {
        return QStringLiteral("%1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return {};
}

} // namespace design
