// The run's way through its plan: the opening, spot by spot the exposures, the
// wait and the move. How it ends is in run_end.cpp.
#include "run/exposure_run.h"

#include "run/plan_batches.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace run {

namespace {

QTimer *singleShot(QObject *parent, Qt::TimerType type)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setTimerType(type);
    return timer;
}

} // namespace

ExposureRun::ExposureRun(BoardPort &board, LampPort &lamp, StagePort &stage, QObject *parent)
    : QObject(parent), board(board), lamp(lamp), stage(stage),
      // The wait between spots is an ordinary timer, as it always was; the
      // shutter's waits may not end early.
      waitTimer(singleShot(this, Qt::CoarseTimer)),
      openAckTimer(singleShot(this, Qt::PreciseTimer)),
      settleTimer(singleShot(this, Qt::PreciseTimer)),
      closeAckTimer(singleShot(this, Qt::PreciseTimer)),
      jamTimer(singleShot(this, Qt::PreciseTimer)),
      batchCloseTimer(singleShot(this, Qt::PreciseTimer)),
      downloadTimer(singleShot(this, Qt::PreciseTimer))
{
    qRegisterMetaType<run::RunProgress>();
    qRegisterMetaType<run::ExposureResult>();
    qRegisterMetaType<run::RunEnd>();
    connect(waitTimer, &QTimer::timeout, this, &ExposureRun::waitOver);
    connect(openAckTimer, &QTimer::timeout, this, [this] {
        if (phase == Phase::Opening) {
            // Before a later batch masks were shown already: a fault stop.
            if (batch > 0) {
                fault(reopenFault());
            } else {
                end(RunEnd::NotStarted);
            }
        }
    });
    connect(settleTimer, &QTimer::timeout, this, [this] {
        if (phase == Phase::Opening) {
            phase = Phase::Running;
            beginSpot();
        }
    });
    connect(closeAckTimer, &QTimer::timeout, this, &ExposureRun::closeWaitOver);
    connect(batchCloseTimer, &QTimer::timeout, this, [this] {
        if (awaitingBatchClose && phase == Phase::Running) {
            fault(batchCloseFault());
        }
    });
    connect(downloadTimer, &QTimer::timeout, this, &ExposureRun::downloadOverdue);
    connect(jamTimer, &QTimer::timeout, this, [this] {
        if (moving) {
            moveJammed();
        } else if (returnOutstanding) {
            returnJammed();
        }
    });
}

ExposureRun::~ExposureRun()
{
    // Results still on their way find a generation that is not theirs.
    ++generation;
}

bool ExposureRun::start(const ExposurePlan &plan, const AxisVelocities &stageVelocities)
{
    return begin(plan, stageVelocities, false);
}

bool ExposureRun::startAfterDownload(const ExposurePlan &plan,
                                     const AxisVelocities &stageVelocities)
{
    if (plan.isPreview() || !board.isOpen() || batchLoader == nullptr) {
        return false;
    }
    return begin(plan, stageVelocities, true);
}

