// The start of a run on the station: the instruments checked (the black
// frame, the lamp's port, the stage, calls that never returned), the frames
// put on the board and the stage's origin declared, then the run started with
// its record. What would stop a start is said as a report (what a box would
// say), which the front end shows.
#include "core/station.h"

#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "uv/lc8_control.h"

#include <QDir>
#include <QFileInfo>

bool core::Station::blackFramePresent()
{
    if (!dmd->isBoardOpen()) {
        return true; // without a board nothing is downloaded
    }
    const QFileInfo black(QDir::current().absoluteFilePath(QStringLiteral("allblack.bmp")));
    if (black.isFile()) {
        return true;
    }
    emit report(
        QStringLiteral("The all-black frame \"allblack.bmp\" is missing from the working directory "
                       "%1. The exposure does not start.")
            .arg(QDir::toNativeSeparators(QDir::currentPath())));
    return false;
}

bool core::Station::lampReady()
{
    if (!dmd->isBoardOpen() || lc8Control->isPortOpen()) {
        return true;
    }
    emit report(QStringLiteral("The port %1 of the UV source is not open, so the shutter cannot be "
                               "opened. Choose the lamp's port on the \"Setting\" tab and press "
                               "\"Set\". The exposure does not start.")
                    .arg(lc8Control->portName()));
    return false;
}

bool core::Station::stageUsable() const
{
    return tangoControl->status == 0;
}

bool core::Station::stageReady(const run::GridInputs &grid, bool preview)
{
    const qint64 spots = qint64(grid.rows) * grid.columns;
    if (stageUsable() || spots <= 1) {
        return true; // one spot needs no stage
    }
    const QString library =
        tangoControl->status == -1
            ? QStringLiteral("The stage library \"Tango_DLL\" could not be loaded")
            : QStringLiteral("The stage library \"Tango_DLL\" lacks entry points the station "
                             "needs");
    emit report(
        QStringLiteral("%1, so the stage cannot walk a grid of %2 spots. The %3 does not start; "
                       "on one spot a run needs no stage.")
            .arg(library)
            .arg(spots)
            .arg(preview ? QStringLiteral("preview") : QStringLiteral("exposure")));
    return false;
}

bool core::Station::declareOrigin(const run::GridInputs &grid, bool preview)
{
    stageVelocities = run::AxisVelocities{};
    if (!stageUsable()) {
        return true; // a run on one spot, without the stage
    }
    // The velocities set how long a move may take; read while the stage is idle.
    const qint64 spots = qint64(grid.rows) * grid.columns;
    if (spots > 1) {
        stageVelocities = tangoStage->readVelocities();
    }
    const int result = tangoStage->setOrigin();
    if (result == 0) {
        return true;
    }
    // Without an origin there is nothing to return to: nothing moves at all.
    emit report(
        QStringLiteral("The stage did not take its present position as the origin of the run: "
                       "SetPos returned %1. The %2 does not start and the stage does not move. "
                       "Check the stage controller and its cable on %3.")
            .arg(result)
            .arg(preview ? QStringLiteral("preview") : QStringLiteral("exposure"))
            .arg(stagePortName));
    return false;
}

bool core::Station::framesOnBoard(const QStringList &paths, bool nsFlip, bool weFlip)
{
    const int loaded = dmd->loadImages(paths, nsFlip, weFlip);
    if (!dmd->isBoardOpen()) {
        // No board: the run goes on its own events as a rehearsal.
        if (loaded == DMD::LoadOk) {
            dmd->downloadImages();
        }
        return true;
    }
    if (loaded == DMD::LoadMirrorFailed) {
        emit report(
            QStringLiteral("The mirrored copy \"%1\" could not be written. The exposure does not "
                           "start.")
                .arg(QDir::toNativeSeparators(dmd->failedMirrorPath())));
        return false;
    }
    // The download itself is the run's: off this thread and with a limit, so
    // that a board that does not answer holds up neither the window nor "Stop".
    downloadFirst = true;
    return true;
}

bool core::Station::instrumentsFree(bool preview)
{
    if (!preview && (dmd->isBoardStuck() || loader->isBusy())) {
        emit report(
            QStringLiteral("The DMD board has not come back from a call that did not return; "
                           "the shutter was closed. The exposure does not start. Check the "
                           "DMD board's power and cable."));
        return false;
    }
    if (!tangoStage->isBusy()) {
        return true;
    }
    emit report(
        QStringLiteral("The stage on %1 has not come back from a move that did not end; it was "
                       "told to stop. The %2 does not start. Check the stage controller, its "
                       "cable and whether an axis is blocked.")
            .arg(stagePortName)
            .arg(preview ? QStringLiteral("preview") : QStringLiteral("exposure")));
    return false;
}

bool core::Station::readyInstruments(const QStringList &frames, const run::GridInputs &grid,
                                     bool preview, bool nsFlip, bool weFlip)
{
    downloadFirst = false;
    // The shutter opens only once the frames are on the board and the origin
    // is set.
    if (!preview && !framesOnBoard(frames, nsFlip, weFlip)) {
        return false;
    }
    if (!declareOrigin(grid, preview)) {
        downloadFirst = false;
        if (!preview) {
            dmd->stopDisplay();
        }
        return false;
    }
    return true;
}

bool core::Station::startRun(const RunSettings &settings, const run::ExposurePlan &plan)
{
    recordRunStart(settings, plan);
    // The record names the intensity the lamp reports now, not last hour's.
    if (lc8Control->isPortOpen()) {
        lc8Control->queryIntensity();
    }
    const bool handed = downloadFirst;
    downloadFirst = false;
    if (handed ? runEngine->startAfterDownload(plan, stageVelocities)
               : runEngine->start(plan, stageVelocities)) {
        return true;
    }
    if (settings.action != RunSettings::Preview) {
        dmd->stopDisplay();
    }
    return false;
}
