#pragma once

// A typed exposure time with its unit switch ("ms" or "mJ/cm²") and, for a
// dose, the time that dose will get beside it: the Design tab's "Time (ms) :"
// field. The field's label in its form reads "Dose (mJ/cm²) :" while it holds
// a dose. The irradiance the time is worked out at is given by the window:
// the panel's before a run, the one the lamp reported at a dosed run's start.

#include "ui/dose_unit_box.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

class DoseTimeField : public QWidget
{
    Q_OBJECT
public:
    // Takes `edit` into its own row, before the switch and the used time.
    explicit DoseTimeField(QLineEdit *edit, QWidget *parent = nullptr);

    DoseUnitBox *unitBox() const { return unit; }
    bool dosed() const { return unit->dosed(); }
    QString typedText() const;
    // The typed dose, when the field holds one that is a number above 0.
    std::optional<double> dose() const;

    // `basis` says what the irradiance is ("times at 20 mW/cm² (panel)"), for
    // the used time's tool tip.
    void setIrradiance(std::optional<double> irradianceMwCm2, const QString &basis = QString());
    std::optional<double> irradiance() const { return irradianceMwCm2; }

    // The time the field stands for, in whole ms, as text: the typed time, or
    // the time of the typed dose at the irradiance; empty while a dose has no
    // time (no irradiance, not a dose).
    QString timeMsText() const;
    // Beside the switch: the time a dose will get ("2500 ms") or why none.
    QString usedText() const;

    // The label of the field in a form, for its unit.
    static QString labelText(DoseUnitBox::Unit unit);

signals:
    // The unit was switched or the irradiance changed (the typed text has
    // the edit's own signal).
    void changed();

private:
    void refresh();

    QLineEdit *edit = nullptr;
    DoseUnitBox *unit = nullptr;
    QLabel *used = nullptr;
    std::optional<double> irradianceMwCm2;
};
