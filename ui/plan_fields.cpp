#include "ui/plan_fields.h"

#include <QLocale>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// Plain C numbers first ("1.5"), then the system's own way of writing them
// ("1,5" where the comma is the decimal sign).
std::optional<double> number(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double value = t.toDouble(&ok);
    if (!ok) {
        value = QLocale().toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> wholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    int value = t.toInt(&ok, 10);
    if (!ok) {
        value = QLocale().toInt(t, &ok);
    }
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<int> millisecondsOf(const QString &seconds)
{
    const std::optional<double> s = number(seconds);
    if (!s || *s < 0 || *s * 1000.0 > double(INT32_MAX)) {
        return std::nullopt;
    }
    return int(*s * 1000.0);
}

QString noPlan(const QString &what, const QString &text, const QString &wanted)
{
    return QStringLiteral("No plan: %1 is \"%2\", not %3.").arg(what, text, wanted);
}

} // namespace

FieldsPlan planFromFields(const PlanFields &f)
{
    FieldsPlan out;
    run::GridInputs grid;
    const std::optional<int> rows = wholeNumber(f.rows);
    if (!rows || *rows < 1) {
        out.note = noPlan(QStringLiteral("\"Row :\""), f.rows,
                          QStringLiteral("a whole number of 1 or more"));
        return out;
    }
    const std::optional<int> columns = wholeNumber(f.columns);
    if (!columns || *columns < 1) {
        out.note = noPlan(QStringLiteral("\"Column :\""), f.columns,
                          QStringLiteral("a whole number of 1 or more"));
        return out;
    }
    if (qint64(*rows) * *columns > MaxPlannedSpots) {
        out.note = QStringLiteral("No plan drawn: %1 \u00d7 %2 spots are more than %3.")
                       .arg(*rows)
                       .arg(*columns)
                       .arg(MaxPlannedSpots);
        return out;
    }
    const std::optional<double> stepX = number(f.stepXmm);
    if (!stepX) {
        out.note = noPlan(QStringLiteral("\"X-axis Step(mm) :\""), f.stepXmm,
                          QStringLiteral("a number"));
        return out;
    }
    const std::optional<double> stepY = number(f.stepYmm);
    if (!stepY) {
        out.note = noPlan(QStringLiteral("\"Y-axis Step(mm) :\""), f.stepYmm,
                          QStringLiteral("a number"));
        return out;
    }
    const std::optional<int> waitMs = millisecondsOf(f.waitS);
    if (!waitMs) {
        out.note = noPlan(QStringLiteral("\"Inter-moving time(s) :\""), f.waitS,
                          QStringLiteral("a number of seconds"));
        return out;
    }
    grid.rows = *rows;
    grid.columns = *columns;
    grid.stepXmm = *stepX;
    grid.stepYmm = *stepY;
    grid.waitMs = *waitMs;

    if (f.listTab) {
        QVector<int> times;
        for (int row = 0; row < f.masks.size(); ++row) {
            const QString text = f.timesMs.value(row);
            const std::optional<int> ms = wholeNumber(text);
            if (!ms || *ms < 0) {
                out.note = noPlan(QStringLiteral("the time of row %1 of the list").arg(row + 1),
                                  text, QStringLiteral("a whole number of ms"));
                return out;
            }
            times << *ms;
        }
        out.plan = run::listPlan(f.masks, times, grid, f.oneSpot);
    } else {
        const std::optional<int> ms = millisecondsOf(f.singleTimeS);
        if (!ms) {
            out.note = noPlan(QStringLiteral("the shutter time"), f.singleTimeS,
                              QStringLiteral("a number of seconds"));
            return out;
        }
        out.plan = run::singlePlan(f.singleMask, *ms, grid);
    }
    out.made = true;
    return out;
}
