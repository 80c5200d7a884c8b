// The main window's side of its devices: the UV source on its serial port, the
// stage, and the port settings of the "Setting" tab.
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "ui/veldra.h"
#include "uv/lc8.h"
#include "uv/lc8_control.h"

#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QStatusBar>

void VELDRA::createDevices()
{
    lc8 = new LC8(nullptr);
    lc8Control = new LC8Control(nullptr);
    lc8Control->openPort(QStringLiteral("COM3"));
    // In this order: the intensity query, then the shutter close.
    connect(lc8Control, SIGNAL(signalConnected()), lc8Control, SLOT(queryIntensity()));

    // The stage's calls that wait run on its own thread (run/stage_worker.h).
    stage = new run::TangoStage(std::make_shared<TangoControl>());
    tangoControl = &stage->control();
    stagePort = QStringLiteral("COM1");
    stage->setPortName(stagePort);
    QByteArray stagePortName = stagePort.toLatin1();
    tangoControl->ConnectSimple(1, stagePortName.data(), 57600, 0);

    // The board's open failure is said once the window is up: a box now would
    // run an event loop while the window is still being built.
    dmd = new DMD(this);
    boardFailureToSay = dmd->openFailed();
    connect(dmd, SIGNAL(signalDMDCleared()), this, SLOT(slotDMDCleared()));
    // A mask the board did not take down: the shutter closes from the timer's
    // thread at once, before the fault stop reaches this thread.
    dmd->setClearFailedAction(&LC8Control::emergencyShutterClose);

    board = std::make_unique<run::DmdBoard>(*dmd);
    lamp = std::make_unique<run::Lc8Lamp>(*lc8Control);
    exposureRun = new run::ExposureRun(*board, *lamp, *stage);
    batchLoader = new run::DmdBatchLoader(*dmd);
    exposureRun->setBatchLoader(batchLoader);
    connect(exposureRun, &run::ExposureRun::batchDownloaded, this,
            &VELDRA::recordBatchDownloaded);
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

void VELDRA::slotUVIntensity(int percent)
{
    const bool changed = !lampIntensity.reported || lampIntensity.percent != percent;
    lc8->setIntensity(percent);
    // Kept for the run record: the intensity a run was made at.
    lampIntensity.reported = true;
    lampIntensity.percent = percent;
    lampIntensity.reportedAt = QDateTime::currentDateTime();
    if (runRecord != nullptr) {
        runRecord->lampIntensityReported(lampIntensity);
    }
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

void VELDRA::slotUVConnected()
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

void VELDRA::payStartupClose()
{
    if (startupCloseOwed) {
        startupCloseOwed = false;
        lc8Control->shutterClose();
    }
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
    if (stage->isBusy()) {
        // The stage's thread is still in a call: the binding is not ours to change.
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The stage on %1 has not come back from a move that "
                                            "did not end, so its port cannot be changed now.")
                                 .arg(stagePort));
        return;
    }
    tangoControl->Disconnect();
    stagePort = stagePortBox->currentText();
    stage->setPortName(stagePort);
    QByteArray name = stagePort.toLatin1();
    tangoControl->ConnectSimple(1, name.data(), 57600, 0);
}
