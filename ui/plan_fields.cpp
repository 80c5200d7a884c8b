/*
 * Turns the window's typed fields into an exposure plan, or into a one-line note that names the
 * first field that does not read. planFromFields reads the grid fields in a fixed order (rows,
 * columns, the spot cap, steps, wait) and stops at the first refusal. It then builds a list plan
 * or a single-mask plan from typed times or from typed doses. Dosed plans are built with zero
 * times first; dosePlan then gives them their doses and, when the panel's irradiance is known,
 * their times. The FieldsPlan returned holds either made with a plan (and, for doses, a note on
 * their basis) or a note alone.
 */
#include "ui/plan_fields.h"

#include "dose/dosed_plan.h"
#include "run/plan_text.h"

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
    // Surrounding whitespace is dropped first, so "  2 " reads as 2.
    const QString t = text.trimmed();
    bool ok = false;
    double value = t.toDouble(&ok);
    if (!ok) {
        value = QLocale().toDouble(t, &ok);
    }
    // A text that reads as infinity or NaN is refused like one that does not read, so later
    // products such as seconds times 1000 stay finite.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> wholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    // Base 10 is fixed, so a leading zero as in "08" is still decimal; the system locale's way of
    // writing the number is tried only if this fails.
    int value = t.toInt(&ok, 10);
    if (!ok) {
        value = QLocale().toInt(t, &ok);
    }
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Seconds become whole milliseconds by truncation: "2.5" gives 2500 and "0.0004" gives 0. Negative
// times are refused, and so is anything over INT32_MAX ms, before the conversion to int.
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
    // The field's text is quoted as typed, untrimmed, so the note shows exactly what the operator
    // sees.
    return QStringLiteral("No plan: %1 is \"%2\", not %3.").arg(what, text, wanted);
}

// A typed dose as the dosed run reads it (a point for the decimals, above 0),
// so that the plan never shows a dose the run would refuse.
std::optional<double> doseOf(const QString &text)
{
    bool ok = false;
    // Only the C locale is used here, unlike number(): "1,5" is refused even where the comma is
    // the decimal sign.
    const double dose = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(dose) && dose > 0 ? std::optional<double>(dose) : std::nullopt;
}

// The plan's exposures take their frame's dose; with the panel's irradiance
// their times too, without it their times stay unknown (0). Empty, or why
// the doses give no plan.
QString dosePlan(run::ExposurePlan &plan, const std::vector<double> &doseOfFrame,
                 std::optional<double> irradianceMwCm2)
{
    if (irradianceMwCm2) {
        return dose::applyDoses(plan, doseOfFrame, *irradianceMwCm2);
    }
    // Without an irradiance each exposure takes its frame's dose and a time of 0, which
    // planSummary takes as an unknown time (timeMs <= 0). at() throws std::out_of_range if an
    // exposure's frame has no entry in doseOfFrame.
    for (run::PlanSpot &spot : plan.spots) {
        for (run::PlanExposure &e : spot.exposures) {
            e.timeMs = 0;
            e.doseMjCm2 = doseOfFrame.at(std::size_t(e.frame));
        }
    }
    // An empty string means the doses were taken.
    return {};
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
    // The product is taken in 64 bits so that large counts cannot overflow int. For example, 101 ×
    // 100 = 10100 exceeds MaxPlannedSpots (10000) and gives a note, not a plan.
    if (qint64(*rows) * *columns > MaxPlannedSpots) {
        out.note = QStringLiteral("No plan drawn: %1 \u00d7 %2 spots are more than %3.")
                       .arg(*rows)
                       .arg(*columns)
                       .arg(MaxPlannedSpots);
        return out;
    }
    // The steps only need to read as numbers, so zero and negative steps pass here.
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
    // The grid is filled only once all five fields have read.
    grid.rows = *rows;
    grid.columns = *columns;
    grid.stepXmm = *stepX;
    grid.stepYmm = *stepY;
    grid.waitMs = *waitMs;

    std::vector<double> doses;
    // Dosed list: every row's cell must be a dose above 0 before any plan is made. A row past the
    // end of timesMs reads as empty text and is refused. The plan is built with zero times, which
    // dosePlan later fills.
    if (f.listTab && f.listDosed) {
        for (int row = 0; row < f.masks.size(); ++row) {
            const QString text = f.timesMs.value(row);
            const std::optional<double> dose = doseOf(text);
            if (!dose) {
                out.note = noPlan(QStringLiteral("the dose of row %1 of the list").arg(row + 1),
                                  text, QStringLiteral("a number of mJ/cm² above 0"));
                return out;
            }
            doses.push_back(*dose);
        }
        out.plan = run::listPlan(f.masks, QVector<int>(f.masks.size(), 0), grid, f.oneSpot);
    } else if (!f.listTab && f.singleDosed) {
        const std::optional<double> dose = doseOf(f.singleTimeS);
        if (!dose) {
            out.note = noPlan(QStringLiteral("the shutter dose"), f.singleTimeS,
                              QStringLiteral("a number of mJ/cm² above 0"));
            return out;
        }
        doses.push_back(*dose);
        out.plan = run::singlePlan(f.singleMask, 0, grid);
    }
    // doses stays empty for undosed fields. It also stays empty for a dosed list with no rows,
    // which then falls through to the plain list branch below with no times.
    if (!doses.empty()) {
        const QString refused = dosePlan(out.plan, doses, f.panelIrradianceMwCm2);
        if (!refused.isEmpty()) {
            // A refused dose drops the plan already built, so made stays false and no partly dosed
            // plan is returned.
            out.plan = run::ExposurePlan();
            out.note = QStringLiteral("No plan: %1").arg(refused);
            return out;
        }
        // Only a dosed plan gets a doseNote, which gives the irradiance its times use or the
        // reason they are unknown.
        out.doseNote = panelIrradianceText(f.panelPercent, f.panelIrradianceMwCm2);
    } else if (f.listTab) {
        QVector<int> times;
        for (int row = 0; row < f.masks.size(); ++row) {
            const QString text = f.timesMs.value(row);
            // Here the list cells hold whole milliseconds, so "1.5" or "-3" is refused.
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
        // The shutter field is in seconds and becomes milliseconds by the same truncation as the
        // wait.
        const std::optional<int> ms = millisecondsOf(f.singleTimeS);
        if (!ms) {
            out.note = noPlan(QStringLiteral("the shutter time"), f.singleTimeS,
                              QStringLiteral("a number of seconds"));
            return out;
        }
        out.plan = run::singlePlan(f.singleMask, *ms, grid);
    }
    // made is set only on this path; every refusal above returns with it still false.
    out.made = true;
    return out;
}

QString panelIrradianceText(std::optional<int> panelPercent,
                            std::optional<double> panelIrradianceMwCm2)
{
    // Two reasons for having no irradiance are told apart: the lamp has not reported a percentage,
    // or the calibration has no row for the one it did report.
    if (!panelPercent) {
        return QStringLiteral("(the lamp has not reported its intensity)");
    }
    if (!panelIrradianceMwCm2) {
        return QStringLiteral("(no calibration row covers the panel's %1 %)").arg(*panelPercent);
    }
    return QStringLiteral("at %1 (panel)").arg(run::irradianceText(*panelIrradianceMwCm2));
}
