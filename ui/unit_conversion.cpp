#include "ui/unit_conversion.h"

#include "dose/dose_time.h"
#include "run/plan_text.h"

#include <QLocale>

#include <climits>
#include <cmath>

namespace unitconv {

namespace {

// Read as the dose fields and the list read numbers: a point for the decimals.
std::optional<double> positive(const QString &text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) && v > 0 ? std::optional<double>(v) : std::nullopt;
}

// The whole milliseconds a time field stands for, as the runs read them: the
// list's cells hold whole ms, the shutter field seconds (to whole ms, toward
// zero).
std::optional<int> timeMsOf(const QString &text, DoseUnitBox::Unit unit)
{
    if (unit == DoseUnitBox::Milliseconds) {
        bool ok = false;
        const int ms = text.trimmed().toInt(&ok, 10);
        return ok && ms >= 1 ? std::optional<int>(ms) : std::nullopt;
    }
    const std::optional<double> s = positive(text);
    if (!s || *s * 1000.0 > double(INT_MAX)) {
        return std::nullopt;
    }
    const int ms = int(*s * 1000.0 + 1e-6);
    return ms >= 1 ? std::optional<int>(ms) : std::nullopt;
}

QString timeText(int ms, DoseUnitBox::Unit unit)
{
    return unit == DoseUnitBox::Seconds ? DoseUnitBox::secondsText(ms) : QString::number(ms);
}

// The dose a time delivers, with the fewest decimals whose time is that time
// again: 100 ms at 20 mW/cm² is "2", 77 ms "1.54". Never in exponent form, as
// the dose fields are typed.
QString doseText(int ms, double irradianceMwCm2)
{
    const double dose = ms * irradianceMwCm2 / 1000.0;
    QString text;
    for (int decimals = 0; decimals <= 12; ++decimals) {
        text = QString::number(dose, 'f', decimals);
        const double typed = text.toDouble();
        const dose::DosedTime back = dose::timeForDose(typed, irradianceMwCm2);
        if (typed > 0 && back.ok() && back.timeMs == ms) {
            break;
        }
    }
    return text;
}

} // namespace

QString unitName(DoseUnitBox::Unit unit)
{
    switch (unit) {
    case DoseUnitBox::Milliseconds:
        return QStringLiteral("ms");
    case DoseUnitBox::Seconds:
        return QStringLiteral("s");
    case DoseUnitBox::Dose:
        break;
    }
    return QStringLiteral("mJ/cm²");
}

std::optional<QString> convert(const QString &text, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                               double irradianceMwCm2)
{
    if (from == to || !(irradianceMwCm2 > 0)) {
        return std::nullopt;
    }
    if (to == DoseUnitBox::Dose) {
        const std::optional<int> ms = timeMsOf(text, from);
        if (!ms) {
            return std::nullopt;
        }
        return doseText(*ms, irradianceMwCm2);
    }
    if (from != DoseUnitBox::Dose) {
        return std::nullopt; // between two time units no switch goes
    }
    const std::optional<double> dose = positive(text);
    if (!dose) {
        return std::nullopt;
    }
    const dose::DosedTime t = dose::timeForDose(*dose, irradianceMwCm2);
    if (!t.ok()) {
        return std::nullopt;
    }
    return timeText(t.timeMs, to);
}

QString convertedText(const QString &what, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                      double irradianceMwCm2, int percent, int leftAsItWas)
{
    QString text = QStringLiteral("converted from %1 to %2 at %3 (the panel's %4 %)")
                       .arg(unitName(from), unitName(to), run::irradianceText(irradianceMwCm2))
                       .arg(percent);
    text = what.isEmpty() ? text.at(0).toUpper() + text.mid(1) : what + QLatin1Char(' ') + text;
    if (leftAsItWas == 1) {
        text += QStringLiteral("; 1 value that does not convert left as it was");
    } else if (leftAsItWas > 1) {
        text += QStringLiteral("; %1 values that do not convert left as they were")
                    .arg(leftAsItWas);
    }
    return text;
}

} // namespace unitconv
