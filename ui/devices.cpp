// The main window's side of the station's devices (core/station.h): the lamp's
// panel, and the port settings of the "Setting" tab.
#include "core/station.h"
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "ui/veldra.h"
#include "uv/lc8.h"
#include "uv/lc8_control.h"

#include <QComboBox>
#include <QMessageBox>
#include <QStatusBar>

void VELDRA::createDevices()
{
    lc8 = new LC8(nullptr);
    // The instruments' answers reach the station through the window's slots.
    station = new core::Station(this, core::Station::Wiring::ByFrontEnd);
    lc8Control = station->lampControl();
    stage = station->stage();
    tangoControl = station->stageControl();
    dmd = station->board();
    exposureRun = station->exposureRun();
    batchLoader = station->batchLoader();
    // The board's open failure is said once the window is up: a box now would
    // run an event loop while the window is still being built.
    boardFailureToSay = station->boardOpenFailed();

    // The stop signals' bound follows the run's limits: set as a run begins
    // (its first report) and again when it has ended, so that it holds even
    // when this thread does not answer the signal.
    connect(exposureRun, &run::ExposureRun::progress, this, [this] {
        if (!stopBoundPublished) {
            stopBoundPublished = true;
            publishStopBound();
        }
    });
    connect(exposureRun, &run::ExposureRun::finished, this, [this] {
        stopBoundPublished = false;
        publishStopBound();
    });
    connectRun();
    connect(dmd, SIGNAL(signalDMDCleared()), this, SLOT(slotDMDCleared()));
    connect(station, &core::Station::lampIntensityReported, this, &VELDRA::showLampIntensity);
    // What a box would say about a run that does not start.
    connect(station, &core::Station::report, this, &VELDRA::warn);

    // The lamp's answers reach the window only now that the run they are
    // handed to exists.
    connect(lc8Control, SIGNAL(signalConnected()), this, SLOT(slotUVConnected()));
    connect(lc8Control, SIGNAL(signalIntensity(int)), this, SLOT(slotUVIntensity(int)));
    connect(lc8Control, SIGNAL(signalShutterOpen()), this, SLOT(slotUVShutterOpened()));
    connect(lc8Control, SIGNAL(signalShutterCloseAcknowledged()), this,
            SLOT(slotUVShutterCloseAcknowledged()));
    connect(lc8Control, SIGNAL(signalError(LC8Control::LC8ControlError)), this,
            SLOT(slotUVError(LC8Control::LC8ControlError)));
}

void VELDRA::slotDMDCleared()
{
    station->boardCleared();
}

void VELDRA::slotUVConnected()
{
    station->lampConnected();
}

void VELDRA::slotUVShutterOpened()
{
    station->shutterOpened();
}

void VELDRA::slotUVShutterCloseAcknowledged()
{
    station->shutterCloseAcknowledged();
}

void VELDRA::slotUVError(LC8Control::LC8ControlError error)
{
    station->lampError(error);
}

const RunSettings::LampIntensity &VELDRA::lastLampIntensity() const
{
    return station->lampIntensity();
}

void VELDRA::slotUVIntensity(int percent)
{
    station->lampIntensityAnswered(percent);
}

void VELDRA::showLampIntensity(int percent, bool changed)
{
    lc8->setIntensity(percent);
    // The times of typed doses are worked out at the panel's intensity. The
    // plan is not drawn again from the fields while a run shows on it, nor
    // when a report (the one every run asks at its start) changes nothing.
    if (planView != nullptr && changed) {
        showUsedTimes();
        if (exposureRun->isIdle()) {
            updatePlanView();
        }
    }
}

void VELDRA::payStartupClose()
{
    station->payStartupClose();
}

void VELDRA::slotSetUVComPort()
{
    lc8Control->closePort();
    lc8Control->openPort(uvPortBox->currentText());
    sayLampPort();
}

void VELDRA::sayLampPort()
{
    const QString failure = lc8Control->openFailure();
    if (failure.isEmpty()) {
        if (lampPortFailed) {
            statusBar()->clearMessage();
        }
        lampPortFailed = false;
        return;
    }
    // Not a box: at start-up nobody has asked for the lamp yet. The status
    // bar keeps it until something else is said there.
    lampPortFailed = true;
    const QString text =
        failure + QStringLiteral(" Choose the lamp's port on the \"Setting\" tab and press \"Set\".");
    statusBar()->showMessage(text);
    // A port held by another program is in the message log already.
    if (failure != LC8Control::heldElsewhereText(lc8Control->portName())) {
        qWarning("%s", qPrintable(failure));
    }
}

void VELDRA::slotSetStageComPort()
{
    if (!station->setStagePort(stagePortBox->currentText())) {
        // The stage's thread is still in a call: the binding is not ours to change.
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The stage on %1 has not come back from a move that "
                                            "did not end, so its port cannot be changed now.")
                                 .arg(station->stagePort()));
    }
}
