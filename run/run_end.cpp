// How a run ends: at its last spot, by the operator's stop or by a fault stop.
// All take the same way: the shutter close first, nothing pending acts any
// more, the board and the stage are dealt with in the order of the kind of end,
// the lamp's acknowledgement of the close is waited for; then one `finished`
// says everything at once.
#include "run/exposure_run.h"

#include <QPointer>
#include <QTimer>

namespace run {

void ExposureRun::stop()
{
    if (isGoing()) {
        end(RunEnd::Stopped);
    }
}

void ExposureRun::fault(const Fault &f)
{
    if (phase == Phase::Ending) {
        // A second fault on the way out is named too, once.
        if (!laterFaults.contains(f.what) && f.what != firstFault.what) {
            laterFaults << f.what;
        }
        return;
    }
    if (!faulted) {
        faulted = true;
        firstFault = f;
    }
    end(RunEnd::FaultStopped);
}

void ExposureRun::lampLost(LampLoss why)
{
    lampGone = true;
    if (phase == Phase::Ending) {
        // The close will not be acknowledged now; the end says so at once, as
        // what it is.
        if (waitingForClose) {
            lampLostWhileClosing =
                QStringLiteral("The UV source on %1 was lost while its acknowledgement of the "
                               "shutter close was awaited (%2): the shutter may still be open. "
                               "Close it at the lamp.")
                    .arg(lamp.portName())
                    .arg(why == LampLoss::NoReply
                             ? QStringLiteral("no reply within 2 s")
                             : QStringLiteral("its port reported an error or end of file"));
            waitingForClose = false;
            closeAckTimer->stop();
            closeDone = true;
            settleIfDone();
        }
        return;
    }
    // A preview goes on without the lamp.
    if (!isGoing() || current.isPreview()) {
        return;
    }
    fault(lampFault(why));
}

void ExposureRun::end(RunEnd::Kind kind)
{
    endKind = kind;
    phase = Phase::Ending;
    // Nothing pending from this run may act afterwards.
    openAckTimer->stop();
    settleTimer->stop();
    waitTimer->stop();
    batchCloseTimer->stop();
    awaitingBatchClose = false;
    if (downloading) {
        // The end does not wait for a download: the loader stops the display
        // it starts once it returns, and the board is left alone until then.
        batchLoader->abandon();
        downloading = false;
    }
    downloadTimer->stop();
    // A preview that failed leaves shutter and board alone; a stop closes the
    // shutter whatever ran.
    const bool closing = exposes() || kind == RunEnd::Stopped;
    if (closing) {
        lamp.shutterClose();
        closeSent = true;
    }
    boardLeftAlone = boardBusy();
    if (closing && kind != RunEnd::Completed) {
        // The black frame at once, then the display stops, before the stage
        // travels. A download under way holds the board (its display was
        // stopped before it began): the display is stopped once it returns.
        takeMaskDown();
        if (!boardBusy()) {
            board.stopDisplay();
        }
    }
    awaitingClear = false;
    emit ending(closing);
    if (kind == RunEnd::NotStarted) {
        // Nothing moved and nothing was shown: the stage stays where it is.
        returnDone = true;
    } else if (moving) {
        // The run does not wait for a move to end on its own: the axes are told
        // to stop, and the way back follows once the move has returned. A jammed
        // move is not waited for.
        if (!jammed) {
            stoppedMoveOutstanding = true;
            stage.stopAxes();
        } else {
            stage.stopAxes();
            moving = false;
            jamTimer->stop();
            returnDone = true;
        }
    } else {
        startReturn();
    }
    waitingForClose = closing && shutterAcknowledged && !lampGone && lamp.isOpen();
    closeDone = !waitingForClose;
    if (waitingForClose) {
        closeAckTimer->start(kShutterAckTimeoutMs);
    }
    emitProgress();
    if (!lampGone) {
        settleIfDone();
        return;
    }
    // A loss is reported from inside the lamp's own signal: the end (and its
    // box) comes from the event loop, once the controller has closed the port.
    QTimer::singleShot(0, this, [this, g = generation] {
        if (g == generation) {
            settleIfDone();
        }
    });
}

void ExposureRun::takeMaskDown()
{
    if (!awaitingClear) {
        return;
    }
    if (board.latestShowCleared()) {
        // Its black frame came just before the stop; its clear had not reached
        // the run yet.
        exposuresDone += 1;
        emitResult(ExposureResult::Done, board.latestTiming());
        return;
    }
    const BoardPort::Timing cut = board.cutShow();
    emitResult(ExposureResult::Cut, cut);
}

void ExposureRun::startReturn()
{
    // A run that never needed the stage's thread still sends it home when it
    // can: the origin was declared at the start.
    if (!stage.isUsable() || jammed) {
        afterReturn();
        return;
    }
    // Even a way back that travels nothing (the stage never left the origin)
    // goes on the stage's thread, with its limit: a controller that hangs in
    // it must not hold up this thread.
    const PlanSpot &at = spotAt(movedOnce ? spot : 0);
    returnOutstanding = true;
    wayBack = RunProgress::WayBack::Going;
    moveLimit = movedOnce ? moveLimitMs(at.xMm, at.yMm, velocities, moveGraceMs, unknownLimitMs)
                          : moveLimitMs(0, 0, velocities, moveGraceMs, unknownLimitMs);
    if (movedOnce && (stoppedMoveOutstanding || spot > 0)) {
        // Stopped on the way: somewhere between two spots.
        const PlanSpot &from = spotAt(std::max(spot - 1, 0));
        moveLimit = std::max(
            moveLimit, moveLimitMs(from.xMm, from.yMm, velocities, moveGraceMs, unknownLimitMs));
    }
    moveClock.start();
    jamTimer->start(moveLimit);
    QPointer<ExposureRun> self(this);
    const unsigned g = generation;
    stage.moveToOrigin([self, g](int result) {
        if (self) {
            self->returnReturned(g, result);
        }
    });
}

void ExposureRun::returnReturned(unsigned g, int result)
{
    if (g != generation || !returnOutstanding) {
        return;
    }
    returnOutstanding = false;
    jamTimer->stop();
    returnResult = result;
    wayBack = result == 0 ? RunProgress::WayBack::Reached : RunProgress::WayBack::Failed;
    emitProgress();
    afterReturn();
}

void ExposureRun::afterReturn()
{
    if (endKind == RunEnd::Completed && exposes()) {
        // Nothing is up at the end of a completed run: the display stops
        // behind the stage's way back.
        takeMaskDown();
        board.stopDisplay();
    }
    returnDone = true;
    settleIfDone();
}

void ExposureRun::returnJammed()
{
    const int waited = int(moveClock.elapsed());
    returnOutstanding = false;
    jammed = true;
    stage.stopAxes();
    returnJam = QStringLiteral("The stage did not come back to where the run began: its move "
                               "had not returned after %1 s.")
                    .arg(waited / 1000.0, 0, 'f', 1);
    wayBack = RunProgress::WayBack::Failed;
    emitProgress();
    afterReturn();
}

void ExposureRun::closeWaitOver()
{
    if (phase != Phase::Ending || closeDone) {
        return;
    }
    closeDone = true;
    settleIfDone();
}

void ExposureRun::shutterCloseAcknowledged()
{
    if (phase == Phase::Running && awaitingBatchClose) {
        awaitingBatchClose = false;
        batchCloseTimer->stop();
        startDownload();
        return;
    }
    // One after the 2 s wait ran out changes nothing: the end has said that
    // the close was not acknowledged.
    if (phase != Phase::Ending || !waitingForClose || closeDone) {
        return;
    }
    waitingForClose = false;
    closeAcknowledged = true;
    closeAckTimer->stop();
    closeDone = true;
    settleIfDone();
}

QString closeText(RunEnd::Close close)
{
    switch (close) {
    case RunEnd::Close::NotSent:
        return QStringLiteral("not sent");
    case RunEnd::Close::Acknowledged:
        return QStringLiteral("acknowledged");
    case RunEnd::Close::NotAcknowledged:
        return QStringLiteral("not acknowledged");
    case RunEnd::Close::LampLost:
        return QStringLiteral("lamp lost");
    case RunEnd::Close::NotAwaited:
        return QStringLiteral("not awaited");
    }
    return QString();
}

void ExposureRun::settleIfDone()
{
    if (phase != Phase::Ending || !closeDone || !returnDone || stoppedMoveOutstanding ||
        downloading) {
        return;
    }
    RunEnd e;
    e.kind = endKind;
    if (faulted) {
        e.row = spotAt(firstFault.spot).row;
        e.column = spotAt(firstFault.spot).column;
    }
    e.stageJammed = jammed;
    // A stage that jammed was never sent back: it did not come back either.
    e.returnFailed = returnResult != 0 || !returnJam.isEmpty() ||
                     (jammed && endKind != RunEnd::NotStarted);
    e.close = !closeSent                       ? RunEnd::Close::NotSent
              : closeAcknowledged              ? RunEnd::Close::Acknowledged
              : !lampLostWhileClosing.isEmpty() ? RunEnd::Close::LampLost
              : waitingForClose                ? RunEnd::Close::NotAcknowledged
                                               : RunEnd::Close::NotAwaited;
    e.message = message();
    phase = Phase::Idle;
    ++generation;
    progressState = RunProgress();
    emit finished(e);
}

QString ExposureRun::message() const
{
    if (endKind == RunEnd::NotStarted && faulted) {
        return firstFault.what; // the first frames did not reach the board
    }
    if (endKind == RunEnd::NotStarted) {
        return QStringLiteral("The UV source on %1 did not acknowledge the shutter opening: "
                              "\"S1OK\" did not come within %2 s. The shutter close was sent and "
                              "the exposure does not start. Check the lamp's power and its cable.")
            .arg(lamp.portName())
            .arg(kShutterAckTimeoutMs / 1000);
    }
    // A close still awaited when the wait ran out was not acknowledged in time.
    const bool closeUnconfirmed = waitingForClose;
    QStringList failures;
    if (returnResult != 0) {
        failures << QStringLiteral("The stage did not go back to where the run began: MoveAbs "
                                   "returned %1.")
                        .arg(returnResult);
    }
    if (!returnJam.isEmpty()) {
        failures << returnJam;
    }
    if (closeUnconfirmed) {
        failures << QStringLiteral("The UV source on %1 did not acknowledge the shutter close "
                                   "within %2 s: the shutter may still be open. Close it at the "
                                   "lamp.")
                        .arg(lamp.portName())
                        .arg(kShutterAckTimeoutMs / 1000);
    }
    if (!lampLostWhileClosing.isEmpty()) {
        failures << lampLostWhileClosing;
    }
    failures += laterFaults;
    if (!faulted && failures.isEmpty()) {
        return QString();
    }
    QStringList parts;
    if (faulted) {
        parts << firstFault.what;
        // The way back is said as it went: a failure of it follows below.
        const bool cameBack = returnResult == 0 && returnJam.isEmpty();
        if (current.isPreview()) {
            parts << (jammed     ? QStringLiteral("The preview was stopped; the stage was told to "
                                                  "stop and was not sent back.")
                      : cameBack ? QStringLiteral("The preview was stopped and the stage sent back "
                                                  "to where it began.")
                                 : QStringLiteral("The preview was stopped."));
        } else {
            // A board stuck in a call is left alone: its display is not stopped.
            QString done = boardLeftAlone
                               ? QStringLiteral("The run was stopped: the shutter close was sent "
                                                "and no further mask was shown; the DMD board, "
                                                "stuck in a call, was left alone")
                               : QStringLiteral("The run was stopped: the shutter close was sent, "
                                                "no further mask was shown");
            if (jammed) {
                done += boardLeftAlone ? QStringLiteral("; the stage was told to stop and was not "
                                                        "sent back.")
                                       : QStringLiteral(" and the display was stopped; the stage "
                                                        "was told to stop and was not sent back.");
            } else if (cameBack) {
                done += boardLeftAlone ? QStringLiteral("; the stage was sent back to where the "
                                                        "run began.")
                                       : QStringLiteral(", the display was stopped and the stage "
                                                        "sent back to where the run began.");
            } else {
                done += boardLeftAlone ? QStringLiteral(".")
                                       : QStringLiteral(" and the display was stopped.");
            }
            parts << done;
        }
    } else {
        parts << (endKind == RunEnd::Completed ? QStringLiteral("The run is over.")
                                               : QStringLiteral("The run was stopped."));
    }
    parts += failures;
    if (faulted) {
        parts << QStringLiteral("Check %1.").arg(firstFault.check);
    }
    return parts.join(QLatin1Char('\n'));
}

} // namespace run
