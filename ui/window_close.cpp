// The window's close and the program's order around it: a run under way is
// stopped first (its ordinary stop: shutter closed, display stopped, stage
// sent back) and the window closes once the run has ended; only then, with the
// shutter closed and the stage home, is the operator asked about the job's
// changes not saved. A stop signal does the same without asking. Nothing
// starts once the close has begun. The board's open failure is said once the
// window is up, when everything the box's event loop may deliver is wired.
#include "dmd/dmd.h"
#include "platform/signals.h"
#include "run/run_estimate.h"
#include "core/station.h"
#include "ui/veldra.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

// The longest a run's end may wait for the stage: a move under way (told to
// stop, it returns within its own limit), then the way back from the farthest
// spot within its limit.
std::int64_t stageEndLimitMs(const run::ExposurePlan &plan, const run::AxisVelocities &velocities)
{
    int longestMove = 0;
    int longestBack = 0;
    for (const run::PlanSpot &spot : plan.spots) {
        longestMove = std::max(longestMove, run::moveLimitMs(spot.moveXmm, spot.moveYmm, velocities));
        longestBack = std::max(longestBack, run::moveLimitMs(spot.xMm, spot.yMm, velocities));
    }
    return std::int64_t(longestMove) + longestBack;
}

} // namespace

void VELDRA::closeEvent(QCloseEvent *event)
{
    // Nothing starts once the close has begun: a dosed action still waiting
    // for the lamp's intensity does not go on.
    dropLampQuestion();
    if (!exposureRun->isIdle()) {
        // The run first, at once; what its end has to say goes to the message
        // log, and the window closes again once it has ended.
        closingWindow = true;
        closeDeferred = true;
        closeStoppedRun = true;
        exposureRun->stop();
        event->ignore();
        return;
    }
    // The shutter is closed and the stage home: now the job's changes.
    if (!confirmCloseWithChanges()) {
        closingWindow = false;
        event->ignore();
        if (closeStoppedRun && !lastOutcome.message.isEmpty()) {
            // The window stays: the box its run's end held back is shown now.
            closeStoppedRun = false;
            warn(lastOutcome.message);
        }
        closeStoppedRun = false;
        return;
    }
    closingWindow = true;
    closeStoppedRun = false;
    event->accept();
}

void VELDRA::stopOnSignal()
{
    stopSignalled = true;
    closingWindow = true;
    dropLampQuestion();
    // At once, whatever box is open; then the box is closed (nobody is there
    // to answer it) and the window closes once the run has ended.
    exposureRun->stop();
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
    }
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void VELDRA::endOnSecondSignal()
{
    stopSignalled = true;
    closingWindow = true;
    dropLampQuestion();
    // Both signals may have come before this thread heard the first: the
    // run's ordinary stop still goes out (it only sends and returns).
    exposureRun->stop();
    RunRecord *runRecord = station->recordIfAny();
    if (runRecord != nullptr && runRecord->isRunning()) {
        const QString text = QStringLiteral(
            "A second stop signal ended the program before the run's end was over: the stage "
            "may not be back where the run began, and the lamp's acknowledgement of the "
            "shutter's close was not awaited.");
        runRecord->returnFailed(text);
        recordRunEnd(false);
        sayWithoutBox(text);
    }
    if (runRecord != nullptr) {
        runRecord->waitWritten(int(platform::kSecondStopMs) / 2);
    }
}

unsigned VELDRA::stopBoundMs() const
{
    // Without a run: the close's acknowledgement and the window's teardown.
    std::int64_t ms = std::int64_t(kShutterAckTimeoutMs) + kStopMarginMs;
    const run::ExposurePlan *plan = exposureRun != nullptr ? exposureRun->plan() : nullptr;
    if (plan != nullptr && !exposureRun->isIdle()) {
        ms += stageEndLimitMs(*plan, station->velocities());
    }
    return unsigned(std::min<std::int64_t>(ms, UINT_MAX));
}

void VELDRA::publishStopBound()
{
    platform::setStopBoundMs(stopBoundMs());
}

void VELDRA::dropLampQuestion()
{
    if (intensityWait == nullptr) {
        return;
    }
    // The answer, or its time-out, finds another wait (or none) and is dropped.
    QObject *wait = intensityWait;
    intensityWait = nullptr;
    wait->deleteLater();
    setControlsEnabled(true);
    payStartupClose();
}

void VELDRA::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (boardFailureToSay) {
        boardFailureToSay = false;
        // Once the window is on the screen, from its own event loop.
        QTimer::singleShot(0, this, [this] { sayBoardOpenFailure(); });
    }
}

bool VELDRA::boardOpenFailed() const
{
    return dmd->openFailed();
}

void VELDRA::sayBoardOpenFailure()
{
    if (noBoxes || closingWindow) {
        qWarning("WLP_ADAPTER: OpenDev FAIL");
        return;
    }
    QMessageBox::warning(this, QStringLiteral("WLP_ADAPTER"), QStringLiteral("OpenDev FAIL"),
                         QMessageBox::Ok, QMessageBox::NoButton);
}

bool VELDRA::refuseRunWithoutBoard(job::Action action)
{
    // A preview shows nothing on the board and walks without it.
    if (!dmd->openFailed() || action == job::Action::Preview) {
        return false;
    }
    boardFailureToSay = false; // said here, once
    warn(QStringLiteral("OpenDev FAIL\nThe DMD board did not open, so nothing can be exposed. "
                        "The run does not start."));
    return true;
}
