/*
 * Reads the "Stage" box's typed texts and the exposure times into numbers for a run, and refuses
 * anything that makes no run with one sentence for the operator. readGrid checks the fields in a
 * fixed order and stops at the first bad one, so a refusal always names a single field.
 * gridTravelRefusal and planTravelRefusal then hold a grid that was read, or a built plan's spot
 * positions, against the stage's travel. Small helpers build the refusal text: they name a field
 * by its window label without the trailing " :", and name the run as a preview or an exposure.
 */
#include "core/run_inputs.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace runinputs {

namespace {

// "Row :" becomes "Row"; a label without the " :" ending is kept whole.
QString fieldName(const char *label)
{
    QString name = QLatin1String(label);
    if (name.endsWith(QLatin1String(" :"))) {
        name.chop(2);
    }
    return name;
}

QString runNoun(run::Action action)
{
    return action == run::Action::Preview ? QStringLiteral("preview")
                                          : QStringLiteral("exposure");
}

// Every refusal has one shape; for example, the rows field holding "0" in a preview reads: The
// field "Row" holds "0": <why>. The preview does not start.
QString refusal(const char *label, const QString &text, const QString &why, run::Action action)
{
    return QStringLiteral("The field \"%1\" holds \"%2\": %3. The %4 does not start.")
        .arg(fieldName(label), text, why, runNoun(action));
}

QLocale strict(QLocale locale)
{
    // "1,500" is not fifteen hundred millimetres: group separators are refused.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// A number as the operator may type it: with a decimal point always (the
// window's own defaults are written so), with a decimal comma where the
// locale writes one. Infinities and NaN are no numbers of a run.
bool readNumber(const QString &text, const QLocale &locale, double &value)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The C locale is tried first, so "1.5" always reads; the operator's locale is tried only
    // where it writes a decimal comma, so "1,5" reads as 1.5 there and nowhere else.
    double v = strict(QLocale::c()).toDouble(t, &ok);
    if (!ok && locale.decimalPoint() == QLatin1Char(',')) {
        v = strict(locale).toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

bool readCount(const QString &text, int &count)
{
    bool ok = false;
    // Counts are read in the C locale only, so a fraction or a group separator is refused; 0 and
    // negative numbers are refused by the check below.
    const int n = strict(QLocale::c()).toInt(text.trimmed(), &ok);
    if (!ok || n < 1) {
        return false;
    }
    count = n;
    return true;
}

// Why a text is not a step, with a hint when a decimal comma was typed where the
// system writes a decimal point.
QString notAStep(const QString &text, const QLocale &locale)
{
    QString why = QStringLiteral("a step is a number of millimetres");
    // The hint is given only when a comma was typed and the locale would not read it as a decimal
    // comma.
    if (text.contains(QLatin1Char(',')) && locale.decimalPoint() != QLatin1Char(',')) {
        why += QStringLiteral(", written here with a decimal point (\"1.5\")");
    }
    return why;
}

} // namespace

GridReading readGrid(const StageTexts &texts, const QLocale &locale, run::Action action)
{
    GridReading r;
    // The order of the checks decides which field a refusal names when several are wrong: rows,
    // columns, the two steps, then the wait.
    if (!readCount(texts.rows, r.grid.rows)) {
        r.refusal = refusal(kRowsLabel, texts.rows,
                            QStringLiteral("the grid's rows are a whole number, at least 1"),
                            action);
        return r;
    }
    if (!readCount(texts.columns, r.grid.columns)) {
        r.refusal = refusal(kColumnsLabel, texts.columns,
                            QStringLiteral("the grid's columns are a whole number, at least 1"),
                            action);
        return r;
    }
    if (!readNumber(texts.stepXmm, locale, r.grid.stepXmm)) {
        r.refusal = refusal(kStepXLabel, texts.stepXmm, notAStep(texts.stepXmm, locale), action);
        return r;
    }
    if (!readNumber(texts.stepYmm, locale, r.grid.stepYmm)) {
        r.refusal = refusal(kStepYLabel, texts.stepYmm, notAStep(texts.stepYmm, locale), action);
        return r;
    }
    // A step of 0 puts every spot of that axis on the same place of the sample.
    if (r.grid.stepXmm == 0 && r.grid.columns > 1) {
        // Refused only when more than one column lies along X; a zero step with a single column is
        // kept.
        r.refusal = refusal(kStepXLabel, texts.stepXmm,
                            QStringLiteral("with a step of 0 all %1 columns would be exposed on "
                                           "the same spot")
                                .arg(r.grid.columns),
                            action);
        return r;
    }
    if (r.grid.stepYmm == 0 && r.grid.rows > 1) {
        r.refusal = refusal(kStepYLabel, texts.stepYmm,
                            QStringLiteral("with a step of 0 all %1 rows would be exposed on the "
                                           "same spot")
                                .arg(r.grid.rows),
                            action);
        return r;
    }
    double waitS = 0;
    if (!readNumber(texts.waitS, locale, waitS) || waitS < 0) {
        r.refusal = refusal(kWaitLabel, texts.waitS,
                            QStringLiteral("the wait between moves is a number of seconds, 0 or "
                                           "more"),
                            action);
        return r;
    }
    // Seconds become milliseconds before the bound check, so the int conversion below cannot
    // overflow; for example, 3000000 s is 3e9 ms, above INT_MAX, and is refused.
    const double waitMs = waitS * 1000.0;
    if (waitMs > double(INT_MAX)) {
        r.refusal = refusal(kWaitLabel, texts.waitS,
                            QStringLiteral("the wait between moves is at most %1 s")
                                .arg(INT_MAX / 1000),
                            action);
        return r;
    }
    // Whole milliseconds, toward zero; the nudge keeps "1.001" s from reading
    // as 1000.9999… ms.
    r.grid.waitMs = static_cast<int>(waitMs + 1e-6);
    return r;
}

namespace {

QString mm(double value)
{
    return QLocale::c().toString(value, 'g', 6) + QStringLiteral(" mm");
}

QString travelText(const Travel &travel)
{
    return QStringLiteral("the stage's travel of %1 × %2 (\"Stage travel\" on the \"Setting\" "
                          "tab)")
        .arg(QLocale::c().toString(travel.xMm, 'g', 6), mm(travel.yMm));
}

} // namespace

QString gridTravelRefusal(const run::GridInputs &grid, const StageTexts &texts,
                          const Travel &travel, run::Action action)
{
    // One entry per axis keeps both checks identical: X pairs the X step with the columns, Y pairs
    // the Y step with the rows.
    const struct
    {
        const char *stepLabel;
        const QString &stepText;
        double step;
        const char *countLabel;
        const QString &countText;
        int count;
        double travelMm;
        const char *axis;
        const char *spots;
    } axes[] = {
        {kStepXLabel, texts.stepXmm, grid.stepXmm, kColumnsLabel, texts.columns, grid.columns,
         travel.xMm, "X", "columns"},
        {kStepYLabel, texts.stepYmm, grid.stepYmm, kRowsLabel, texts.rows, grid.rows, travel.yMm,
         "Y", "rows"},
    };
    for (const auto &a : axes) {
        // The sign of a step only sets the direction, so its size is what is held against the
        // travel.
        const double step = std::abs(a.step);
        if (step > a.travelMm) {
            return refusal(a.stepLabel, a.stepText,
                           QStringLiteral("a step is at most %1").arg(travelText(travel)), action);
        }
        // n spots along an axis lie n - 1 steps apart: 5 columns at 30 mm span 120 mm and are
        // refused on a 100 mm travel, while 4 columns span 90 mm and fit.
        const double span = step * (a.count - 1);
        if (span > a.travelMm) {
            return refusal(a.countLabel, a.countText,
                           QStringLiteral("%1 %2 %3 apart span %4 along %5, more than %6")
                               .arg(a.count)
                               .arg(QLatin1String(a.spots), mm(step), mm(span),
                                    QLatin1String(a.axis), travelText(travel)),
                           action);
        }
    }
    return {};
}

QString planTravelRefusal(const run::ExposurePlan &plan, const Travel &travel,
                          const QString &what, run::Action action)
{
    // The origin, where the run begins, is part of the walk.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    // Starting the bounds at 0 puts the origin in the box, so a plan whose spots all lie between
    // 20 and 90 mm still spans 90 mm.
    for (const run::PlanSpot &spot : plan.spots) {
        minX = std::min(minX, spot.xMm);
        maxX = std::max(maxX, spot.xMm);
        minY = std::min(minY, spot.yMm);
        maxY = std::max(maxY, spot.yMm);
    }
    const double spanX = maxX - minX;
    const double spanY = maxY - minY;
    // Each axis is compared on its own; an empty plan spans 0 and fits.
    if (spanX <= travel.xMm && spanY <= travel.yMm) {
        return {};
    }
    return QStringLiteral("%1 span %2 × %3 on the stage, more than %4. The %5 does not start.")
        .arg(what, QLocale::c().toString(spanX, 'g', 6), mm(spanY), travelText(travel),
             runNoun(action));
}

TimesReading readListTimes(const QStringList &texts)
{
    TimesReading r;
    for (int row = 0; row < texts.size(); ++row) {
        bool ok = false;
        // Each cell must be a base-10 integer of at least 1; the first cell that is not one
        // empties the times read so far and names its row, counting from 1.
        const int ms = texts[row].toInt(&ok, 10);
        if (!ok || ms < 1) {
            r.timesMs.clear();
            r.refusal = QStringLiteral("Row %1 has the exposure time \"%2\": an exposure time is "
                                       "a whole number of milliseconds, at least 1. The exposure "
                                       "does not start.")
                            .arg(row + 1)
                            .arg(texts[row]);
            return r;
        }
        r.timesMs.append(ms);
    }
    return r;
}

TimesReading readShutterTime(const QString &text)
{
    TimesReading r;
    // Text that does not convert counts as 0; a time beyond an int is held at
    // its limit rather than overflowing.
    const double ms = text.toDouble() * 1000.0;
    int whole = 0;
    // NaN and out-of-range values are zeroed or clamped before the int conversion, which would
    // otherwise be undefined; for example, 0.0005 s is 0.5 ms, truncates to 0 and is refused.
    if (std::isnan(ms)) {
        whole = 0;
    } else if (ms >= double(INT_MAX)) {
        whole = INT_MAX;
    } else if (ms <= double(INT_MIN)) {
        whole = INT_MIN;
    } else {
        whole = static_cast<int>(ms);
    }
    // Anything under 1 ms is refused, including a clamped negative.
    if (whole < 1) {
        r.refusal = QStringLiteral("The shutter time \"%1\" s is below 0.001 s or not a number. "
                                   "The exposure does not start.")
                        .arg(text);
        return r;
    }
    r.timesMs.append(whole);
    return r;
}

} // namespace runinputs