bool ExposureRun::begin(const ExposurePlan &plan, const AxisVelocities &stageVelocities,
                        bool downloadFirst)
{
    if (phase != Phase::Idle || plan.spots.empty()) {
        return false;
    }
    // Nothing is asked of a board whose last call has not returned.
    if (!plan.isPreview() && boardBusy()) {
        return false;
    }
    // The board steps through its frames in download order: a plan that asks
    // otherwise would show other masks than it says.
    if (!plan.isPreview() && plan.exposureCount() == 0) {
        return false;
    }
    // A mask up for no time never gets its black frame: such a time (a dose
    // whose time is not known yet, say) must never reach the board.
    for (const PlanSpot &s : plan.spots) {
        for (const PlanExposure &e : s.exposures) {
            if (e.upUs() < 1) {
                return false;
            }
        }
    }
    // In batches each batch is cyclic on its own, and the next ones need a
    // loader that is free.
    const bool batched = plan.batches.size() > 1;
    if (!plan.isPreview() && !batched && !plan.isCyclic()) {
        return false;
    }
    if (batched && (plan.isPreview() || !batchesValid(plan) || batchLoader == nullptr)) {
        return false;
    }
    if (plan.needsStage() && (!stage.isUsable() || stage.isBusy())) {
        return false;
    }
    current = plan;
    hasPlan = true;
    ++generation;
    velocities = stageVelocities;
    spot = 0;
    exposureAtSpot = 0;
    exposure = -1;
    exposuresDone = 0;
    awaitingClear = false;
    moving = false;
    movedOnce = false;
    waitDone = false;
    batch = 0;
    changingBatch = false;
    awaitingBatchClose = false;
    downloading = false;
    arrived = false;
    endKind = RunEnd::Completed;
    shutterAcknowledged = false;
    closeSent = false;
    closeAcknowledged = false;
    waitingForClose = false;
    closeDone = false;
    lampGone = false;
    lampLostWhileClosing.clear();
    returnOutstanding = false;
    returnDone = false;
    stoppedMoveOutstanding = false;
    jammed = false;
    returnResult = 0;
    returnJam.clear();
    wayBack = RunProgress::WayBack::None;
    faulted = false;
    firstFault = Fault();
    laterFaults.clear();
    elapsed.start();

    if (downloadFirst) {
        // The first batch goes on the board off this thread, with its limit;
        // the shutter opens once it is there.
        phase = Phase::Loading;
        startDownload();
        return true;
    }
    if (exposes() && board.isOpen()) {
        // The first mask waits for the lamp's acknowledgement, then for the
        // shutter to settle.
        openShutter();
        emitProgress();
        return true;
    }
    // A preview touches neither shutter nor board; a rehearsal (no board) shows
    // nothing, so it opens no shutter and waits for no lamp.
    phase = Phase::Running;
    emitProgress();
    beginSpot();
    return true;
}

void ExposureRun::openShutter()
{
    phase = Phase::Opening;
    lamp.shutterOpen();
    openAckTimer->start(kShutterAckTimeoutMs);
}

void ExposureRun::shutterOpened()
{
    // Nothing was asked of the shutter while the first frames go on the board.
    if (!isGoing() || phase == Phase::Loading) {
        return;
    }
    shutterAcknowledged = true;
    if (phase == Phase::Opening && openAckTimer->isActive()) {
        openAckTimer->stop();
        settleTimer->start(kShutterSettleMs);
    }
}

void ExposureRun::beginSpot()
{
    exposureAtSpot = 0;
    waitDone = false;
    if (spotAt(spot).exposures.empty()) {
        if (current.isPreview()) {
            emit spotWalked(spot);
        }
        if (batchEndsHere()) {
            changeBatch();
        }
        startWait();
        return;
    }
    showExposure();
}

void ExposureRun::showExposure()
{
    const PlanExposure &e = spotAt(spot).exposures[std::size_t(exposureAtSpot)];
    exposure += 1;
    awaitingClear = true;
    const std::uint32_t status =
        e.timeUs > 0 ? board.showNextUs(e.timeUs) : board.showNext(e.timeMs);
    // Without a board nothing goes up: the rehearsal goes on on its own clears.
    if (status != 0 && board.isOpen()) {
        awaitingClear = false;
        emitResult(ExposureResult::Failed, BoardPort::Timing());
        fault(boardFault(status, false, e.timeMs));
        return;
    }
    emit maskShown(spot, exposure);
    emitProgress();
}

