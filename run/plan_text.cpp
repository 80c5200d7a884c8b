/*
 * Turns an exposure plan into a readable printout and its totals, without changing the plan.
 * planText writes a header from the grid, then each spot in walking order with its exposures. Each
 * exposure line comes from exposureText: the frame's file, then either the dose with its time or
 * the up-time in ms. It then calls planTotals and writes the count, an estimated run time, and the
 * masks no spot reaches. planTotals adds the plan's exposure time to the waits and to the stage's
 * moves and way back. The number helpers share trimmedNumber, which drops trailing zeros so
 * figures print as short as possible.
 */
#include "run/plan_text.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace run {

namespace {

// Formats with a fixed count of decimals, then strips trailing zeros and a bare point. It does
// this only when a point exists, so "100" keeps its zeros. Examples: 1.25 at 3 decimals gives
// "1.250", then "1.25"; 2.0 gives "2.000", "2.", then "2"; -0.0001 gives "-0.000", then "-0",
// which the last line turns into "0".
QString trimmedNumber(double value, int decimals)
{
    QString s = QString::number(value, 'f', decimals);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) {
            s.chop(1);
        }
        if (s.endsWith(QLatin1Char('.'))) {
            s.chop(1);
        }
    }
    // A value that rounds to zero is written without its sign.
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

QString actionName(Action a)
{
    switch (a) {
    case Action::List:
        return QStringLiteral("list");
    case Action::Single:
        return QStringLiteral("single");
    case Action::Preview:
        return QStringLiteral("preview");
    case Action::DoseSeries:
        return QStringLiteral("dose series");
    case Action::Design:
        return QStringLiteral("design");
    }
    // Reached only for a value outside the listed cases; it prints as an empty name.
    return QString();
}

QString exposureText(const ExposurePlan &plan, const PlanExposure &e)
{
    // A frame index outside the plan's frame list is never read; the line names the bad index
    // instead.
    const QString file = e.frame >= 0 && std::size_t(e.frame) < plan.frames.size()
                             ? plan.frames[std::size_t(e.frame)].file
                             : QStringLiteral("(no frame %1)").arg(e.frame);
    QString amount;
    // A positive dose prints the dose, then its time in parentheses. The microsecond time is used
    // when set; otherwise the millisecond time goes through dosedTimeText, which says "time
    // unknown" at 0. Without a dose, the exposure is its up-time in ms.
    if (e.doseMjCm2 > 0) {
        amount = trimmedNumber(e.doseMjCm2, 3) + QStringLiteral(" mJ/cm²");
        amount += QStringLiteral(" (%1)").arg(
            e.timeUs > 0 ? msText(e.timeUs) + QStringLiteral(" ms") : dosedTimeText(e.timeMs));
    } else {
        amount = QStringLiteral("%1 ms").arg(msText(e.upUs()));
    }
    return QStringLiteral("%1 %2").arg(file, amount);
}

} // namespace

QString secondsText(double ms)
{
    // Example: 1250 ms is 1.25, so "1.25 s"; 999.9996 ms rounds at three decimals to "1 s".
    return trimmedNumber(ms / 1000.0, 3) + QStringLiteral(" s");
}

QString millimetresText(double mm)
{
    // The stage moves in steps of 0.1 µm: a position is said to that step.
    return trimmedNumber(mm, 4);
}

QString dosedTimeText(int timeMs)
{
    // Zero or below means no irradiance has given the exposure a time yet.
    return timeMs > 0 ? QStringLiteral("%1 ms").arg(timeMs) : QStringLiteral("time unknown");
}

QString irradianceText(double irradianceMwCm2)
{
    return trimmedNumber(irradianceMwCm2, 3) + QStringLiteral(" mW/cm²");
}

// The count and exposure time come from the plan; this adds what they leave out. An exposure by
// dose with no up-time adds nothing to the time and is counted apart instead, so the printout can
// say the total is short.
PlanTotals planTotals(const ExposurePlan &plan, double stageVelocityMmS)
{
    PlanTotals t;
    t.exposures = plan.exposureCount();
    t.exposureMs = plan.exposureMs();
    for (const PlanSpot &spot : plan.spots) {
        for (const PlanExposure &e : spot.exposures) {
            if (e.doseMjCm2 > 0 && e.upUs() <= 0) {
                ++t.dosedWithoutTime;
            }
        }
        // The longer axis of each spot's relative move, since both axes travel at once. Example: 3
        // mm in X and -4 mm in Y add 4 mm.
        t.moveMm += std::max(std::fabs(spot.moveXmm), std::fabs(spot.moveYmm));
    }
    // Multiplied in 64 bits: a 60000 ms wait at 50000 spots is 3e9 ms, beyond an int.
    t.waitMs = std::int64_t(plan.waitMs) * std::int64_t(plan.spots.size());
    if (!plan.spots.empty()) {
        const PlanSpot &last = plan.spots.back();
        // The last spot's position is relative to where the stage started, so it is the way back
        // to the origin, counted by its longer axis too.
        t.moveMm += std::max(std::fabs(last.xMm), std::fabs(last.yMm));
    }
    // Example: 12 mm at 2 mm/s gives 6000 ms. At 0 or below, the moves add no time to runMs.
    t.moveMs = stageVelocityMmS > 0 ? t.moveMm / stageVelocityMmS * 1000.0 : 0;
    t.runMs = double(t.exposureMs) + double(t.waitMs) + t.moveMs;
    return t;
}

