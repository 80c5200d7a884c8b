// Doses in the window: the lamp's irradiance calibration on the "Setting" tab,
// the "Dose series" tab and its run. A dosed run takes its irradiance from the
// intensity the lamp reports when asked at the run's start ("INTQ"), never
// from the panel, which may be stale; the answer is awaited on the event loop
// with the controls locked, and nothing is downloaded or moved before it.
#include "dmd/dmd.h"
#include "dose/dose_series_plan.h"
#include "ui/dose_series_tab.h"
#include "ui/field_calibration_group.h"
#include "ui/irradiance_group.h"
#include "core/station.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

void VELDRA::buildDoseControls()
{
    // Kept where the operator's settings are kept, so that it outlives the program.
    irradianceGroup = new IrradianceGroup(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    irradianceGroup->setObjectName(QStringLiteral("irradianceGroup"));
    auto *settingLayout = qobject_cast<QVBoxLayout *>(ui.tab_3->layout());
    // Above the stretch that closes the tab.
    settingLayout->insertWidget(settingLayout->count() - 1, irradianceGroup);
    connect(irradianceGroup, &IrradianceGroup::calibrationChanged, this,
            &VELDRA::showCalibrationAge);
    showCalibrationAge();

    doseSeriesTab = new DoseSeriesTab;
    doseSeriesTab->setObjectName(QStringLiteral("doseSeriesTab"));
    doseSeriesTab->setFileDialogs(fileDialogs);
    ui.tabWidget->addTab(doseSeriesTab, QStringLiteral("Dose series"));
    connect(doseSeriesTab, &DoseSeriesTab::actionClicked, this, &VELDRA::slotDoseSeriesClicked);
    // The doses the grid will get follow the Stage box as it is typed.
    const auto showSeries = [this] {
        run::GridInputs grid;
        grid.rows = rowEdit->text().toInt();
        grid.columns = columnEdit->text().toInt();
        doseSeriesTab->showSeries(grid);
    };
    connect(rowEdit, &QLineEdit::textChanged, doseSeriesTab, showSeries);
    connect(columnEdit, &QLineEdit::textChanged, doseSeriesTab, showSeries);
    showSeries();

    buildDoseUnits();
}

void VELDRA::showCalibrationAge()
{
    // An old calibration, of the irradiance or of the field, is seen on the
    // tab without opening it.
    const auto *field = ui.tab_3->findChild<FieldCalibrationGroup *>();
    const bool old = (irradianceGroup != nullptr && irradianceGroup->isOld()) ||
                     (field != nullptr && field->isOld());
    const int setting = ui.tabWidget->indexOf(ui.tab_3);
    ui.tabWidget->tabBar()->setTabTextColor(setting,
                                            old ? IrradianceGroup::oldColour() : QColor());
}

void VELDRA::askLampIntensity(std::function<void(std::optional<int>)> then)
{
    // Nothing may be pressed while the answer is awaited; the stop has nothing
    // to stop yet.
    setControlsEnabled(false);
    auto *wait = new QObject(this);
    intensityWait = wait;
    const auto answered = [this, wait, then](std::optional<int> percent) {
        if (intensityWait != wait) {
            return; // the other of the reply and the time-out came first
        }
        intensityWait = nullptr;
        wait->deleteLater();
        then(percent);
    };
    auto *timer = new QTimer(wait);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, wait, [answered] { answered(std::nullopt); });
    if (!lc8Control->isPortOpen()) {
        // A closed port never answers: said at once rather than after the wait.
        timer->start(0);
        return;
    }
    connect(lc8Control, &LC8Control::signalIntensity, wait,
            [answered](int percent) { answered(percent); });
    timer->start(kIntensityReplyTimeoutMs);
    lc8Control->queryIntensity();
}

void VELDRA::slotDoseSeriesClicked()
{
    if (!exposureRun->isIdle() || intensityWait != nullptr ||
        !readGridFields(run::Action::DoseSeries, runGrid)) {
        return;
    }
    // The typed choices are checked before the lamp is asked.
    const DoseSeriesTab::Request typed = doseSeriesTab->request(
        runGrid, 1.0, nsFlipBox->isChecked(), weFlipBox->isChecked(), QString());
    if (!typed.error.isEmpty()) {
        warn(typed.error);
        return;
    }
    if (!station->blackFramePresent() || !station->lampReady() ||
        !station->stageReady(runGrid, false) || !station->instrumentsFree(false)) {
        return;
    }
    askLampIntensity([this](std::optional<int> percent) { doseSeriesWithIntensity(percent); });
}

void VELDRA::doseSeriesWithIntensity(std::optional<int> percent)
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
    // The labelled masks go into the run's own folder, made before the plan.
    RunRecord *runRecord = station->record();
    const QString folder = runRecord->prepareFolder();
    if (folder.isEmpty()) {
        refuse(QStringLiteral("The folder of the run could not be made in %1, so the dose "
                              "series has nowhere to write its masks. The exposure does not "
                              "start.")
                   .arg(QDir::toNativeSeparators(QDir(QStringLiteral("Runs")).absolutePath())));
        return;
    }
    const DoseSeriesTab::Request asked =
        doseSeriesTab->request(runGrid, *irradiance, nsFlipBox->isChecked(),
                               weFlipBox->isChecked(), QDir(folder).absolutePath());
    const dose::DoseSeriesPlan series =
        asked.error.isEmpty() ? dose::doseSeriesPlan(asked.request) : dose::DoseSeriesPlan{};
    const QString error = asked.error.isEmpty() ? series.error : asked.error;
    if (!error.isEmpty()) {
        runRecord->discardPreparedFolder();
        refuse(error);
        return;
    }
    QStringList paths;
    for (const run::PlanFrame &frame : series.plan.frames) {
        paths << frame.file;
    }
    if (!readyStation(ModeDoseSeries, paths)) {
        runRecord->discardPreparedFolder();
        return;
    }
    noteRunDose(*percent, *irradiance);
    startRun(ModeDoseSeries, series.plan);
    runDose = RunSettings::Dose(); // the next run says for itself whether it is dosed
}