void ExposureRun::boardCleared()
{
    // Only the clear of the mask this run showed last moves it on; one left
    // over from a stopped run, or a duplicate, is dropped.
    if (phase != Phase::Running || !awaitingClear || !board.latestShowCleared()) {
        return;
    }
    awaitingClear = false;
    if (const std::uint32_t status = board.latestClearStatus()) {
        // The timer's thread (or the watchdog's) has sent the shutter close
        // already. The mask was under light until then: a failed exposure,
        // with the time it was up as far as it is known.
        emitResult(ExposureResult::Failed, board.latestTiming());
        fault(boardFault(status, true, spotAt(spot).exposures[std::size_t(exposureAtSpot)].timeMs));
        return;
    }
    exposuresDone += 1;
    emitResult(ExposureResult::Done, board.latestTiming());
    exposureAtSpot += 1;
    if (exposureAtSpot < int(spotAt(spot).exposures.size())) {
        showExposure();
        return;
    }
    emitProgress();
    if (batchEndsHere()) {
        changeBatch();
    }
    startWait();
}

bool ExposureRun::batchEndsHere() const
{
    if (current.batches.size() <= 1 || batch + 1 >= int(current.batches.size())) {
        return false;
    }
    const PlanBatch &b = current.batches[std::size_t(batch)];
    return spot == b.firstSpot + b.spotCount - 1;
}

void ExposureRun::changeBatch()
{
    changingBatch = true;
    arrived = false;
    batch += 1;
    if (exposes() && board.isOpen()) {
        // The batch's last black frame is up; the shutter closes, and the
        // board's memory changes only once the lamp has taken the close.
        // Nothing is shown until the shutter opens again.
        lamp.shutterClose();
        board.stopDisplay();
        awaitingBatchClose = true;
        batchCloseTimer->start(kShutterAckTimeoutMs);
        emitProgress();
        return;
    }
    startDownload();
}

void ExposureRun::startDownload()
{
    downloading = true;
    QPointer<ExposureRun> self(this);
    const unsigned g = generation;
    const std::vector<PlanFrame> frames = batchFrames(current, batch);
    const auto done = [self, g](const QString &problem) {
        if (self) {
            self->batchReturned(g, problem);
        }
    };
    // The limit grows with the bytes that go to the board.
    const std::int64_t bytes = std::int64_t(frames.size()) * batchLoader->bytesPerMask();
    downloadLimit = int(std::min<std::int64_t>(
        downloadFloorMs + bytes / std::max<std::int64_t>(1, downloadBytesPerMs), INT_MAX / 2));
    downloadTimer->start(downloadLimit);
    if (phase == Phase::Loading) {
        batchLoader->downloadHanded(int(frames.size()), done);
    } else {
        batchLoader->download(frames, done);
    }
    emitProgress();
}

void ExposureRun::downloadOverdue()
{
    if (!downloading) {
        return;
    }
    // The board library is stuck in the download: it is not waited for, and
    // the board is left alone until it returns.
    batchLoader->abandon();
    downloading = false;
    if (phase == Phase::Loading) {
        faulted = true;
        firstFault = downloadLimitFault();
        end(RunEnd::NotStarted);
    } else if (phase == Phase::Running) {
        fault(downloadLimitFault());
    }
}

bool ExposureRun::boardBusy() const
{
    return board.isStuck() || (batchLoader != nullptr && batchLoader->isBusy());
}

void ExposureRun::batchReturned(unsigned g, const QString &problem)
{
    if (g != generation || !downloading) {
        return;
    }
    downloading = false;
    downloadTimer->stop();
    if (phase == Phase::Loading) {
        if (!problem.isEmpty()) {
            faulted = true;
            firstFault = firstDownloadFault(problem);
            end(RunEnd::NotStarted);
            return;
        }
        openShutter();
        emitProgress();
        return;
    }
    if (phase != Phase::Running) {
        return;
    }
    if (!problem.isEmpty()) {
        fault(batchFault(problem));
        return;
    }
    emit batchDownloaded(batch);
    emitProgress();
    reopenIfReady();
}

void ExposureRun::reopenIfReady()
{
    if (!changingBatch || awaitingBatchClose || downloading || !arrived ||
        phase != Phase::Running) {
        return;
    }
    changingBatch = false;
    if (exposes() && board.isOpen()) {
        // As at the start: acknowledged, then settled, then the spot begins.
        openShutter();
        emitProgress();
        return;
    }
    beginSpot();
}

