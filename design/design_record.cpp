/*
 * Builds the JSON that a design run's record keeps about the design. The picture overload takes
 * the object that the file-and-size overload builds and adds the threshold flag, plus the curve's
 * file and hash for a gray run that uses a curve. The base object holds the settings as read, the
 * nominal steps worked out from them, the tile grid's counts and the field calibration. The
 * calibration is stored in its file's JSON form with the format and version keys dropped.
 */
#include "design/design_record.h"

#include "design/design_run.h"

#include <QDir>

#include <QString>

namespace design {

namespace {

// The calibration the tiles were placed with, as its file has it, without
// the file's format and version.
QJsonObject fieldCalibrationRecord(const FieldCalibration &field)
{
    // Starting from the calibration file's own JSON form keeps the record's keys the same as the
    // file's. Dropping two keys leaves the rotation, both scales and the measured date, which is
    // null when never measured.
    QJsonObject record = fieldCalibrationToJson(field);
    record.remove(QStringLiteral("format"));
    record.remove(QStringLiteral("version"));
    return record;
}

} // namespace

QJsonObject designRecord(const LoadedDesign &design, const QByteArray &sha256Hex,
                         const DesignSettings &settings, const TileGrid &grid, int toExpose)
{
    // The picture case reuses the layout overload with the picture's width and height, so both
    // kinds of record share every base key.
    QJsonObject record = designRecord(design.file, design.picture.width(), design.picture.height(),
                                      sha256Hex, settings, grid, toExpose);
    record.insert(QStringLiteral("thresholded"), design.thresholded);
    // The curve the levels were taken from, when a gray run used one.
    if (isGrayRun(design, settings) && !settings.curve.isNull()) {
        record.insert(QStringLiteral("response_curve"),
                      QJsonObject{{QStringLiteral("file"),
                                   QDir::toNativeSeparators(settings.curve.file)},
                                  {QStringLiteral("sha256"),
                                   QString::fromLatin1(settings.curve.sha256Hex)}});
    }
    return record;
}

QJsonObject designRecord(const QString &file, int width, int height, const QByteArray &sha256Hex,
                         const DesignSettings &settings, const TileGrid &grid, int toExpose)
{
    // The steps are the nominal ones, before the calibration scales and turns them. For example,
    // width 1920, overlap 20 and pitch X 7.56 µm give (1920 − 20) × 7.56 / 1000 = 14.364 mm.
    return QJsonObject{
        {QStringLiteral("file"), file},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("sha256"), QString::fromLatin1(sha256Hex)},
        {QStringLiteral("pitch_x_um"), settings.pitchXum},
        {QStringLiteral("pitch_y_um"), settings.pitchYum},
        {QStringLiteral("overlap"), settings.overlap},
        {QStringLiteral("seam"), seamName(settings.seam)},
        {QStringLiteral("field_width"), settings.fieldWidth},
        {QStringLiteral("field_height"), settings.fieldHeight},
        {QStringLiteral("time_ms"), settings.timeMs},
        {QStringLiteral("gray_levels"), settings.grayLevels},
        {QStringLiteral("step_x_mm"), settings.stepXmm()},
        {QStringLiteral("step_y_mm"), settings.stepYmm()},
        {QStringLiteral("tile_rows"), grid.rows},
        {QStringLiteral("tile_columns"), grid.columns},
        {QStringLiteral("tiles_to_expose"), toExpose},
        {QStringLiteral("field_calibration"), fieldCalibrationRecord(settings.field)},
    };
}

} // namespace design
