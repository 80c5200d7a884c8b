#pragma once

// The station without its window: the instruments (the board's facade, the
// lamp's control, the stage) and their start-up, the run engine that drives
// them, and the run's record fed by the run's reports. It knows no widget and
// shows no box; the window and the command line are its front ends.

#include "core/run_record.h"
#include "run/exposure_plan.h"
#include "run/exposure_run.h"
#include "run/instrument_ports.h"
#include "uv/lc8_control.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class DMD;
class TangoControl;
namespace run {
class DmdBatchLoader;
class DmdBoard;
class Lc8Lamp;
class TangoStage;
} // namespace run

namespace core {

class Station : public QObject
{
    Q_OBJECT
public:
    // Who connects the instruments' answers (the board's clears, the lamp's
    // connection, intensity, shutter and loss) to the station's handlers
    // below: the station itself, or the front end through slots of its own
    // (the window's, which name them).
    enum class Wiring
    {
        Own,
        ByFrontEnd
    };
    // Opens the lamp's port (COM3), the stage (COM1) and the board, and
    // makes the run that drives them. A board that did not open is said by
    // the front end (boardOpenFailed()).
    explicit Station(QObject *parent = nullptr, Wiring wiring = Wiring::Own);
    // The run goes first, then the board's exposure timer, then the serial
    // port is closed and the stage released.
    ~Station() override;

    LC8Control *lampControl() const { return lc8Control; }
    DMD *board() const { return dmd; }
    run::TangoStage *stage() const { return tangoStage; }
    TangoControl *stageControl() const { return tangoControl; }
    run::ExposureRun *exposureRun() const { return runEngine; }
    run::DmdBatchLoader *batchLoader() const { return loader; }
    bool boardOpenFailed() const;

    // The stage's port: false, changing nothing, while the stage's thread is
    // still in a call (the binding is not ours to change then).
    QString stagePort() const { return stagePortName; }
    bool setStagePort(const QString &port);

    // The lamp's intensity as it last reported it (at start-up, and whenever
    // it answers a query), for the run record.
    const RunSettings::LampIntensity &lampIntensity() const { return intensity; }

    bool runGoing() const;

    // The start of a run (station_start.cpp). Each check is false after its
    // report when the run cannot start: the black frame in the working
    // directory and the lamp's port open (both only with a board), the stage
    // usable for a grid of more than one spot, the stage and (but for a
    // preview) the board not held by a call that never returned.
    bool blackFramePresent();
    bool lampReady();
    bool stageUsable() const;
    bool stageReady(const run::GridInputs &grid, bool preview);
    bool instrumentsFree(bool preview);
    // The frames put on the board (but for a preview) and the stage's present
    // position made the run's origin, with its velocities read; false after
    // its report, the display stopped, when either fails.
    bool readyInstruments(const QStringList &frames, const run::GridInputs &grid, bool preview,
                          bool nsFlip, bool weFlip);
    // The run started on the plan with its record (`settings` as for
    // recordRunStart); false when the run refused the plan, the display
    // stopped.
    bool startRun(const RunSettings &settings, const run::ExposurePlan &plan);
    // The stage's velocities as read with the origin, for the run's limits.
    const run::AxisVelocities &velocities() const { return stageVelocities; }
    // The plan of the run under way or ended last; null before the first run.
    const run::ExposurePlan *currentPlan() const;

    // The lamp came under control while a run was starting: the shutter
    // close of the start-up is sent once that run has ended or was refused
    // (payStartupClose); a run's own close pays it (shutterClosedByRun).
    void payStartupClose();
    void shutterClosedByRun() { startupCloseOwed = false; }

    // The run record (station_record.cpp): made at the first run, fed by the
    // run's reports.
    RunRecord *record();
    RunRecord *recordIfAny() const { return runRecord; }
    // The folder of the run recorded last; empty when no run has a record.
    QString lastRunFolder() const;
    // The record of a run starting with the plan: `s` holds what the front
    // end read (the action, flips, ports, job, dose, each mask's file and
    // time); the board's copies of the masks and their hashes, the board and
    // the lamp's intensity are the station's.
    void recordRunStart(RunSettings s, const run::ExposurePlan &plan);
    // The run record's side of a fault stop: the text of its one box and the
    // spot (row and column from 1; for a failed move, the spot it was going
    // to). Ends the run's record as stopped by a fault.
    void recordFaultStop(const QString &boxText, int row, int column);
    void recordRunEnd(bool completed, bool bySignal);

    // The instruments' answers, handed to the run and the record.
    void boardCleared();
    void lampConnected();
    void lampIntensityAnswered(int percent);
    void shutterOpened();
    void shutterCloseAcknowledged();
    void lampError(LC8Control::LC8ControlError error);

signals:
    // What a box would say: why a run does not start. The front end shows it
    // (the window in a box, the command line on standard error).
    void report(const QString &text);
    // The lamp reported its intensity; `changed` when it differs from the
    // report before (or is the first).
    void lampIntensityReported(int percent, bool changed);

private:
    bool declareOrigin(const run::GridInputs &grid, bool preview);
    bool framesOnBoard(const QStringList &paths, bool nsFlip, bool weFlip);
    void recordMaskShown(int spot, int exposure);
    void recordExposure(const run::ExposureResult &result);
    void recordWalked(int spot);
    void recordBatchDownloaded(int batch);

    LC8Control *lc8Control = nullptr;
    DMD *dmd = nullptr;
    TangoControl *tangoControl = nullptr; // owned by `tangoStage`
    std::unique_ptr<run::DmdBoard> boardPort;
    std::unique_ptr<run::Lc8Lamp> lampPort;
    run::TangoStage *tangoStage = nullptr;
    run::ExposureRun *runEngine = nullptr;
    run::DmdBatchLoader *loader = nullptr; // a run's later batches, off this thread
    QString stagePortName;
    RunSettings::LampIntensity intensity;
    bool startupCloseOwed = false;
    // framesOnBoard handed the frames to the board: the run downloads them.
    bool downloadFirst = false;
    run::AxisVelocities stageVelocities{}; // read with the origin, for the run

    RunRecord *runRecord = nullptr;
    RunRecord::Exposure shownForRecord;
    bool maskUpForRecord = false;
};

} // namespace core
