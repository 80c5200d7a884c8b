/*
 * A combo box with the field's time unit and "mJ/cm²", remembering the previous and current unit
 * to tell the operator's switch from one made in code. unitChanged follows every index change;
 * unitChosen follows only an activation that changed the unit, with the unit left. Static helpers
 * give the column headers and the text of the time a dose gets.
 */
#include "ui/dose_unit_box.h"

#include "dose/dose_time.h"

#include <QLocale>

namespace {

// Each unit's item text and its column header.
struct UnitText
{
    DoseUnitBox::Unit unit;
    const char *item;
    const char *header;
};

const UnitText kUnits[] = {
    {DoseUnitBox::Milliseconds, "ms", "Time (ms)"},
    {DoseUnitBox::Seconds, "s", "Time (s)"},
    {DoseUnitBox::Dose, "mJ/cm²", "Dose (mJ/cm²)"},
};

// Gives nullptr for a unit not in kUnits.
const UnitText *textOf(DoseUnitBox::Unit unit)
{
    for (const UnitText &u : kUnits) {
        if (u.unit == unit) {
            return &u;
        }
    }
    return nullptr;
}

} // namespace

// Any unit other than Seconds becomes Milliseconds, so the box always holds one time unit and
// Dose.
DoseUnitBox::DoseUnitBox(Unit timeUnit, QWidget *parent)
    : QComboBox(parent), fieldTimeUnit(timeUnit == Seconds ? Seconds : Milliseconds)
{
    // The unit travels through queued connections and signal spies too.
    qRegisterMetaType<DoseUnitBox::Unit>();
    // Two items: the time unit first, then Dose.
    for (Unit u : {fieldTimeUnit, Dose}) {
        addItem(QString::fromUtf8(textOf(u)->item), int(u));
    }
    before = now = fieldTimeUnit;
    // before and now shift on every change, whether made in code or by the operator.
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) {
        before = now;
        now = unit();
        emit unitChanged(now);
    });
    // Only the operator's own choice (the popup, the keys, the wheel).
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
        // Re-choosing the current item leaves before equal to now, so no signal; neither does an
        // activation after setUnit, which already set before to now.
        if (before != now && unit() == now) {
            const Unit from = before;
            before = now;
            emit unitChosen(from, now);
        }
    });
}

DoseUnitBox::Unit DoseUnitBox::unit() const
{
    return Unit(currentData().toInt());
}

void DoseUnitBox::setUnit(Unit unit)
{
    setCurrentIndex(findData(int(unit)));
    before = now; // no choice of the operator's to follow
}

QString DoseUnitBox::columnHeader(Unit unit)
{
    const UnitText *u = textOf(unit);
    return u != nullptr ? QString::fromUtf8(u->header) : QString();
}

QString DoseUnitBox::secondsText(int ms)
{
    // Whole milliseconds: three decimals say them exactly.
    QString s = QString::number(ms / 1000.0, 'f', 3);
    // Trailing zeros and then a bare point are dropped: 2500 ms gives "2.500" then "2.5"; 3000 ms
    // gives "3.000", "3." then "3".
    while (s.endsWith(QLatin1Char('0'))) {
        s.chop(1);
    }
    if (s.endsWith(QLatin1Char('.'))) {
        s.chop(1);
    }
    return s;
}

// Checked in order: an irradiance, a dose that reads, then a time timeForDose accepts; the first
// to fail names the reason.
QString DoseUnitBox::usedTimeText(const QString &doseText, std::optional<double> irradianceMwCm2,
                                  Unit timeUnit)
{
    if (!irradianceMwCm2) {
        return QStringLiteral("no irradiance");
    }
    bool ok = false;
    const double doseMjCm2 = QLocale::c().toDouble(doseText.trimmed(), &ok);
    if (!ok) {
        return QStringLiteral("not a dose");
    }
    const dose::DosedTime t = dose::timeForDose(doseMjCm2, *irradianceMwCm2);
    if (!t.ok()) {
        return QStringLiteral("no time");
    }
    return timeUnit == Seconds ? QStringLiteral("%1 s").arg(secondsText(t.timeMs))
                               : QStringLiteral("%1 ms").arg(t.timeMs);
}
