#include "ui/dose_unit_box.h"

#include "dose/dose_time.h"

#include <QLocale>

namespace {

struct UnitText
{
    DoseUnitBox::Unit unit;
    const char *item;
    const char *header;
};

const UnitText kUnits[] = {
    {DoseUnitBox::Milliseconds, "ms", "Time (ms)"},
    {DoseUnitBox::Dose, "mJ/cm²", "Dose (mJ/cm²)"},
};

} // namespace

DoseUnitBox::DoseUnitBox(QWidget *parent) : QComboBox(parent)
{
    // The unit travels through queued connections and signal spies too.
    qRegisterMetaType<DoseUnitBox::Unit>();
    for (const UnitText &u : kUnits) {
        addItem(QString::fromUtf8(u.item), int(u.unit));
    }
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { emit unitChanged(unit()); });
}

DoseUnitBox::Unit DoseUnitBox::unit() const
{
    return Unit(currentData().toInt());
}

void DoseUnitBox::setUnit(Unit unit)
{
    setCurrentIndex(findData(int(unit)));
}

QString DoseUnitBox::columnHeader(Unit unit)
{
    for (const UnitText &u : kUnits) {
        if (u.unit == unit) {
            return QString::fromUtf8(u.header);
        }
    }
    return {};
}

QString DoseUnitBox::usedTimeText(const QString &doseText, std::optional<double> irradianceMwCm2)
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
    return t.ok() ? QStringLiteral("%1 ms").arg(t.timeMs) : QStringLiteral("no time");
}
