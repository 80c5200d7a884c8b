/*
 * Copies a job into the window's fields and reads the fields back into a job. fill() sets the two
 * unit switches first, because they decide whether a list cell or the shutter field holds a dose
 * or a time, then writes each field and selects the action's tab. read() starts from the job the
 * fields were filled from, so parts without a field and fields that do not parse keep that job's
 * values, and it maps a changed tab back to an action. Typed numbers use the system locale, doses
 * the C locale's point, and list times and the shutter seconds plain digits.
 */
#include "ui/job_fields.h"

#include "job/job_plan.h"
#include "ui/design_tab.h"
#include "ui/dose_series_tab.h"
#include "ui/dose_unit_box.h"
#include "ui/mask_path_cell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QTabWidget>
#include <QTableWidget>

#include <climits>
#include <optional>
#include <cmath>

namespace jobfields {

namespace {

// The shortest text that reads back as the same double.
QString localeNumber(double value)
{
    // Uses the system locale's decimal separator, so 0.5 shows as "0,5" where the comma is the
    // decimal mark.
    return QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

void choosePort(QComboBox *box, const QString &name)
{
    // A port name the box does not list is appended and selected, so the job's port is kept even
    // when it is not offered.
    int index = box->findText(name);
    if (index < 0) {
        box->addItem(name);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

int tabOf(const Widgets &w, job::Action action)
{
    switch (action) {
    case job::Action::List:
        return kListTab;
    case job::Action::Single:
        return kSingleTab;
    // Preview has no tab of its own: -1 makes fill() leave the tab alone and read() never switch
    // to or from it.
    case job::Action::Preview: // "Preview" sits in the Stage box, under every tab
        break;
    case job::Action::Design:
    case job::Action::StitchTest:
        // indexOf() gives -1 for a widget not in the tab widget, as does an absent tab.
        return w.design != nullptr ? w.tabs->indexOf(w.design) : -1;
    case job::Action::DoseSeries:
        return w.doseSeries != nullptr ? w.tabs->indexOf(w.doseSeries) : -1;
    }
    return -1;
}

double readDouble(const QLineEdit *edit, double otherwise)
{
    bool ok = false;
    const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
    // Unparsable, infinite or NaN text falls back to `otherwise`.
    return ok && std::isfinite(value) ? value : otherwise;
}

int readInt(const QLineEdit *edit, int otherwise)
{
    bool ok = false;
    const int value = QLocale().toInt(edit->text().trimmed(), &ok);
    return ok ? value : otherwise;
}

// A dose as the dose fields read it and write it: a point for the decimals.
QString doseText(double doseMjCm2)
{
    // The C locale always writes a point, e.g. "2.5".
    return QLocale::c().toString(doseMjCm2, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> readDose(const QString &text)
{
    bool ok = false;
    const double dose = QLocale::c().toDouble(text.trimmed(), &ok);
    // Only finite doses above zero pass; 0, negatives and non-numbers give nullopt.
    return ok && std::isfinite(dose) && dose > 0 ? std::optional<double>(dose) : std::nullopt;
}

bool anyRowDosed(const job::Job &job)
{
    for (const job::ListRow &r : job.list) {
        // One dosed row is enough to show the whole list in dose.
        if (r.exposure.byDose) {
            return true;
        }
    }
    return false;
}

// The shutter time as the single-mask run reads it: seconds, truncated to
// whole milliseconds.
std::optional<int> shutterMs(const QString &text)
{
    bool ok = false;
    const double ms = text.toDouble(&ok) * 1000.0 + 1e-6; // as the window reads it
    // Casting a value outside int's range is undefined, so anything at or beyond the int limits is
    // refused first.
    if (!ok || !std::isfinite(ms) || ms >= double(INT_MAX) || ms <= double(INT_MIN)) {
        return std::nullopt;
    }
    // Truncates toward zero: "2.0015" gives 2001.5 ms, read as 2001.
    return static_cast<int>(ms);
}

} // namespace

void fill(const Widgets &w, const job::Job &job)
{
    // The switches first: they say how the cells and the field are read.
    const bool listDosed = anyRowDosed(job);
    // Any dosed row switches the list to dose; otherwise the box takes whatever timeUnit()
    // returns.
    w.listUnit->setUnit(listDosed ? DoseUnitBox::Dose : w.listUnit->timeUnit());
    w.shutterUnit->setUnit(job.single.exposure.byDose ? DoseUnitBox::Dose
                                                      : w.shutterUnit->timeUnit());
    // Setting zero rows first drops every old item, so no old cell survives into the new rows.
    w.maskTable->setRowCount(0);
    w.maskTable->setRowCount(job.list.size());
    for (int row = 0; row < job.list.size(); ++row) {
        const job::ListRow &r = job.list[row];
        // Times are plain digits, matching read()'s base-10 toInt().
        auto *timeItem =
            new QTableWidgetItem(r.exposure.byDose ? doseText(r.exposure.doseMjCm2)
                                                   : QString::number(r.exposure.timeMs));
        // read() takes the path back from Qt::UserRole, not from the text shown.
        w.maskTable->setItem(row, 0, new MaskPathItem(r.mask));
        w.maskTable->setItem(row, 1, timeItem);
    }
    w.oneSpot->setChecked(job.listOnOneSpot);
    w.singleMask->setText(job.single.mask);
    // Milliseconds are shown as seconds with a point: 1500 ms becomes "1.5", which shutterMs()
    // reads back as 1500.
    w.shutterTimeS->setText(job.single.exposure.byDose
                                ? doseText(job.single.exposure.doseMjCm2)
                                : QString::number(job.single.exposure.timeMs / 1000.0, 'g',
                                                  QLocale::FloatingPointShortest));
    w.rows->setText(QLocale().toString(job.grid.rows));
    w.columns->setText(QLocale().toString(job.grid.columns));
    w.xStepMm->setText(localeNumber(job.grid.xStepMm));
    w.yStepMm->setText(localeNumber(job.grid.yStepMm));
    // The run waits whole milliseconds: the field shows the wait the job runs.
    w.waitS->setText(localeNumber(std::lround(job.grid.waitS * 1000.0) / 1000.0));
    w.nsFlip->setChecked(job.flips.ns);
    w.weFlip->setChecked(job.flips.we);
    choosePort(w.uvPort, job.ports.uv);
    choosePort(w.stagePort, job.ports.stage);
    if (w.tolerancePercent != nullptr && w.toleranceMs != nullptr) {
        w.tolerancePercent->setText(localeNumber(job.timing.tolerancePercent));
        w.toleranceMs->setText(localeNumber(job.timing.toleranceMs));
    }
    if (w.design != nullptr) {
        w.design->showJobDesign(job.design);
    }
    if (w.doseSeries != nullptr) {
        w.doseSeries->showJobSeries(job.doseSeries);
        // The line of the doses the grid gets follows the job's series.
        w.doseSeries->showSeries(job::gridInputs(job.grid));
    }
    const int tab = tabOf(w, job.action);
    // -1 (Preview or an absent tab) leaves the current tab as it is.
    if (tab >= 0) {
        w.tabs->setCurrentIndex(tab);
    }
}

job::Job read(const Widgets &w, const job::Job &from)
{
    job::Job job = from;
    // The action follows the tab when the operator went to another one.
    const int fromTab = tabOf(w, from.action);
    const int tab = w.tabs->currentIndex();
    // The action changes only when a tab was left; a Preview job (fromTab -1) keeps Preview
    // whatever tab is current.
    if (fromTab >= 0 && tab != fromTab) {
        // StitchTest is not in this list: moving to the Design tab from another gives Design,
        // while staying on Design keeps StitchTest.
        for (const job::Action a : {job::Action::List, job::Action::Single, job::Action::Design,
                                    job::Action::DoseSeries}) {
            if (tab == tabOf(w, a)) {
                job.action = a;
            }
        }
    }
    // A cell or field that does not read in its switch's unit keeps what the
    // job had there (the run refuses it anyway).
    const bool listDosed = w.listUnit->dosed();
    job.list.clear();
    for (int row = 0; row < w.maskTable->rowCount(); ++row) {
        // Each row starts from the old row at the same index, so its keys without a field follow
        // the position; rows past the old list start as a default ListRow.
        job::ListRow r = row < from.list.size() ? from.list[row] : job::ListRow();
        const QTableWidgetItem *maskItem = w.maskTable->item(row, 0);
        const QTableWidgetItem *timeItem = w.maskTable->item(row, 1);
        r.mask = maskItem != nullptr ? maskItem->data(Qt::UserRole).toString() : QString();
        const QString timeText = timeItem != nullptr ? timeItem->text().trimmed() : QString();
        // A cell that fails to read keeps the old row's whole exposure, its byDose flag included.
        if (listDosed) {
            if (const std::optional<double> dose = readDose(timeText)) {
                r.exposure.byDose = true;
                r.exposure.doseMjCm2 = *dose;
            }
        } else {
            bool ok = false;
            // Base-10 integers only: "12.5" or "1,000" fails and keeps the old time.
            const int ms = timeText.toInt(&ok, 10);
            if (ok) {
                r.exposure.byDose = false;
                r.exposure.timeMs = ms;
            }
        }
        job.list.append(r);
    }
    job.listOnOneSpot = w.oneSpot->isChecked();
    job.single.mask = w.singleMask->text();
    if (w.shutterUnit->dosed()) {
        if (const std::optional<double> dose = readDose(w.shutterTimeS->text())) {
            job.single.exposure.byDose = true;
            job.single.exposure.doseMjCm2 = *dose;
        }
    } else if (const std::optional<int> ms = shutterMs(w.shutterTimeS->text())) {
        job.single.exposure.byDose = false;
        job.single.exposure.timeMs = *ms;
    }
    job.grid.rows = readInt(w.rows, from.grid.rows);
    job.grid.columns = readInt(w.columns, from.grid.columns);
    job.grid.xStepMm = readDouble(w.xStepMm, from.grid.xStepMm);
    job.grid.yStepMm = readDouble(w.yStepMm, from.grid.yStepMm);
    // A wait the field shows as the job's (rounded to whole milliseconds)
    // keeps the job's value.
    const double waitS = readDouble(w.waitS, from.grid.waitS);
    // For example, a job wait of 0.12345 s is shown as 0.123; 123 equals lround(123.45), so
    // 0.12345 is kept, while typing 0.124 gives 124 and stores 0.124.
    const bool sameWait =
        static_cast<long>(waitS * 1000.0 + 1e-6) == std::lround(from.grid.waitS * 1000.0);
    job.grid.waitS = sameWait ? from.grid.waitS : waitS;
    job.flips.ns = w.nsFlip->isChecked();
    job.flips.we = w.weFlip->isChecked();
    job.ports.uv = w.uvPort->currentText();
    job.ports.stage = w.stagePort->currentText();
    if (w.tolerancePercent != nullptr && w.toleranceMs != nullptr) {
        const double percent = readDouble(w.tolerancePercent, from.timing.tolerancePercent);
        const double ms = readDouble(w.toleranceMs, from.timing.toleranceMs);
        // Out-of-range tolerances (percent outside 0 to 100, milliseconds outside 0 to 60000) keep
        // the job's value.
        job.timing.tolerancePercent =
            percent >= 0 && percent <= 100 ? percent : from.timing.tolerancePercent;
        job.timing.toleranceMs = ms >= 0 && ms <= 60000 ? ms : from.timing.toleranceMs;
    }
    if (w.design != nullptr) {
        // The old design is passed in, so the tab can keep what it has no input for.
        job.design = w.design->jobDesign(from.design);
    }
    if (w.doseSeries != nullptr) {
        job.doseSeries = w.doseSeries->jobSeries(from.doseSeries);
    }
    return job;
}

} // namespace jobfields
