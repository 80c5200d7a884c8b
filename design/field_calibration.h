#pragma once

// The station's field calibration: how the DMD's image lies on the sample
// against the stage's axes, measured with a stitch test (design/stitch_test.h)
// and applied to every tile of a design.
//
// The rotation is the angle from the stage's +X axis to the field's +x axis,
// counter-clockwise as seen on the sample from above; the scales say how much
// larger the field is on the sample than its nominal pitches make it, along
// the field's own x and y. A tile (row r, column c, from 0) lies on the sample,
// along the field's own axes, at
//   (c·s·px·(1 + sx·10⁻⁶), −r·t·py·(1 + sy·10⁻⁶))
// (s, t the strides in mirrors, px, py the pitches), turned by the rotation;
// the stage's offset for it is the negative of that place (the stage moves
// the sample the other way). Runs of the Stage box's grid (lists, dose
// series) keep their steps as typed: the calibration is about the field.
//
// It is kept as `field_calibration.json` in the program's configuration
// folder, replaced whole on every save:
//   {"format": "veldra-field-calibration", "version": 1, "rotation_mrad": 0.4,
//    "scale_x_ppm": -120, "scale_y_ppm": 85, "measured": "2026-12-10"}
// No file is a calibration of all 0.

#include <QDate>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace design {

struct FieldCalibration
{
    double rotationMrad = 0;
    double scaleXppm = 0;
    double scaleYppm = 0;
    QDate measured; // null for none (no file, or never measured)

    bool isZero() const { return rotationMrad == 0 && scaleXppm == 0 && scaleYppm == 0; }
    bool operator==(const FieldCalibration &o) const
    {
        return rotationMrad == o.rotationMrad && scaleXppm == o.scaleXppm &&
               scaleYppm == o.scaleYppm && measured == o.measured;
    }
};

struct SamplePointMm
{
    double xMm = 0;
    double yMm = 0;
};

// A vector given along the field's own axes (mm, the field's +y up on the
// sample), scaled and turned into the stage's axes.
SamplePointMm fieldToStage(const FieldCalibration &field, double fieldXmm, double fieldYmm);

// Where tile (row, column), from 0, lies on the sample relative to tile (0, 0),
// in the stage's axes; `strideX`, `strideY` in mirrors, pitches in µm. The
// stage's offset for the tile is the negative of this.
SamplePointMm tilePlaceMm(const FieldCalibration &field, int row, int column, int strideX,
                          int strideY, double pitchXum, double pitchYum);

// "0.42 mrad, X −120 ppm, Y +85 ppm, measured 2026-12-10" (or "never measured").
QString fieldCalibrationText(const FieldCalibration &field);

// --- The file -------------------------------------------------------------

struct LoadedFieldCalibration
{
    FieldCalibration field;
    // Why the file could not be used; empty when it was read or did not exist.
    QString error;
};

QString fieldCalibrationFilePath(const QString &configFolder);

// The file's content, and what a run's record keeps of the calibration it used.
QJsonObject fieldCalibrationToJson(const FieldCalibration &field);
LoadedFieldCalibration fieldCalibrationFromJson(const QJsonObject &json);

LoadedFieldCalibration loadFieldCalibration(const QString &configFolder);
// Makes the folder when missing and replaces the file atomically; returns
// what went wrong, or an empty text.
QString saveFieldCalibration(const QString &configFolder, const FieldCalibration &field);

} // namespace design

// Carried by signals (a calibration worked out from a stitch test).
Q_DECLARE_METATYPE(design::FieldCalibration)
