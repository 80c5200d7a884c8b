// Doses where times are typed: the unit switches of the list's time column
// and of the KE-SL shutter time (its field holds seconds, so its switch offers
// "s"), the time each typed dose will get shown beside it (in every row of the
// list), and the list's and the single mask's runs when they are dosed.
// A dosed run asks the lamp its intensity first (dose_wiring.cpp) and works
// its times out at the irradiance there (dose::applyDoses).
#include "dmd/dmd.h"
#include "dose/dose_time.h"
#include "dose/dosed_plan.h"
#include "dose/irradiance_file.h"
#include "dose/run_irradiance.h"
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "ui/dose_unit_box.h"
#include "ui/irradiance_group.h"
#include "ui/plan_fields.h"
#include "ui/unused_masks.h"
#include "ui/used_time_delegate.h"
#include "core/station.h"
#include "ui/veldra.h"
#include "uv/lc8.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The list's columns in px: as the station's list always had them, and while
// it holds doses.
constexpr int kMaskColumnWidth = 300;
constexpr int kTimeColumnWidth = 120;
constexpr int kDosedMaskColumnWidth = 180;
constexpr int kDosedTimeColumnWidth = 180;

// A typed dose: a number of mJ/cm² above 0, read as the list and the
// calibration read numbers (a point for the decimals).
std::optional<double> typedDose(const QString &text)
{
    bool ok = false;
    const double dose = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && dose > 0 ? std::optional<double>(dose) : std::nullopt;
}

} // namespace

void VELDRA::buildDoseUnits()
{
    listUnitBox = new DoseUnitBox;
    listUnitBox->setObjectName(QStringLiteral("listUnitBox"));
    listUsedTime = new QLabel;
    listUsedTime->setObjectName(QStringLiteral("listUsedTime"));
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(listUnitBox);
    listRow->addWidget(listUsedTime);
    listRow->addStretch();
    // Under the list, above its buttons.
    auto *listLayout = qobject_cast<QVBoxLayout *>(ui.tab->layout());
    listLayout->insertLayout(listLayout->indexOf(maskTable) + 1, listRow);

    // Beside every row's dose, the time it will get.
    listTimeDelegate = new UsedTimeDelegate(maskTable);
    maskTable->setItemDelegateForColumn(1, listTimeDelegate);

    shutterUnitBox = new DoseUnitBox(DoseUnitBox::Seconds);
    shutterUnitBox->setObjectName(QStringLiteral("shutterUnitBox"));
    shutterUsedTime = new QLabel;
    shutterUsedTime->setObjectName(QStringLiteral("shutterUsedTime"));
    // Beside the shutter time, in the "UV Source" box.
    auto *uvLayout = shutterTimeEdit->parentWidget()->layout();
    for (int i = 0; i < uvLayout->count(); ++i) {
        auto *row = qobject_cast<QBoxLayout *>(uvLayout->itemAt(i)->layout());
        if (row != nullptr && row->indexOf(shutterTimeEdit) >= 0) {
            row->insertWidget(row->indexOf(shutterTimeEdit) + 1, shutterUnitBox);
            row->insertWidget(row->indexOf(shutterUnitBox) + 1, shutterUsedTime);
        }
    }

    connect(listUnitBox, &DoseUnitBox::unitChanged, this, [this](DoseUnitBox::Unit unit) {
        maskTable->horizontalHeaderItem(1)->setText(DoseUnitBox::columnHeader(unit));
        showUsedTimes();
    });
    connect(shutterUnitBox, &DoseUnitBox::unitChanged, this, &VELDRA::showUsedTimes);
    // The lamp panel shows the shutter time the single mask will get: with a
    // dose typed, the time that dose gets, not the dose read as seconds.
    disconnect(shutterTimeEdit, SIGNAL(textChanged(const QString &)), lc8,
               SLOT(setShutterTime(const QString &)));
    connect(shutterTimeEdit, &QLineEdit::textChanged, this, &VELDRA::showUsedTimes);
    connect(maskTable, &QTableWidget::itemChanged, this, &VELDRA::showUsedTimes);
    connect(irradianceGroup, &IrradianceGroup::calibrationChanged, this, &VELDRA::showUsedTimes);
    showUsedTimes();
    buildUnitSwitches();
}

std::optional<double> VELDRA::panelIrradiance() const
{
    // What the times beside the doses are worked out at until the run asks the
    // lamp itself: its last reported intensity.
    const RunSettings::LampIntensity &lampIntensity = lastLampIntensity();
    if (!lampIntensity.reported) {
        return std::nullopt;
    }
    return irradianceGroup->calibration().irradianceAt(lampIntensity.percent);
}

std::optional<int> VELDRA::panelPercent() const
{
    const RunSettings::LampIntensity &lampIntensity = lastLampIntensity();
    return lampIntensity.reported ? std::optional<int>(lampIntensity.percent) : std::nullopt;
}

QString VELDRA::usedTimesBasis() const
{
    const std::optional<double> irradiance = panelIrradiance();
    const QString basis = panelIrradianceText(panelPercent(), irradiance);
    return irradiance ? QStringLiteral("times %1").arg(basis)
                      : QStringLiteral("times unknown %1").arg(basis);
}

