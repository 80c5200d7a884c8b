// How a run ends: at its last spot, by the operator's stop (the "Stop" button,
// closing the window, a stop signal) or by a fault stop. All three take the same
// way: shutter close first, nothing pending acts any more, the display stops,
// the stage goes back to the origin; then, when the lamp had opened the shutter,
// the close is waited for; then the controls come back and, when something
// failed, one box says everything at once.
#include "dmd/dmd.h"
#include "stage/tango_control.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

int VELDRA::spotRow() const
{
    return stageRow + 1;
}

int VELDRA::spotColumn() const
{
    // Odd rows are walked back towards the origin; the operator counts columns
    // from the origin's side.
    const int columns = std::max(gridColumns(), 1);
    return stageRow % 2 == 0 ? stageColumn + 1 : columns - stageColumn;
}

QString VELDRA::shownMaskName() const
{
    if (actMode == ModeList) {
        const QTableWidgetItem *cell = maskTable->item(listRow, 0);
        return cell ? QFileInfo(cell->data(Qt::UserRole).toString()).fileName() : QString();
    }
    return QFileInfo(maskPathEdit->text()).fileName();
}

VELDRA::RunFault VELDRA::boardFault(uint32_t status, bool maskDown) const
{
    RunFault f;
    f.row = spotRow();
    f.column = spotColumn();
    const QString code =
        QStringLiteral("0x%1").arg(QString::number(status, 16).toUpper(), 8, QLatin1Char('0'));
    if (maskDown) {
        f.what = QStringLiteral("The DMD board did not take the mask \"%1\" down at row %2, "
                                "column %3: the trigger of the black frame returned status %4. "
                                "The mask stayed up longer than asked, until the shutter closed.")
                     .arg(shownMaskName())
                     .arg(f.row)
                     .arg(f.column)
                     .arg(code);
    } else {
        f.what = QStringLiteral("The DMD board did not show the mask \"%1\" at row %2, column %3: "
                                "its trigger returned status %4.")
                     .arg(shownMaskName())
                     .arg(f.row)
                     .arg(f.column)
                     .arg(code);
    }
    f.check = QStringLiteral("the DMD board's power and cable; the console and the running log "
                             "say more");
    return f;
}

VELDRA::RunFault VELDRA::moveFault() const
{
    // The counters already name the spot the stage was going to.
    RunFault f;
    f.row = spotRow();
    f.column = spotColumn();
    f.what = QStringLiteral("The stage did not move to row %1, column %2: MoveRel returned %3.")
                 .arg(f.row)
                 .arg(f.column)
                 .arg(moveResult);
    f.check = QStringLiteral("the stage controller, its cable on %1 and the travel limits")
                  .arg(stagePort);
    return f;
}

VELDRA::RunFault VELDRA::lampFault(LC8Control::LC8ControlError error) const
{
    RunFault f;
    f.row = spotRow();
    f.column = spotColumn();
    const QString cause = error == LC8Control::ReplyError
                              ? QStringLiteral("no reply within 2 s")
                              : QStringLiteral("its port reported an error or end of file");
    f.what = QStringLiteral("The UV source on %1 stopped answering at row %2, column %3 (%4). The "
                            "shutter may still be open: close it at the lamp.")
                 .arg(lc8Control->portName())
                 .arg(f.row)
                 .arg(f.column)
                 .arg(cause);
    f.check = QStringLiteral("the lamp's power and its cable, then choose its port on the "
                             "\"Setting\" tab and press \"Set\"");
    return f;
}

void VELDRA::faultStop(const RunFault &what)
{
    faulted = true;
    fault = what;
    endRun(RunOutcome::FaultStopped);
}

void VELDRA::slotActionStopBtnClicked()
{
    if (!runGoing()) {
        return;
    }
    endRun(RunOutcome::Stopped);
}

void VELDRA::endRun(RunOutcome::Kind kind)
{
    endingKind = kind;
    phase = PhaseClosing;
    stopButton->setEnabled(false);
    lc8Control->stopWatch();
    // Nothing pending from this run may act afterwards, in this run or the next.
    shutterOpenTimer->stop();
    settleTimer->stop();
    interMovingTimer->stop();
    previewTimer->stop();
    awaitingClear = false;
    // A preview that failed leaves shutter and board alone; a stop closes the
    // shutter whatever ran.
    const bool exposing = actMode != ModePreview || kind == RunOutcome::Stopped;
    if (exposing) {
        lc8Control->shutterClose();
        startupCloseOwed = false;
    }
    // A run that went to its end has nothing on the board to take down: the
    // stage goes back first and the display stops behind it. A stop or a fault
    // stops the display at once, before the stage travels.
    if (exposing && kind != RunOutcome::Completed) {
        dmd->cancelShow();
    }
    returnResult = stageUsable() ? tangoControl->MoveAbs(0.0, 0.0, 0.0, 0.0, 1) : 0;
    if (exposing && kind == RunOutcome::Completed) {
        dmd->cancelShow();
    }
    if (kind != RunOutcome::Completed) {
        actMode = ModeIdle;
    }
    waitingForClose = exposing && shutterAcknowledged && !lampLost && lc8Control->isPortOpen();
    if (waitingForClose) {
        shutterCloseTimer->start(kShutterAckTimeoutMs);
    } else if (lampLost) {
        // Reported from inside the lamp's own signal: the box comes from the
        // event loop, once the controller has closed the port.
        shutterCloseTimer->start(0);
    } else {
        settleRun();
    }
}

