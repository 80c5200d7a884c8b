/*
 * Reads the operator's calibration rows from text or from numbers, checks each row, flags repeated
 * intensities, and keeps checked rows sorted by intensity for lookup. checkRows fills RowCheck's
 * rows and messages in step, one message per row. markDuplicates runs last because it only pairs
 * rows whose own check passed. IrradianceCalibration answers irradianceAt by linear interpolation
 * between neighbouring rows, and reports the table's range and measurement dates for the age
 * warnings.
 */
#include "dose/irradiance_calibration.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace dose {

namespace {

constexpr double kMaxIntensityPercent = 100.0;

// A number as typed: the C locale first (what the file and most operators
// write), then the machine's own (a decimal comma).
std::optional<double> readNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // A text the C locale refuses, such as one with a decimal comma, is tried again in the
    // machine's locale.
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok) {
        v = QLocale().toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

QString numberText(double v)
{
    // Up to 10 significant digits without trailing zeros, so 50 prints as "50" and 12.5 as "12.5".
    return QString::number(v, 'g', 10);
}

// What is wrong with one row on its own, or nothing.
QString rowProblem(const CalibrationRow &row)
{
    if (!std::isfinite(row.intensityPercent)) {
        return QStringLiteral("The intensity is not a number.");
    }
    if (row.intensityPercent <= 0) {
        return QStringLiteral("The intensity must be above 0 %.");
    }
    if (row.intensityPercent > kMaxIntensityPercent) {
        return QStringLiteral("The intensity must be 100 % or less.");
    }
    if (!std::isfinite(row.irradianceMwCm2)) {
        return QStringLiteral("The irradiance is not a number.");
    }
    if (row.irradianceMwCm2 <= 0) {
        return QStringLiteral("The irradiance must be above 0 mW/cm².");
    }
    if (!row.measured.isValid()) {
        return QStringLiteral("The measured date is not a date (yyyy-MM-dd).");
    }
    return {};
}

// Rows that are good on their own may still repeat an intensity: the table
// would then give two irradiances for one setting. Every row of such a pair
// gets the message, so the operator sees both.
void markDuplicates(RowCheck &check)
{
    // A copy of the rows' own messages, so a row refused for its own sake takes no part in a pair.
    // A duplicate message written for one row also does not stop that row pairing with a third.
    const QStringList own = check.messages;
    for (int i = 0; i < check.rows.size(); ++i) {
        for (int j = 0; j < check.rows.size(); ++j) {
            if (i != j && own[i].isEmpty() && own[j].isEmpty() &&
                check.rows[i].intensityPercent == check.rows[j].intensityPercent) {
                check.messages[i] = QStringLiteral("The intensity %1 % is in the table twice.")
                                        .arg(numberText(check.rows[i].intensityPercent));
            }
        }
    }
}

} // namespace

bool RowCheck::ok() const
{
    // An empty check (no rows) counts as good.
    return std::all_of(messages.begin(), messages.end(), [](const QString &m) { return m.isEmpty(); });
}

QString RowCheck::firstProblem() const
{
    for (int i = 0; i < messages.size(); ++i) {
        if (!messages[i].isEmpty()) {
            return QStringLiteral("Row %1: %2").arg(i + 1).arg(messages[i]);
        }
    }
    return {};
}

QString dateText(const QDate &date)
{
    return date.toString(Qt::ISODate);
}

QDate dateFromText(const QString &text)
{
    return QDate::fromString(text.trimmed(), Qt::ISODate);
}

RowCheck checkRows(const QVector<CalibrationRowText> &rows)
{
    RowCheck check;
    for (const CalibrationRowText &text : rows) {
        CalibrationRow row;
        row.note = text.note;
        row.measured = dateFromText(text.measured);
        const std::optional<double> intensity = readNumber(text.intensity);
        const std::optional<double> irradiance = readNumber(text.irradiance);
        // An empty or unreadable cell becomes NaN, which rowProblem reports as not a number.
        row.intensityPercent = intensity.value_or(NAN);
        row.irradianceMwCm2 = irradiance.value_or(NAN);
        check.rows.push_back(row);
        check.messages.push_back(rowProblem(row));
    }
    markDuplicates(check);
    return check;
}

RowCheck checkRows(const QVector<CalibrationRow> &rows)
{
    RowCheck check;
    check.rows = rows;
    for (const CalibrationRow &row : rows) {
        check.messages.push_back(rowProblem(row));
    }
    markDuplicates(check);
    return check;
}

IrradianceCalibration::IrradianceCalibration(QVector<CalibrationRow> rows) : sorted(std::move(rows))
{
    // Stable, so rows of equal intensity keep the order they were given in.
    std::stable_sort(sorted.begin(), sorted.end(), [](const CalibrationRow &a, const CalibrationRow &b) {
        return a.intensityPercent < b.intensityPercent;
    });
}

std::optional<double> IrradianceCalibration::irradianceAt(double intensityPercent) const
{
    if (sorted.isEmpty() || !std::isfinite(intensityPercent)) {
        return std::nullopt;
    }
    // Walks up the sorted rows to the first one at or above the intensity; an exact match returns
    // that row's own irradiance.
    for (int i = 0; i < sorted.size(); ++i) {
        const CalibrationRow &upper = sorted[i];
        if (intensityPercent == upper.intensityPercent) {
            return upper.irradianceMwCm2;
        }
        if (intensityPercent < upper.intensityPercent) {
            if (i == 0) {
                return std::nullopt; // below the lowest measured intensity
            }
            const CalibrationRow &lower = sorted[i - 1];
            const double f = (intensityPercent - lower.intensityPercent) /
                             (upper.intensityPercent - lower.intensityPercent);
            // Example: rows 40 % at 16 mW/cm² and 60 % at 24 mW/cm²; 50 % gives f = 0.5 and 20
            // mW/cm².
            return lower.irradianceMwCm2 + f * (upper.irradianceMwCm2 - lower.irradianceMwCm2);
        }
    }
    return std::nullopt; // above the highest
}

double IrradianceCalibration::lowestIntensity() const
{
    // An empty table reports 0 for both ends of its range.
    return sorted.isEmpty() ? 0 : sorted.first().intensityPercent;
}

double IrradianceCalibration::highestIntensity() const
{
    return sorted.isEmpty() ? 0 : sorted.last().intensityPercent;
}

QDate IrradianceCalibration::oldestMeasured() const
{
    QDate oldest;
    for (const CalibrationRow &row : sorted) {
        // Rows without a valid date are passed over; a table with none returns an invalid date.
        if (row.measured.isValid() && (!oldest.isValid() || row.measured < oldest)) {
            oldest = row.measured;
        }
    }
    return oldest;
}

QDate IrradianceCalibration::newestMeasured() const
{
    QDate newest;
    for (const CalibrationRow &row : sorted) {
        if (row.measured.isValid() && (!newest.isValid() || row.measured > newest)) {
            newest = row.measured;
        }
    }
    return newest;
}

bool IrradianceCalibration::rowIsOlderThan(const CalibrationRow &row, int maxAgeDays, const QDate &today)
{
    // Example: with maxAgeDays 7, a row measured 8 days before today is older and one measured 7
    // days before is not. A row without a valid date never is.
    return row.measured.isValid() && row.measured.daysTo(today) > maxAgeDays;
}

bool IrradianceCalibration::isOlderThan(int maxAgeDays, const QDate &today) const
{
    const QDate oldest = oldestMeasured();
    // Only the oldest dated row decides; a table with no dated row is never too old.
    return oldest.isValid() && oldest.daysTo(today) > maxAgeDays;
}

} // namespace dose