void VELDRA::showUsedTimes()
{
    const std::optional<double> irradiance = panelIrradiance();
    // Each row shows its own time (UsedTimeDelegate); the line under the list
    // says what they are worked out at.
    listTimeDelegate->setDosed(listDosed());
    listTimeDelegate->setIrradiance(irradiance);
    // A dose and its grey time need more room than a time: the mask column
    // gives some, so that the time is not cut off at the table's edge.
    maskTable->setColumnWidth(0, listDosed() ? kDosedMaskColumnWidth : kMaskColumnWidth);
    maskTable->setColumnWidth(1, listDosed() ? kDosedTimeColumnWidth : kTimeColumnWidth);
    maskTable->viewport()->update();
    listUsedTime->setText(listDosed() ? usedTimesBasis() : QString());

    designTab->doseTimeField()->setIrradiance(irradiance, usedTimesBasis());

    const QString shutterText = shutterTimeEdit->text();
    if (!shutterDosed()) {
        shutterUsedTime->clear();
        lc8->setShutterTime(shutterText);
        return;
    }
    // In the field's own unit, seconds, as the panel shows it.
    const QString used =
        DoseUnitBox::usedTimeText(shutterText, irradiance, shutterUnitBox->timeUnit());
    shutterUsedTime->setText(used);
    shutterUsedTime->setToolTip(usedTimesBasis());
    const std::optional<double> dose = typedDose(shutterText);
    double panelS = 0; // no time to show
    if (dose && irradiance) {
        const dose::DosedTime t = dose::timeForDose(*dose, *irradiance);
        panelS = t.ok() ? t.timeMs / 1000.0 : 0.0;
    }
    lc8->setShutterTime(panelS);
}

bool VELDRA::listDosed() const
{
    return listUnitBox->unit() == DoseUnitBox::Dose;
}

bool VELDRA::shutterDosed() const
{
    return shutterUnitBox->unit() == DoseUnitBox::Dose;
}

bool VELDRA::typedDosesValid(int mode)
{
    if (mode == ModeSingle) {
        if (!typedDose(shutterTimeEdit->text())) {
            warn(QStringLiteral("The shutter dose \"%1\" mJ/cm² is not a number above 0. The "
                                "exposure does not start.")
                     .arg(shutterTimeEdit->text()));
            return false;
        }
        return true;
    }
    for (int row = 0; row < maskTable->rowCount(); ++row) {
        const QTableWidgetItem *cell = maskTable->item(row, 1);
        const QString text = cell ? cell->text() : QString();
        if (!typedDose(text)) {
            warn(QStringLiteral("Row %1 has the dose \"%2\": a dose is a number of mJ/cm² above "
                                "0. The exposure does not start.")
                     .arg(row + 1)
                     .arg(text));
            return false;
        }
    }
    return true;
}

// The list or the single mask with doses: checked as a timed run is, then the
// lamp asked its intensity before anything is downloaded or moves.
void VELDRA::dosedRunClicked(int mode)
{
    if (!typedDosesValid(mode) || !station->blackFramePresent() || !station->lampReady() ||
        !station->stageReady(runGrid, false) || !station->instrumentsFree(false)) {
        return;
    }
    if (mode == ModeList) {
        // Masks no spot shows: asked once, before the lamp is.
        QStringList paths;
        for (int row = 0; row < maskTable->rowCount(); ++row) {
            paths << maskTable->item(row, 0)->data(Qt::UserRole).toString();
        }
        const run::ExposurePlan shape = run::listPlan(
            paths, QVector<int>(paths.size(), 1), runGrid, oneSpotBox->isChecked());
        // Under "--run" nobody answers: such a run does not start.
        if (!unusedMasksAccepted(shape)) {
            return;
        }
    }
    askLampIntensity(
        [this, mode](std::optional<int> percent) { dosedRunWithIntensity(mode, percent); });
}

void VELDRA::dosedRunWithIntensity(int mode, std::optional<int> percent)
{
    const auto refuse = [this](const QString &text) {
        setControlsEnabled(true);
        payStartupClose();
        warn(text);
    };
    const std::optional<double> irradiance = dosedRunIrradiance(percent);
    if (!irradiance) {
        return;
    }
    QStringList paths;
    std::vector<double> doses;
    run::ExposurePlan plan;
    if (mode == ModeList) {
        for (int row = 0; row < maskTable->rowCount(); ++row) {
            paths << maskTable->item(row, 0)->data(Qt::UserRole).toString();
            doses.push_back(typedDose(maskTable->item(row, 1)->text()).value_or(0));
        }
        plan = run::listPlan(paths, QVector<int>(paths.size(), 1), runGrid,
                             oneSpotBox->isChecked());
    } else {
        paths << maskPathEdit->text();
        doses.push_back(typedDose(shutterTimeEdit->text()).value_or(0));
        plan = run::singlePlan(paths.first(), 1, runGrid);
    }
    const QString error = dose::applyDoses(plan, doses, *irradiance);
    if (!error.isEmpty()) {
        refuse(error);
        return;
    }
    if (!readyStation(mode, paths)) {
        return;
    }
    noteRunDose(*percent, *irradiance);
    if (mode == ModeList) {
        selectListRow(0);
    }
    startRun(mode, plan);
    runDose = RunSettings::Dose(); // the next run says for itself whether it is dosed
}

std::optional<double> VELDRA::dosedRunIrradiance(std::optional<int> percent)
{
    const dose::RunIrradiance irradiance =
        dose::irradianceForRun(percent, irradianceGroup->calibration(), lc8Control->portName());
    if (!irradiance.ok()) {
        setControlsEnabled(true);
        payStartupClose();
        warn(irradiance.refusal);
        return std::nullopt;
    }
    return irradiance.irradianceMwCm2;
}

void VELDRA::noteRunDose(int percent, double irradianceMwCm2)
{
    runDose = RunSettings::Dose();
    runDose.dosed = true;
    dose::StoredCalibration used;
    used.calibration = irradianceGroup->calibration();
    used.maxAgeDays = irradianceGroup->maxAgeDays();
    runDose.calibration = dose::calibrationToJson(used);
    runDose.calibrationOld = irradianceGroup->isOld();
    runDose.lampPercent = percent;
    runDose.irradianceMwCm2 = irradianceMwCm2;
}
