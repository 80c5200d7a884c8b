#pragma once

#include <QComboBox>
#include <QString>

#include <optional>

// The unit switch beside a typed exposure: the time unit of its field ("ms",
// or "s" for the KE-SL shutter time), or "mJ/cm²" for a dose whose time comes
// from the irradiance at the lamp's intensity.
class DoseUnitBox : public QComboBox
{
    Q_OBJECT
public:
    enum Unit
    {
        Milliseconds,
        Dose,
        Seconds,
    };
    Q_ENUM(Unit)

    // `timeUnit` is the unit the field holds when it is not a dose
    // (Milliseconds or Seconds); it is the first item and the one chosen.
    explicit DoseUnitBox(Unit timeUnit = Milliseconds, QWidget *parent = nullptr);

    Unit unit() const;
    void setUnit(Unit unit);
    bool dosed() const { return unit() == Dose; }
    Unit timeUnit() const { return fieldTimeUnit; }

    // The header of the list's time column in this unit: "Time (ms)" or
    // "Dose (mJ/cm²)".
    static QString columnHeader(Unit unit);

    // What stands beside a typed dose: the time that will be used, in
    // `timeUnit` ("2500 ms", "2.5 s"), or why there is none. No irradiance:
    // the intensity is outside the table.
    static QString usedTimeText(const QString &doseText, std::optional<double> irradianceMwCm2,
                                Unit timeUnit = Milliseconds);

    // A whole number of milliseconds as seconds, as the shutter field is
    // typed: "2.5", "0.001", "4.32".
    static QString secondsText(int ms);

signals:
    void unitChanged(DoseUnitBox::Unit unit);
    // The operator picked another unit (not setUnit()): after unitChanged(),
    // with the unit it was. The values typed in it are the receiver's to
    // convert; it may put the old unit back with setUnit(from).
    void unitChosen(DoseUnitBox::Unit from, DoseUnitBox::Unit to);

private:
    Unit fieldTimeUnit = Milliseconds;
    Unit before = Milliseconds; // the unit before the last change
    Unit now = Milliseconds;
};