void VELDRA::slotUVShutterCloseAcknowledged()
{
    if (phase != PhaseClosing || !waitingForClose) {
        return;
    }
    waitingForClose = false;
    settleRun();
}

void VELDRA::slotOnShutterCloseTimeout()
{
    if (phase == PhaseClosing) {
        settleRun();
    }
}

void VELDRA::slotUVError(LC8Control::LC8ControlError error)
{
    if (error == LC8Control::NoError) {
        return;
    }
    if (phase == PhaseClosing) {
        // The close will not be acknowledged now; the run's end says so at once.
        lampLost = true;
        if (waitingForClose) {
            shutterCloseTimer->start(0);
        }
        return;
    }
    // A preview goes on without the lamp; the controller has logged the loss.
    if (!runGoing() || actMode == ModePreview) {
        return;
    }
    lampLost = true;
    faultStop(lampFault(error));
}

void VELDRA::settleRun()
{
    const bool closeUnconfirmed = waitingForClose;
    waitingForClose = false;
    shutterCloseTimer->stop();
    RunOutcome outcome;
    outcome.kind = endingKind;
    outcome.mode = runMode;
    if (faulted) {
        outcome.row = fault.row;
        outcome.column = fault.column;
    }
    outcome.message = runMessage(closeUnconfirmed);
    phase = PhaseIdle;
    runEnded(outcome);
}

QString VELDRA::runMessage(bool closeUnconfirmed) const
{
    QStringList failures;
    if (returnResult != 0) {
        failures << QStringLiteral("The stage did not go back to where the run began: MoveAbs "
                                   "returned %1.")
                        .arg(returnResult);
    }
    if (closeUnconfirmed) {
        failures << QStringLiteral("The UV source on %1 did not acknowledge the shutter close "
                                   "within %2 s: the shutter may still be open. Close it at the "
                                   "lamp.")
                        .arg(lc8Control->portName())
                        .arg(kShutterAckTimeoutMs / 1000);
    }
    if (!faulted && failures.isEmpty()) {
        return QString();
    }
    QStringList parts;
    if (faulted) {
        parts << fault.what;
        parts << (runMode == ModePreview
                      ? QStringLiteral("The preview was stopped and the stage sent back to where "
                                       "it began.")
                      : QStringLiteral("The run was stopped: the shutter close was sent, no "
                                       "further mask was shown, the display was stopped and the "
                                       "stage sent back to where the run began."));
    } else {
        parts << (endingKind == RunOutcome::Completed ? QStringLiteral("The run is over.")
                                                      : QStringLiteral("The run was stopped."));
    }
    parts += failures;
    if (faulted) {
        parts << QStringLiteral("Check %1.").arg(fault.check);
    }
    return parts.join(QLatin1Char('\n'));
}

void VELDRA::runEnded(const RunOutcome &outcome)
{
    payStartupClose();
    if (outcome.kind == RunOutcome::FaultStopped) {
        recordFaultStop(outcome.message, outcome.row, outcome.column);
    } else {
        recordRunEnd(outcome.kind == RunOutcome::Completed);
    }
    setControlsEnabled(true);
    lastOutcome = outcome;
    if (!outcome.message.isEmpty()) {
        if (closingWindow) {
            // Nobody is there to read a box.
            QString line = outcome.message;
            qWarning("%s", qPrintable(line.replace(QLatin1Char('\n'), QLatin1Char(' '))));
        } else {
            QMessageBox::warning(this, windowTitle(), outcome.message);
        }
    }
    if (closeDeferred) {
        closeDeferred = false;
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    }
}

void VELDRA::closeEvent(QCloseEvent *event)
{
    // Closing in the middle of a run first ends it safely: shutter closed,
    // display stopped, stage back at the origin. The window closes once the
    // lamp has acknowledged the close, or the wait for it is over.
    closingWindow = true;
    if (runGoing()) {
        slotActionStopBtnClicked();
    }
    if (phase != PhaseIdle) {
        closeDeferred = true;
        event->ignore();
        return;
    }
    event->accept();
}
