#pragma once

// One run: carries an exposure plan out against the three instruments, on the
// GUI thread's event loop. It opens the shutter and waits for the lamp's
// acknowledgement and the shutter's settling before the first mask; at every
// spot it shows the spot's exposures (each ends with the board's clear), waits
// the plan's wait and moves on (the move on the stage's thread, the run waiting
// for its result without blocking); after the last spot it ends.
//
// Every end takes the same way. Completed: shutter close, stage back to the
// origin, then the display stops. Stopped (the operator) or fault-stopped:
// shutter close, the black frame up at once (a mask that was up is cut and
// timed), the display stops, a move under way is told to stop, and the stage
// goes back once that move has returned. Then, when the lamp had acknowledged
// the opening, up to 2 s for its acknowledgement of the close; then `finished`
// with the one text of the run's box.
//
// A move that has not returned within its travel time at the reported velocity
// plus 5 s (30 s when no velocity is known) is jammed: a fault stop that leaves
// the stage where it is, its thread perhaps still stuck.
//
// A plan in batches (run/plan_batches.h) has its first batch on the board at
// the start. After the last exposure of a batch's last spot the run closes the
// shutter, stops the display and, once the lamp acknowledged the close, has
// the next batch downloaded (BatchLoader, off the GUI thread) while the wait
// and the move to the next spot go on; once
// both are over, the shutter opens as at the start (acknowledged, then
// settled) and the next spot begins. A mask and its black frame never wait for
// a download. A stop during a download ends the run at once; its end waits
// for the download to return and stops the display it started.

#include "run/batch_loader.h"
#include "run/exposure_plan.h"
#include "run/instrument_ports.h"
#include "run/run_estimate.h"
#include "run/run_progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace run {

// How a run ended, and the whole text of its one box (empty when nothing failed).
struct RunEnd
{
    enum Kind
    {
        Completed,
        Stopped,      // by the operator: "Stop", the window closing, a stop signal
        FaultStopped, // by a fault of an instrument
        NotStarted,   // the lamp did not acknowledge the opening; nothing exposed
    };
    Kind kind = Completed;
    QString message;
    // Where the (first) fault happened, as the operator counts rows and columns
    // from 1; for a move, the spot it was going to. 0 without a fault.
    int row = 0;
    int column = 0;
    bool stageJammed = false; // the stage's thread may still be stuck in a move
    // The stage did not come back to the origin (its way back returned an
    // error or never returned, or a jammed move was not sent back), whatever
    // ended the run; the message says so.
    bool returnFailed = false;
    // What became of the shutter close at the end.
    enum class Close
    {
        NotSent,         // a preview, or a rehearsal without a board that was not stopped
        Acknowledged,    // "S0OK" came
        NotAcknowledged, // not within 2 s: the shutter may still be open
        LampLost,        // the lamp was lost while the acknowledgement was awaited
        NotAwaited,      // sent; no acknowledgement was to be had (the opening was never
                         // acknowledged, or the lamp was lost or its port closed before)
    };
    Close close = Close::NotSent;
};

// How run.json and the command line name a Close.
QString closeText(RunEnd::Close close);

// Why the lamp counts as lost, as the box says it.
enum class LampLoss
{
    PortError, // its port reported an error or end of file
    NoReply,   // no reply within 2 s
};

class ExposureRun : public QObject
{
    Q_OBJECT
public:
    // After the lamp acknowledged the shutter opening, the first mask waits this
    // long, so that the shutter is fully open when it goes up.
    static constexpr int kShutterSettleMs = 100;
    // The longest wait for the lamp to acknowledge the shutter opening or closing.
    static constexpr int kShutterAckTimeoutMs = 2000;

    // The ports are the caller's and outlive the run.
    ExposureRun(BoardPort &board, LampPort &lamp, StagePort &stage, QObject *parent = nullptr);
    ~ExposureRun() override;

    // Starts `plan`. The frames are on the board (or there is no board) and the
    // stage's origin is set; `velocities` are the stage's as read before that
    // (StagePort::readVelocities; all 0 when unknown), for the moves' limits and
    // the time left. False, with nothing done, when a run goes already or the
    // plan is not what the board can show (not isCyclic(), or batches that are
    // not valid or no free batch loader; no spot, or more than one spot and no
    // usable or free stage).
    bool start(const ExposurePlan &plan, const AxisVelocities &velocities);
    // The same, for frames the caller has handed to the board (its frame list
    // set) but not downloaded: the run downloads them through the batch loader
    // first, with its limit, and opens the shutter once they are on the board.
    // A stop meanwhile ends the run before the shutter ever opens; a download
    // that fails or does not return in time ends it as not started.
    bool startAfterDownload(const ExposurePlan &plan, const AxisVelocities &velocities);
    bool isGoing() const
    {
        return phase == Phase::Loading || phase == Phase::Opening || phase == Phase::Running;
    }
    bool isIdle() const { return phase == Phase::Idle; }
    // The plan of the run under way or ended last; null before the first.
    const ExposurePlan *plan() const { return hasPlan ? &current : nullptr; }
    const RunProgress &progressNow() const { return progressState; }
    // The limits of a move before it counts as jammed (run_estimate.h); tests
    // make them short.
    // Downloads the batches of a plan that has more than one; the caller's,
    // and it outlives the run.
    void setBatchLoader(BatchLoader *loader) { batchLoader = loader; }
    void setMoveLimits(int graceMs, int unknownMs)
    {
        moveGraceMs = graceMs;
        unknownLimitMs = unknownMs;
    }
    // The limit of a download: `floorMs`, and 1 ms more for every
    // `bytesPerMs` bytes of it (tests make it short).
    static constexpr int kDownloadFloorMs = 10000;
    static constexpr std::int64_t kDownloadBytesPerMs = 4096;
    void setDownloadLimits(int floorMs, std::int64_t bytesPerMs)
    {
        downloadFloorMs = floorMs;
        downloadBytesPerMs = bytesPerMs;
    }

public slots:
    // The operator's stop; nothing when no run goes.
    void stop();
    // The instruments' answers (connected by the window, called by tests).
    void boardCleared();
    void shutterOpened();
    void shutterCloseAcknowledged();
    void lampLost(run::LampLoss why);

signals:
    void progress(const run::RunProgress &where);
    // A mask went up (the list's selection follows it).
    void maskShown(int spot, int exposure);
    void exposureResult(const run::ExposureResult &result);
    // The stage reached a spot of a plan without exposures (a preview).
    void spotWalked(int spot);
    // The end has begun, with the shutter close sent or not (a preview's fault
    // leaves the shutter alone); `finished` follows.
    void ending(bool shutterClosed);
    // A batch after the first is on the board (the first is there before the
    // run starts).
    void batchDownloaded(int batch);
    void finished(const run::RunEnd &end);

private:
    enum class Phase
    {
        Idle,
        Loading, // the first frames going on the board; the shutter stays closed
        Opening, // shutter opening: its acknowledgement, then the settling
        Running,
        Ending, // the close, the return, the close's acknowledgement
    };
    struct Fault
    {
        QString what;
        QString check;
        int spot = 0;
    };

