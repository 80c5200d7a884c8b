// The start of the three actions (list exposure, preview walk, single-mask
// exposure): the operator's fields checked and read, the masks put on the
// board, the stage's origin declared, and the plan built and handed to the run
// (run/exposure_run.h), which carries it out. Its reports and its end are in
// run_ending.cpp.
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "ui/design_tab.h"
#include "ui/run_inputs.h"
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

bool VELDRA::blackFramePresent()
{
    if (!dmd->isBoardOpen()) {
        return true; // without a board nothing is downloaded
    }
    const QFileInfo black(QDir::current().absoluteFilePath(QStringLiteral("allblack.bmp")));
    if (black.isFile()) {
        return true;
    }
    warn(
        QStringLiteral("The all-black frame \"allblack.bmp\" is missing from the working directory "
                       "%1. The exposure does not start.")
            .arg(QDir::toNativeSeparators(QDir::currentPath())));
    return false;
}

bool VELDRA::lampReady()
{
    if (!dmd->isBoardOpen() || lc8Control->isPortOpen()) {
        return true;
    }
    warn(QStringLiteral("The port %1 of the UV source is not open, so the shutter cannot be "
                        "opened. Choose the lamp's port on the \"Setting\" tab and press "
                        "\"Set\". The exposure does not start.")
             .arg(lc8Control->portName()));
    return false;
}

bool VELDRA::stageUsable() const
{
    return tangoControl->status == 0;
}

bool VELDRA::stageReady(int mode)
{
    const qint64 spots = qint64(runGrid.rows) * runGrid.columns;
    if (stageUsable() || spots <= 1) {
        return true; // one spot needs no stage
    }
    const QString library =
        tangoControl->status == -1
            ? QStringLiteral("The stage library \"Tango_DLL\" could not be loaded")
            : QStringLiteral("The stage library \"Tango_DLL\" lacks entry points the station "
                             "needs");
    warn(QStringLiteral("%1, so the stage cannot walk a grid of %2 spots. The %3 does not start; "
                        "on one spot a run needs no stage.")
             .arg(library)
             .arg(spots)
             .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure")));
    return false;
}

bool VELDRA::declareOrigin(int mode)
{
    stageVelocities = run::AxisVelocities{};
    if (!stageUsable()) {
        return true; // a run on one spot, without the stage
    }
    // The velocities set how long a move may take; read while the stage is idle.
    const qint64 spots = qint64(runGrid.rows) * runGrid.columns;
    if (spots > 1) {
        stageVelocities = stage->readVelocities();
    }
    const int result = stage->setOrigin();
    if (result == 0) {
        return true;
    }
    // Without an origin there is nothing to return to: nothing moves at all.
    warn(QStringLiteral("The stage did not take its present position as the origin of the run: "
                        "SetPos returned %1. The %2 does not start and the stage does not move. "
                        "Check the stage controller and its cable on %3.")
             .arg(result)
             .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure"))
             .arg(stagePort));
    return false;
}

bool VELDRA::framesOnBoard(const QStringList &paths)
{
    const int loaded = dmd->loadImages(paths, nsFlipBox->isChecked(), weFlipBox->isChecked());
    if (!dmd->isBoardOpen()) {
        // No board: the run goes on its own events as a rehearsal.
        if (loaded == DMD::LoadOk) {
            dmd->downloadImages();
        }
        return true;
    }
    if (loaded == DMD::LoadMirrorFailed) {
        warn(QStringLiteral("The mirrored copy \"%1\" could not be written. The exposure does not "
                            "start.")
                 .arg(QDir::toNativeSeparators(dmd->failedMirrorPath())));
        return false;
    }
    // The download itself is the run's: off this thread and with a limit, so
    // that a board that does not answer holds up neither the window nor "Stop".
    downloadFirst = true;
    return true;
}

bool VELDRA::readyStation(int mode, const QStringList &frames)
{
    beginAction(mode);
    downloadFirst = false;
    // The shutter opens only once the frames are on the board and the origin
    // is set.
    if (mode != ModePreview && !framesOnBoard(frames)) {
        refuseAction();
        return false;
    }
    if (!declareOrigin(mode)) {
        downloadFirst = false;
        if (mode != ModePreview) {
            dmd->stopDisplay();
        }
        refuseAction();
        return false;
    }
    return true;
}

bool VELDRA::instrumentsFree(int mode)
{
    if (mode != ModePreview && (dmd->isBoardStuck() || batchLoader->isBusy())) {
        warn(QStringLiteral("The DMD board has not come back from a call that did not return; "
                            "the shutter was closed. The exposure does not start. Check the "
                            "DMD board's power and cable."));
        return false;
    }
    if (!stage->isBusy()) {
        return true;
    }
    warn(QStringLiteral("The stage on %1 has not come back from a move that did not end; it was "
                        "told to stop. The %2 does not start. Check the stage controller, its "
                        "cable and whether an axis is blocked.")
             .arg(stagePort)
             .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure")));
    return false;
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
    recordRunStart(mode, plan);
    // The record names the intensity the lamp reports now, not last hour's.
    if (lc8Control->isPortOpen()) {
        lc8Control->queryIntensity();
    }
    const bool handed = downloadFirst;
    downloadFirst = false;
    if (!(handed ? exposureRun->startAfterDownload(plan, stageVelocities)
                 : exposureRun->start(plan, stageVelocities))) {
        // The plan is built here from checked fields: a refusal is a fault of
        // the program, said as such rather than run.
        if (mode != ModePreview) {
            dmd->stopDisplay();
        }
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
    if (!exposureTimesValid(ModeList) || !blackFramePresent() || !lampReady() ||
        !stageReady(ModeList) || !instrumentsFree(ModeList)) {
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
    if (!stageReady(ModePreview) || !instrumentsFree(ModePreview)) {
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
    if (!exposureTimesValid(ModeSingle) || !blackFramePresent() || !lampReady() ||
        !stageReady(ModeSingle) || !instrumentsFree(ModeSingle)) {
        return;
    }
    if (!readyStation(ModeSingle, QStringList{maskPathEdit->text()})) {
        return;
    }
    startRun(ModeSingle, run::singlePlan(maskPathEdit->text(), shutterMs(), runGrid));
}
