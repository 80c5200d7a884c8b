#pragma once

// The lamp's irradiance calibration: the intensity setting of the lamp (%)
// against the irradiance measured at the sample with a UV meter (mW/cm²).
// Between two measured intensities the irradiance is interpolated linearly;
// outside the measured range there is none, because an LED's output is not
// linear enough to extrapolate a dose from.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace dose {

// How many days a calibration stays trusted unless the operator sets another
// age: LED output drifts by 10-20 % as the lamp ages and warms.
constexpr int kDefaultMaxAgeDays = 7;

struct CalibrationRow
{
    double intensityPercent = 0;
    double irradianceMwCm2 = 0;
    QDate measured;
    QString note; // meter, wavelength
};

// A row as the operator typed it into the table.
struct CalibrationRowText
{
    QString intensity;
    QString irradiance;
    QString measured; // yyyy-MM-dd
    QString note;
};

// The rows read from text, with one message per row (empty for a good row).
struct RowCheck
{
    QVector<CalibrationRow> rows;
    QStringList messages;

    bool ok() const;
    // The first message with its row (from 1), for a box; empty when all are good.
    QString firstProblem() const;
};

// The dates of the table as text and back.
QString dateText(const QDate &date);
QDate dateFromText(const QString &text);

// Reads and checks every row: numbers, intensity above 0 and at most 100 %,
// irradiance above 0, a measured date, and no intensity twice (both rows of a
// pair get the message).
RowCheck checkRows(const QVector<CalibrationRowText> &rows);
// The same checks on rows that are numbers already (a loaded file).
RowCheck checkRows(const QVector<CalibrationRow> &rows);

class IrradianceCalibration
{
public:
    IrradianceCalibration() = default;
    // Rows that passed checkRows, in any order; kept sorted by intensity.
    explicit IrradianceCalibration(QVector<CalibrationRow> rows);

    const QVector<CalibrationRow> &rows() const { return sorted; }
    bool isEmpty() const { return sorted.isEmpty(); }

    // The irradiance at the sample for an intensity setting, or nothing when
    // the intensity lies outside the measured rows (one row: only exactly at it).
    std::optional<double> irradianceAt(double intensityPercent) const;

    // The range the table covers, for the text that says what to measure.
    double lowestIntensity() const;
    double highestIntensity() const;

    QDate oldestMeasured() const;
    QDate newestMeasured() const;
    // True when the oldest row was measured more than maxAgeDays before today.
    bool isOlderThan(int maxAgeDays, const QDate &today) const;
    static bool rowIsOlderThan(const CalibrationRow &row, int maxAgeDays, const QDate &today);

private:
    QVector<CalibrationRow> sorted;
};

} // namespace dose