    bool begin(const ExposurePlan &plan, const AxisVelocities &velocities, bool downloadFirst);
    bool exposes() const { return !current.isPreview(); }
    const PlanSpot &spotAt(int index) const { return current.spots[std::size_t(index)]; }
    void beginSpot();
    void showExposure();
    void startWait();
    void waitOver();
    void moveReturned(unsigned generation, int result);
    void moveJammed();
    void emitProgress();
    // Batches (exposure_run.cpp): the shutter's opening at the start and after
    // each download, the change between two batches.
    void openShutter();
    bool batchEndsHere() const;
    void changeBatch();
    void startDownload();
    void downloadOverdue();
    bool boardBusy() const;
    void batchReturned(unsigned generation, const QString &problem);
    void reopenIfReady();
    void emitResult(ExposureResult::State state, const BoardPort::Timing &timing);

    // How it ends (run_end.cpp).
    void fault(const Fault &f);
    void end(RunEnd::Kind kind);
    void takeMaskDown();
    void startReturn();
    void returnReturned(unsigned generation, int result);
    void returnJammed();
    void afterReturn();
    void closeWaitOver();
    void settleIfDone();
    QString message() const;

    // Texts of faults (run_faults.cpp).
    QString spotText(int spot) const;
    QString maskName() const;
    Fault boardFault(std::uint32_t status, bool maskDown, int timeMs) const;
    Fault moveFault(int result) const;
    Fault jamFault(int waitedMs, int limitMs) const;
    Fault lampFault(LampLoss why) const;
    Fault batchFault(const QString &problem) const;
    Fault firstDownloadFault(const QString &problem) const;
    Fault downloadLimitFault() const;
    Fault reopenFault() const;
    Fault batchCloseFault() const;

    BoardPort &board;
    LampPort &lamp;
    StagePort &stage;
    BatchLoader *batchLoader = nullptr;
    ExposurePlan current;
    bool hasPlan = false;
    AxisVelocities velocities{};
    Phase phase = Phase::Idle;
    // Results of stage calls that belong to another run, or to a move the run
    // no longer waits for, are dropped by their generation.
    unsigned generation = 0;

    // Where the run is: the spot (the one a move goes to, while it moves), the
    // exposure within it and over the plan; what is outstanding.
    int spot = 0;
    int exposureAtSpot = 0;
    int exposure = -1;
    int exposuresDone = 0;
    bool awaitingClear = false;
    bool moving = false;
    bool movedOnce = false; // the stage left its origin in this run
    bool waitDone = false;
    // The batch on the board or coming to it; between two batches the shutter
    // is closed until its download and the move to its first spot are over.
    int batch = 0;
    bool changingBatch = false;
    bool awaitingBatchClose = false; // the close before a download, unacknowledged
    bool downloading = false;
    bool arrived = false;
    QElapsedTimer elapsed;
    QElapsedTimer moveClock;
    int moveLimit = 0;
    int moveGraceMs = kMoveGraceMs;
    int unknownLimitMs = kMoveLimitUnknownMs;
    RunProgress progressState;

    QTimer *waitTimer;
    QTimer *openAckTimer;
    QTimer *settleTimer;
    QTimer *closeAckTimer;
    QTimer *jamTimer;
    QTimer *batchCloseTimer;
    QTimer *downloadTimer;
    int downloadLimit = 0;
    int downloadFloorMs = kDownloadFloorMs;
    std::int64_t downloadBytesPerMs = kDownloadBytesPerMs;

    // The end: what happened on the way.
    RunEnd::Kind endKind = RunEnd::Completed;
    bool shutterAcknowledged = false;
    bool closeSent = false;
    bool closeAcknowledged = false;
    bool boardLeftAlone = false; // stuck in a call when the end began
    bool waitingForClose = false;
    bool closeDone = false;
    bool lampGone = false;
    QString lampLostWhileClosing;
    bool returnOutstanding = false;
    bool returnDone = false;
    bool stoppedMoveOutstanding = false;
    bool jammed = false;
    int returnResult = 0;
    QString returnJam;
    RunProgress::WayBack wayBack = RunProgress::WayBack::None;
    bool faulted = false;
    Fault firstFault;
    QStringList laterFaults;
};

} // namespace run

Q_DECLARE_METATYPE(run::RunProgress)
Q_DECLARE_METATYPE(run::ExposureResult)
Q_DECLARE_METATYPE(run::RunEnd)
