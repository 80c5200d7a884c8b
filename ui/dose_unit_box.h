#pragma once

#include <QComboBox>
#include <QString>

#include <optional>

// The unit switch beside a typed exposure: "ms" for a time, "mJ/cm²" for a
// dose whose time comes from the irradiance at the lamp's intensity.
class DoseUnitBox : public QComboBox
{
    Q_OBJECT
public:
    enum Unit
    {
        Milliseconds,
        Dose,
    };
    Q_ENUM(Unit)

    explicit DoseUnitBox(QWidget *parent = nullptr);

    Unit unit() const;
    void setUnit(Unit unit);

    // The header of the list's time column in this unit: "Time (ms)" or
    // "Dose (mJ/cm²)".
    static QString columnHeader(Unit unit);

    // What stands beside a typed dose: the time that will be used ("2500 ms"),
    // or why there is none. No irradiance: the intensity is outside the table.
    static QString usedTimeText(const QString &doseText, std::optional<double> irradianceMwCm2);

signals:
    void unitChanged(DoseUnitBox::Unit unit);
};