void ExposureRun::startWait()
{
    if (current.isPreview() && spot == 0 && current.waitMs <= 0) {
        // A preview without waits takes its first step at once: a preview of
        // one spot is over inside the click.
        waitOver();
        return;
    }
    waitTimer->start(std::max(0, current.waitMs));
}

void ExposureRun::waitOver()
{
    if (phase != Phase::Running) {
        return;
    }
    waitDone = true;
    if (spot + 1 >= int(current.spots.size())) {
        end(RunEnd::Completed);
        return;
    }
    spot += 1;
    const PlanSpot &next = spotAt(spot);
    moving = true;
    movedOnce = true;
    moveLimit = moveLimitMs(next.moveXmm, next.moveYmm, velocities, moveGraceMs, unknownLimitMs);
    moveClock.start();
    jamTimer->start(moveLimit);
    emitProgress();
    // The result may come after this run object is gone.
    QPointer<ExposureRun> self(this);
    const unsigned g = generation;
    stage.moveRel(next.moveXmm, next.moveYmm, [self, g](int result) {
        if (self) {
            self->moveReturned(g, result);
        }
    });
}

void ExposureRun::moveReturned(unsigned g, int result)
{
    if (g != generation || !moving) {
        return;
    }
    moving = false;
    jamTimer->stop();
    if (phase == Phase::Ending) {
        // The move a stop or a fault told to stop has returned: an aborted move
        // is no fault, and the way back can begin.
        stoppedMoveOutstanding = false;
        startReturn();
        emitProgress();
        return;
    }
    if (phase != Phase::Running) {
        return;
    }
    // The move's result is looked at before anything of the next spot.
    if (result != 0) {
        fault(moveFault(result));
        return;
    }
    moving = false;
    if (changingBatch) {
        // The next batch's first spot: it begins once its frames are on the
        // board and the shutter is open again.
        arrived = true;
        emitProgress();
        reopenIfReady();
        return;
    }
    beginSpot();
    if (phase == Phase::Running) {
        emitProgress();
    }
}

void ExposureRun::moveJammed()
{
    const int waited = int(moveClock.elapsed());
    jammed = true;
    if (phase == Phase::Ending) {
        // The move a stop told to stop did not return either.
        laterFaults << jamFault(waited, moveLimit).what +
                           QStringLiteral(" It was not sent back to where the run began.");
        // Should it return after all, it finds nobody waiting.
        moving = false;
        stoppedMoveOutstanding = false;
        returnDone = true;
        settleIfDone();
        return;
    }
    fault(jamFault(waited, moveLimit));
}

void ExposureRun::emitProgress()
{
    RunProgress p;
    p.spot = spot;
    p.exposure = exposure;
    p.exposing = awaitingClear;
    p.moving = moving;
    p.spotsDone = waitDone && !moving ? spot + 1 : spot;
    p.exposuresDone = exposuresDone;
    p.elapsedMs = elapsed.isValid() ? elapsed.elapsed() : 0;
    PlanPosition at;
    at.spot = spot;
    at.exposuresDoneAtSpot = exposureAtSpot;
    at.waitDone = waitDone && !moving;
    p.remainingMs = phase == Phase::Ending ? 0 : remainingMs(current, at, velocities);
    p.batch = batch;
    p.downloading = downloading;
    p.ending = phase == Phase::Ending;
    p.wayBack = wayBack;
    progressState = p;
    emit progress(p);
}

void ExposureRun::emitResult(ExposureResult::State state, const BoardPort::Timing &timing)
{
    ExposureResult r;
    r.spot = spot;
    r.exposure = exposure;
    r.state = state;
    r.upAt = timing.up;
    r.downAt = timing.down;
    if (timing.up != std::chrono::steady_clock::time_point() && timing.down > timing.up) {
        r.upMs = std::chrono::duration<double, std::milli>(timing.down - timing.up).count();
    }
    emit exposureResult(r);
}

} // namespace run