QString planText(const ExposurePlan &plan, double stageVelocityMmS)
{
    QString out;
    const GridInputs &g = plan.grid;
    out +=
        QStringLiteral(
            "Plan: %1, %2 × %3 spots, steps X %4 mm, Y %5 mm, wait %6 before each move\n")
            .arg(actionName(plan.action))
            .arg(g.rows)
            .arg(g.columns)
            .arg(millimetresText(g.stepXmm), millimetresText(g.stepYmm), secondsText(plan.waitMs));
    // Marks a plan whose every mask is shown at every spot.
    if (plan.oneSpot) {
        out += QStringLiteral("Every mask of the list at every spot\n");
    }
    out += QStringLiteral(
        "Spots in walking order (position of the stage from where it stands at the start):\n");
    int index = 0;
    for (const PlanSpot &spot : plan.spots) {
        ++index;
        out += QStringLiteral("%1. row %2, column %3 at X %4 mm, Y %5 mm")
                   .arg(index)
                   .arg(spot.row)
                   .arg(spot.column)
                   .arg(millimetresText(spot.xMm), millimetresText(spot.yMm));
        // A spot with nothing to show gets one line; the wording differs for a preview.
        if (spot.exposures.empty()) {
            out += plan.isPreview() ? QStringLiteral(": no exposure\n")
                                    : QStringLiteral(": nothing to expose\n");
            continue;
        }
        out += QStringLiteral(":\n");
        for (const PlanExposure &e : spot.exposures) {
            out += QStringLiteral("   %1\n").arg(exposureText(plan, e));
        }
    }
    const PlanTotals t = planTotals(plan, stageVelocityMmS);
    out += QStringLiteral("Exposures: %1\n").arg(t.exposures);
    out += QStringLiteral("Exposure time: %1").arg(secondsText(double(t.exposureMs)));
    // The singular is used for one exposure, otherwise the plural.
    if (t.dosedWithoutTime > 0) {
        out += QStringLiteral(", and %1 %2 by dose whose time the lamp's irradiance gives")
                   .arg(t.dosedWithoutTime)
                   .arg(t.dosedWithoutTime == 1 ? QStringLiteral("exposure")
                                                : QStringLiteral("exposures"));
    }
    out += QLatin1Char('\n');
    // With some times unknown, runMs is not printed; only its known parts are given.
    if (t.dosedWithoutTime > 0) {
        // A total without the doses' times would be too short: what is known
        // is said as a part.
        out += QStringLiteral("Estimated run time: not known until the lamp is asked (the "
                              "times of the exposures by dose come from its irradiance at the "
                              "start of the run); besides them: exposures %1, waits %2, ")
                   .arg(secondsText(double(t.exposureMs)), secondsText(double(t.waitMs)));
        out += stageVelocityMmS > 0
                   ? QStringLiteral("moves %1 mm at %2 mm/s: %3\n")
                         .arg(millimetresText(t.moveMm), trimmedNumber(stageVelocityMmS, 3),
                              secondsText(t.moveMs))
                   : QStringLiteral("moves of %1 mm not counted\n").arg(millimetresText(t.moveMm));
    } else if (stageVelocityMmS > 0) {
        out += QStringLiteral(
                   "Estimated run time: %1 (exposures %2, waits %3, moves %4 mm at %5 mm/s: %6)\n")
                   .arg(secondsText(t.runMs), secondsText(double(t.exposureMs)),
                        secondsText(double(t.waitMs)), millimetresText(t.moveMm),
                        trimmedNumber(stageVelocityMmS, 3), secondsText(t.moveMs));
    } else {
        // Here moveMs is 0, so runMs holds only exposures and waits, and the moves are named as
        // left out.
        out += QStringLiteral(
                   "Estimated run time: %1 (exposures %2, waits %3; moves of %4 mm not counted)\n")
                   .arg(secondsText(t.runMs), secondsText(double(t.exposureMs)),
                        secondsText(double(t.waitMs)), millimetresText(t.moveMm));
    }
    // A list longer than the grid's spots: "--run" does not start it, the
    // window asks first.
    const std::vector<int> unused = plan.unusedFrames();
    // Masks the grid's spots never reach are listed by file, one per indented line.
    if (!unused.empty()) {
        out += QStringLiteral("%1 of the %2 masks will be shown at no spot (the grid has %3 %4); "
                              "--run does not start such a run:\n")
                   .arg(unused.size())
                   .arg(plan.frames.size())
                   .arg(plan.spots.size())
                   .arg(plan.spots.size() == 1 ? QStringLiteral("spot") : QStringLiteral("spots"));
        for (int frame : unused) {
            out += QStringLiteral("   %1\n").arg(plan.frames[std::size_t(frame)].file);
        }
    }
    return out;
}

} // namespace run
