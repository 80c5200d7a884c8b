// The station's instruments and their start-up: the UV source on its serial
// port, the stage on its own thread, the board, and the run that drives them
// with the instruments' answers handed to it.
#include "core/station.h"

#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "uv/lc8_control.h"

#include <QDateTime>

core::Station::Station(QObject *parent, Wiring wiring) : QObject(parent)
{
    lc8Control = new LC8Control(nullptr);
    lc8Control->openPort(QStringLiteral("COM3"));
    // In this order: the intensity query, then the shutter close.
    connect(lc8Control, SIGNAL(signalConnected()), lc8Control, SLOT(queryIntensity()));

    // The stage's calls that wait run on its own thread (run/stage_worker.h).
    tangoStage = new run::TangoStage(std::make_shared<TangoControl>());
    tangoControl = &tangoStage->control();
    stagePortName = QStringLiteral("COM1");
    tangoStage->setPortName(stagePortName);
    QByteArray stagePortBytes = stagePortName.toLatin1();
    tangoControl->ConnectSimple(1, stagePortBytes.data(), 57600, 0);

    // The board's open failure is said by the front end: a box now would run
    // an event loop while the window is still being built.
    // A child of the station, so that it is found among the front end's own.
    dmd = new DMD(this);
    // A mask the board did not take down: the shutter closes from the timer's
    // thread at once, before the fault stop reaches this thread.
    dmd->setClearFailedAction(&LC8Control::emergencyShutterClose);

    boardPort = std::make_unique<run::DmdBoard>(*dmd);
    lampPort = std::make_unique<run::Lc8Lamp>(*lc8Control);
    runEngine = new run::ExposureRun(*boardPort, *lampPort, *tangoStage);
    loader = new run::DmdBatchLoader(*dmd);
    runEngine->setBatchLoader(loader);
    connect(runEngine, &run::ExposureRun::batchDownloaded, this,
            &core::Station::recordBatchDownloaded);
    connect(runEngine, &run::ExposureRun::maskShown, this, &core::Station::recordMaskShown);
    connect(runEngine, &run::ExposureRun::exposureResult, this, &core::Station::recordExposure);
    connect(runEngine, &run::ExposureRun::spotWalked, this, &core::Station::recordWalked);

    if (wiring == Wiring::ByFrontEnd) {
        return;
    }
    // The answers reach the station only now that the run they are handed to
    // exists. The board's clears come from its timer's thread: queued here.
    connect(dmd, &DMD::signalDMDCleared, this, &core::Station::boardCleared);
    connect(lc8Control, &LC8Control::signalConnected, this, &core::Station::lampConnected);
    connect(lc8Control, &LC8Control::signalIntensity, this, &core::Station::lampIntensityAnswered);
    connect(lc8Control, &LC8Control::signalShutterOpen, this, &core::Station::shutterOpened);
    connect(lc8Control, &LC8Control::signalShutterCloseAcknowledged, this,
            &core::Station::shutterCloseAcknowledged);
    connect(lc8Control, &LC8Control::signalError, this, &core::Station::lampError);
}

void core::Station::boardCleared()
{
    runEngine->boardCleared();
}

void core::Station::shutterOpened()
{
    runEngine->shutterOpened();
}

void core::Station::shutterCloseAcknowledged()
{
    runEngine->shutterCloseAcknowledged();
}

void core::Station::lampError(LC8Control::LC8ControlError error)
{
    if (error == LC8Control::NoError) {
        return;
    }
    runEngine->lampLost(error == LC8Control::ReplyError ? run::LampLoss::NoReply
                                                        : run::LampLoss::PortError);
}

core::Station::~Station()
{
    // The run goes first, then the board's exposure timer, so that no clear
    // reaches a run that is going away; then the serial port is closed and
    // the stage released (a move stuck on its thread is left to the process's
    // end, with the library it is in).
    delete runEngine;
    runEngine = nullptr;
    // A call still inside the board library (a trigger, an abandoned download)
    // holds on to the facade.
    const bool boardHeld = dmd->isBoardStuck() || loader->leavesDownloadRunning(2000);
    delete loader; // waits for a download under way that was not abandoned
    if (boardHeld) {
        // A trigger still inside the board library uses the facade: it is left
        // to the process's end, like a stage call that never returned.
        dmd->setParent(nullptr);
    } else {
        delete dmd;
    }
    delete lc8Control;
    delete tangoStage;
}

bool core::Station::boardOpenFailed() const
{
    return dmd->openFailed();
}

bool core::Station::setStagePort(const QString &port)
{
    if (tangoStage->isBusy()) {
        return false;
    }
    tangoControl->Disconnect();
    stagePortName = port;
    tangoStage->setPortName(stagePortName);
    QByteArray name = stagePortName.toLatin1();
    tangoControl->ConnectSimple(1, name.data(), 57600, 0);
    return true;
}

bool core::Station::runGoing() const
{
    // The lamp may come under control while the instruments are still being made.
    return runEngine != nullptr && runEngine->isGoing();
}

const run::ExposurePlan *core::Station::currentPlan() const
{
    return runEngine->plan();
}

void core::Station::lampIntensityAnswered(int percent)
{
    const bool changed = !intensity.reported || intensity.percent != percent;
    // Kept for the run record: the intensity a run was made at.
    intensity.reported = true;
    intensity.percent = percent;
    intensity.reportedAt = QDateTime::currentDateTime();
    if (runRecord != nullptr) {
        runRecord->lampIntensityReported(intensity);
    }
    emit lampIntensityReported(percent, changed);
}

void core::Station::lampConnected()
{
    // The lamp has just come under the program's control: a shutter left open
    // (by a program that died in a run) is closed. Never in a run: a run that
    // is starting now owes that close when it ends or is refused.
    if (runGoing()) {
        startupCloseOwed = true;
        return;
    }
    lc8Control->shutterClose();
}

void core::Station::payStartupClose()
{
    if (startupCloseOwed) {
        startupCloseOwed = false;
        lc8Control->shutterClose();
    }
}
