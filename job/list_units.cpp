/*
 * Sorts the list's rows by whether each exposure is by dose or by time. Only when both kinds occur
 * does it return one message naming the 1-based row numbers of each kind; an empty list gives
 * nothing.
 */
#include "job/list_units.h"

namespace job {

namespace {

QString rowsText(const QStringList &rows)
{
    return (rows.size() == 1 ? QStringLiteral("row ") : QStringLiteral("rows ")) +
           rows.join(QStringLiteral(", "));
}

} // namespace

QStringList listUnitProblems(const Job &job)
{
    QStringList dosed;
    QStringList timed;
    for (int i = 0; i < job.list.size(); ++i) {
        (job.list[i].exposure.byDose ? dosed : timed) << QString::number(i + 1);
    }
    if (dosed.isEmpty() || timed.isEmpty()) {
        return {};
    }
    return {QStringLiteral("list: dose_mj_cm2 in %1 and time_ms in %2; the list's rows are all "
                           "times or all doses")
                .arg(rowsText(dosed), rowsText(timed))};
}

} // namespace job
