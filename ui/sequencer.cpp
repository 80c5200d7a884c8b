// The start of the three actions (list exposure, preview walk, single-mask
// exposure): the operator's fields checked and read, the plan built and handed
// to the station (core/station.h), which checks its instruments, puts the
// masks on the board, declares the stage's origin and starts the run
// (run/exposure_run.h). Its reports and its end are in
// run_ending.cpp.
#include "core/station.h"
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "ui/design_tab.h"
#include "core/run_inputs.h"
#include "ui/stage_travel_group.h"
#include "ui/plan_view.h"
#include "ui/unused_masks.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Seconds typed by the operator, in whole milliseconds truncated toward zero.
// Text that does not convert counts as 0; values beyond an int are held at its
// limits rather than overflowing.
int millisecondsFromSeconds(const QString &text)
{
    // The nudge keeps "1.001" s from reading as 1000.9999… ms.
    const double ms = text.toDouble() * 1000.0 + 1e-6;
    if (std::isnan(ms)) {
        return 0;
    }
    if (ms >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (ms <= double(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(ms);
}

} // namespace

int VELDRA::shutterMs() const
{
    return millisecondsFromSeconds(shutterTimeEdit->text());
}

int VELDRA::listTimeMs(int row) const
{
    const QTableWidgetItem *cell = maskTable->item(row, 1);
    return cell ? cell->text().toInt(nullptr, 10) : 0;
}

void VELDRA::selectListRow(int row)
{
    maskTable->setCurrentItem(maskTable->item(row, 0));
}

void VELDRA::warn(const QString &text)
{
    if (noBoxes) {
        sayWithoutBox(text);
        return;
    }
    QMessageBox::warning(this, windowTitle(), text);
}

bool VELDRA::exposureTimesValid(int mode)
{
    if (mode == ModeSingle) {
        if (shutterMs() < 1) {
            warn(QStringLiteral("The shutter time \"%1\" s is below 0.001 s or not a number. "
                                "The exposure does not start.")
                     .arg(shutterTimeEdit->text()));
            return false;
        }
        return true;
    }
    for (int row = 0; row < maskTable->rowCount(); ++row) {
        const QTableWidgetItem *cell = maskTable->item(row, 1);
        const QString text = cell ? cell->text() : QString();
        bool ok = false;
        const int ms = text.toInt(&ok, 10);
        if (!ok || ms < 1) {
            warn(QStringLiteral("Row %1 has the exposure time \"%2\": an exposure time is a whole "
                                "number of milliseconds, at least 1. The exposure does not start.")
                     .arg(row + 1)
                     .arg(text));
            return false;
        }
    }
    return true;
}

bool VELDRA::readyStation(int mode, const QStringList &frames)
{
    beginAction(mode);
    if (!station->readyInstruments(frames, runGrid, mode == ModePreview, nsFlipBox->isChecked(),
                                   weFlipBox->isChecked())) {
        refuseAction();
        return false;
    }
    return true;
}

void VELDRA::beginAction(int mode)
{
    setControlsEnabled(false);
    stopButton->setEnabled(true);
    runMode = mode;
    // A lamp that stops answering during the run is noticed within seconds.
    lc8Control->startWatch();
}

void VELDRA::endAction()
{
    lc8Control->stopWatch();
    setControlsEnabled(true);
    stopButton->setEnabled(false);
}

void VELDRA::refuseAction()
{
    endAction();
    payStartupClose();
}

void VELDRA::startRun(int mode, const run::ExposurePlan &plan)
{
    planView->setPlan(plan, nsFlipBox->isChecked(), weFlipBox->isChecked());
    if (!station->startRun(runSettings(mode, plan), plan)) {
        // The plan is built here from checked fields: a refusal is a fault of
        // the program, said as such rather than run.
        refuseAction();
        const QString text =
            QStringLiteral("The run's plan could not be carried out. The %1 does "
                           "not start.")
                .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure"));
        recordFaultStop(text, 1, 1);
        warn(text);
    }
}

void VELDRA::slotAct1Clicked()
{
    const int n = maskTable->rowCount();
    if (!exposureRun->isIdle() || n < 1 || !readGridFields(run::Action::List, runGrid)) {
        return;
    }
    if (listDosed()) {
        dosedRunClicked(ModeList);
        return;
    }
    if (!exposureTimesValid(ModeList) || !station->blackFramePresent() || !station->lampReady() ||
        !station->stageReady(runGrid, false) || !station->instrumentsFree(false)) {
        return;
    }
    QStringList paths;
    QVector<int> times;
    for (int row = 0; row < n; ++row) {
        paths << maskTable->item(row, 0)->data(Qt::UserRole).toString();
        times << listTimeMs(row);
    }
    const run::ExposurePlan plan = run::listPlan(paths, times, runGrid, oneSpotBox->isChecked());
    // Masks of the list that no spot shows: the operator says once whether to go on.
    if (!unusedMasksAccepted(plan)) {
        return;
    }
    if (!readyStation(ModeList, paths)) {
        return;
    }
    selectListRow(0);
    startRun(ModeList, plan);
}

void VELDRA::slotAct2Clicked()
{
    if (!exposureRun->isIdle()) {
        return;
    }
    run::ExposurePlan walk;
    if (ui.tabWidget->currentWidget() == designTab) {
        // The walk of the design's tiles, as the tab's "Action" would walk
        // them with its fields as they are (the plan the central area shows).
        designTab->tilesText(); // a layout's tiles counted to the end first
        const TabPlan design = tabPlan();
        if (!design.made) {
            warn(QStringLiteral("%1 The preview does not start.").arg(design.note));
            return;
        }
        const QString beyond = runinputs::planTravelRefusal(
            design.plan, travelGroup->travel(), QStringLiteral("The design's tiles"),
            run::Action::Preview);
        if (!beyond.isEmpty()) {
            warn(beyond);
            return;
        }
        walk = design.plan;
        walk.action = run::Action::Preview;
        walk.frames.clear();
        walk.batches.clear();
        for (run::PlanSpot &spot : walk.spots) {
            spot.exposures.clear();
        }
        runGrid = walk.grid;
    } else {
        if (!readGridFields(run::Action::Preview, runGrid)) {
            return;
        }
        walk = run::previewPlan(runGrid);
    }
    if (!station->stageReady(runGrid, true) || !station->instrumentsFree(true)) {
        return;
    }
    if (!readyStation(ModePreview, QStringList())) {
        return;
    }
    startRun(ModePreview, walk);
}

void VELDRA::slotAct3Clicked()
{
    if (!exposureRun->isIdle() || !readGridFields(run::Action::Single, runGrid)) {
        return;
    }
    if (shutterDosed()) {
        dosedRunClicked(ModeSingle);
        return;
    }
    if (!exposureTimesValid(ModeSingle) || !station->blackFramePresent() || !station->lampReady() ||
        !station->stageReady(runGrid, false) || !station->instrumentsFree(false)) {
        return;
    }
    if (!readyStation(ModeSingle, QStringList{maskPathEdit->text()})) {
        return;
    }
    startRun(ModeSingle, run::singlePlan(maskPathEdit->text(), shutterMs(), runGrid));
}
