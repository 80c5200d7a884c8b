#pragma once

// The resist's response curve: a table of gray level → relative dose that a
// gray design's levels are taken from, so that a height map's gray gives the
// dose the resist needs for that height.
//
// The curve is a text file of the operator's, one row a line,
//   <gray level>,<relative dose>
// gray levels whole numbers 0 … 255 rising from row to row, relative doses
// 0 … 1 (1 the tile's full time or dose) never falling; blank lines and lines
// starting with '#' are skipped; at least 2 rows. Between rows the dose is
// interpolated linearly; below the first row and above the last it stays at
// that row's dose.
//
// With L gray levels a mirror of gray g is given the level
//   q = round(curve(g) × (L − 1))
// instead of round(g × (L − 1) / 255): the planes stay binary-weighted and
// the mirror gets the dose q / (L − 1) of the full time, the curve's dose to
// a level's step. A design of 2 levels is thresholded as always, curve or not.
//
// Which file is in use is kept as `response_curve.json` in the program's
// configuration folder (replaced whole on every save):
//   {"file": "/home/op/resists/az1512.csv", "chosen": "2026-12-18"}
// No setting file is no curve.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVector>

namespace design {

struct CurvePoint
{
    int gray = 0;
    double dose = 0;
};

struct ResponseCurve
{
    QString file;         // as chosen; empty for no curve
    QByteArray sha256Hex; // of the file's bytes as read
    QVector<CurvePoint> points;

    bool isNull() const { return points.isEmpty(); }
    // The relative dose of gray `gray`, interpolated between rows.
    double relativeDose(double gray) const;
    // The level of gray `gray` (0 … 255) among `levels`: round(curve(g) × (L − 1)).
    int level(int gray, int levels) const;
};

struct ReadCurve
{
    ResponseCurve curve;
    QString error; // the first fault, empty when the curve reads
};

// The rows of a curve file's text, checked; file and hash left empty.
ReadCurve curveFromText(const QByteArray &text);
// The file read and checked, its name and SHA-256 kept.
ReadCurve readCurveFile(const QString &path);

struct ChosenCurve
{
    QString file;  // empty: no curve
    QDate chosen;  // the day it was chosen
    ResponseCurve curve;
    QString error; // why the setting or the chosen file cannot be used
};

QString responseCurveSettingPath(const QString &configFolder);
// The curve in use: no setting file is no curve (and no error).
ChosenCurve loadChosenCurve(const QString &configFolder);
// Keeps `file` (chosen on `day`) as the curve in use, or no curve when `file`
// is empty; returns what went wrong, or an empty text.
QString saveChosenCurve(const QString &configFolder, const QString &file, const QDate &day);

} // namespace design
