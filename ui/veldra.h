#pragma once

#include "app/stop_signals.h"
#include "job/job.h"
#include "run/exposure_plan.h"
#include "run/exposure_run.h"
#include "run/run_progress.h"
#include "ui/dose_unit_box.h"
#include "run/timing_tolerance.h"
#include "ui/file_dialogs.h"
#include "core/run_outcome.h"
#include "core/run_record.h"
#include "ui_veldra.h"
#include "uv/lc8_control.h"

#include <QMainWindow>
#include <QJsonObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class DMD;
class DesignTab;
class DoseSeriesTab;
class IrradianceGroup;
class LC8;
class PlanView;
class QCheckBox;
class QCloseEvent;
class QShowEvent;
class QVBoxLayout;
class QTimer;
class TangoControl;
class UsedTimeDelegate;
namespace run {
class DmdBatchLoader;
class TangoStage;
} // namespace run
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QUndoStack;
class StageTravelGroup;
namespace core {
class Station;
} // namespace core
namespace jobfields {
struct Widgets;
} // namespace jobfields

// The station's only window: every control, over the station core
// (core/station.h) that owns the instruments, the run and its record; it
// builds a run's plan from its fields, starts and stops the run
// (run/exposure_run.h) and shows its progress and its one box.
class VELDRA : public QMainWindow, public StopTarget
{
    Q_OBJECT
public:
    explicit VELDRA(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VELDRA() override;

    // Locks (false) or unlocks (true) the parameter controls while an action
    // runs. The keyboard focus goes back, on unlocking, to the control that had
    // it when they were locked.
    void setControlsEnabled(bool enabled);

    // The "Stage" box's fields as a run reads them, in the system's locale:
    // false, after one box that names the field and what it holds, when they
    // make no run of the given kind.
    bool readGridFields(run::Action action, run::GridInputs &grid);

    // The lamp's intensity as it last reported it (at start-up, and whenever
    // it answers a query), for the run record.
    const RunSettings::LampIntensity &lastLampIntensity() const;

    // Replaces the file dialogs of "Add" and "open" (Qt's static dialogs by
    // default); an empty function object keeps Qt's dialog for that one.
    void setFileDialogs(const FileDialogs &dialogs);

    // The run record's side of a fault stop: the text of its one box and the
    // spot (row and column from 1; for a failed move, the spot it was going
    // to). Ends the run's record as stopped by a fault.
    void recordFaultStop(const QString &boxText, int row, int column);

    // The actions, as the run record and the outcome name them.
    enum Mode
    {
        ModeIdle = 0,
        ModeList = 1,
        ModePreview = 2,
        ModeSingle = 3,
        ModeDesign = 4,
        ModeDoseSeries = 5
    };

    // How the last run ended; a run that was refused before it began leaves
    // it as it was.
    const RunOutcome &lastRunOutcome() const { return lastOutcome; }
    // The folder of the run recorded last; empty when no run has a record.
    QString lastRunFolder() const;

    // After the lamp acknowledged the shutter opening, the first mask waits this
    // long, so that the shutter is fully open when it goes up.
    static constexpr int kShutterSettleMs = run::ExposureRun::kShutterSettleMs;
    // The longest wait for the lamp to acknowledge the shutter opening or closing.
    static constexpr int kShutterAckTimeoutMs = run::ExposureRun::kShutterAckTimeoutMs;

    // The plan of the run under way or ended last; null before the first run.
    const run::ExposurePlan *currentPlan() const;
    bool runGoing() const;

    // Jobs (job_window.cpp). Opening is all or nothing: a job with problems
    // is named with all of them in one box and the fields stay as they were.
    bool openJob(const QString &path);
    // Shows a job read already (the command line's, with its ports replaced)
    // as the job open from `path`, whose bytes hash to `sha256`.
    void showJob(const job::Job &job, const QString &path, const QString &sha256);
    // Saves the fields as a job at `path`, which becomes the open job.
    bool saveJob(const QString &path);
    // The job the fields stand for now.
    job::Job jobFromFields() const;
    // The open job's file; empty when none is open.
    QString jobPath() const { return openJobPath; }
    // Nobody is there to answer a box (a run started from the command line):
    // what a box would say goes to standard error and the message log.
    void setNoBoxes(bool on) { noBoxes = on; }
    // Starts the open job's action as its button would. False when it was
    // refused before it began (after saying why). An action that asks the
    // lamp its intensity first (a dose series) gives true; refused once the
    // lamp has answered, it emits runFinished() with no run, and
    // lastRunExitStatus() says 2.
    bool startJobAction();
    // The single mask's shutter time as its run reads the field, in ms.
    int shutterTimeMs() const { return shutterMs(); }
    // How the last run ended, as the program's exit status tells it:
    // 0 completed, 2 not begun, 3 fault stop (also every exposure made but the
    // stage not back at the origin), 4 stopped.
    int lastRunExitStatus() const;

    // The board did not open when the window was built. The window says so
    // once it is up (a box titled "WLP_ADAPTER": "OpenDev FAIL"); a run
    // started from the command line is refused (refuseRunWithoutBoard).
    bool boardOpenFailed() const;
    // Under "--run": true, after saying why on standard error and in the
    // message log, when the board did not open and the action needs it.
    bool refuseRunWithoutBoard(job::Action action);

    // Stop signals (window_close.cpp; app/stop_signals.h).
    void stopOnSignal() override;
    void endOnSecondSignal() override;
    unsigned stopBoundMs() const override;
    // What the program may take beyond the run's own limits to end: the
    // event loop and the window's teardown.
    static constexpr int kStopMarginMs = 1000;

signals:
    // Where the run under way stands, what became of each exposure, and its end
    // (after its box, when it has one).
    void runProgress(const run::RunProgress &where);
    void exposureResult(const run::ExposureResult &result);
    void runFinished();

protected:
    // Closing in the middle of a run stops it first; the question about the
    // job's changes not saved comes once it has ended (window_close.cpp).
    void closeEvent(QCloseEvent *event) override;
    // The board's open failure is said once the window is up.
    void showEvent(QShowEvent *event) override;

private slots:
    // Devices and port settings (devices.cpp).
    void slotUVIntensity(int percent);
    void slotSetUVComPort();
    void slotSetStageComPort();

    // The actions (sequencer.cpp).
    void slotAct1Clicked();
    void slotAct2Clicked();
    void slotAct3Clicked();

    // Mask list and single mask (mask_list.cpp).
    void slotKESLMaskBtnClicked();
    void slotAddListBtnClicked();
    void slotDeleteListBtnClicked();
    void slotClearListBtnClicked();
    void slotUpListBtnClicked();
    void slotDownListBtnClicked();
    void slotListCurrentRowChanged(int currentRow, int currentColumn, int previousRow,
                                   int previousColumn);

    // The board's clears and the stop, handed to the run (run_ending.cpp).
    void slotDMDCleared();
    void slotActionStopBtnClicked();

    // The lamp's answers, handed to the station (devices.cpp).
    void slotUVConnected();
    void slotUVError(LC8Control::LC8ControlError error);
    void slotUVShutterOpened();
    void slotUVShutterCloseAcknowledged();


private:
    void createDevices();
    // The lamp's intensity as the station took it: the panel, and the times
    // of typed doses.
    void showLampIntensity(int percent, bool changed);
    void buildControls();
    // The lamp's port did not open (at start or at "Set"): said in the status
    // bar and the message log, not in a box.
    void sayLampPort();
    bool lampPortFailed = false;

    // The plan on the central area (plan_wiring.cpp): made again from the
    // fields whenever one of them changes.
    void buildPlanView();

    // Doses (dose_wiring.cpp): the irradiance calibration on "Setting", the
    // "Dose series" tab, and the lamp asked its intensity ("INTQ") before a
    // dosed run; the answer (nothing when none came in time) goes to `then`.
    void buildDoseControls();
    void slotDoseSeriesClicked();
    void showCalibrationAge();
    void askLampIntensity(std::function<void(std::optional<int>)> then);
    // The irradiance a dosed run is made at, from the lamp's answer; none, after
    // its one box (controls back, a startup close paid), when there is none.
    std::optional<double> dosedRunIrradiance(std::optional<int> percent);
    void doseSeriesWithIntensity(std::optional<int> percent);
    static constexpr int kIntensityReplyTimeoutMs = 2000;
    // dosed_times.cpp: the unit switches and the dosed list and single mask.
    void buildDoseUnits();
    std::optional<double> panelIrradiance() const;
    std::optional<int> panelPercent() const;
    QString usedTimesBasis() const;
    void showUsedTimes();
    bool listDosed() const;
    bool shutterDosed() const;
    bool typedDosesValid(int mode);
    void dosedRunClicked(int mode);
    void dosedRunWithIntensity(int mode, std::optional<int> percent);
    void noteRunDose(int percent, double irradianceMwCm2);
    // unit_switches.cpp: the operator's switch between a time and a dose
    // converts what is typed at the panel's irradiance (or, with none, clears
    // it once the operator agrees; otherwise the switch goes back), and the
    // list's edits can be undone (Ctrl+Z on the "List" tab).
    void buildUnitSwitches();
    bool convertTyped(const QString &what, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                      QStringList &texts, QString *said);
    void sayConverted(const QString &said);
    void listUnitChosen(DoseUnitBox::Unit from, DoseUnitBox::Unit to);
    void fieldUnitChosen(QLineEdit *edit, DoseUnitBox *box, const QString &what,
                         DoseUnitBox::Unit from, DoseUnitBox::Unit to);
    struct ListState
    {
        QStringList masks; // the mask files, row by row
        QStringList cells; // the time or dose cells as typed
        int unit = 0;      // DoseUnitBox::Unit
        bool operator==(const ListState &o) const
        {
            return masks == o.masks && cells == o.cells && unit == o.unit;
        }
    };
    ListState listState() const;
    void restoreListState(const ListState &state);
    // Runs `change` as one edit of the list, undone in one step.
    void editList(const std::function<void()> &change);
    // The list has changed (an edit in place, or one of editList's): one step
    // of undo from the state before.
    void noteListEdit();
    QUndoStack *listUndo = nullptr;
    ListState lastListState;
    int listEditDepth = 0;
    QLabel *listConversionNote = nullptr;
    // dosed_design.cpp: a design given a dose asks the lamp first (true: the
    // action goes on with its answer), then gets its times from the dose.
    bool designAskedLampFirst();
    bool dosedDesignPlan(run::ExposurePlan &plan);
    struct DesignLamp
    {
        bool answered = false; // while the design's action runs with the lamp's answer
        int percent = 0;
        double irradianceMwCm2 = 0;
    } designLamp;
    DoseUnitBox *listUnitBox = nullptr;
    DoseUnitBox *shutterUnitBox = nullptr;
    QLabel *listUsedTime = nullptr;
    QLabel *shutterUsedTime = nullptr;
    UsedTimeDelegate *listTimeDelegate = nullptr;
    IrradianceGroup *irradianceGroup = nullptr;
    DoseSeriesTab *doseSeriesTab = nullptr;
    QObject *intensityWait = nullptr; // while the lamp's answer is awaited
    RunSettings::Dose runDose;        // of the run starting, for its record
    void updatePlanView();
    PlanView *planView = nullptr;
    // The plan of the "Design" or "Dose series" tab's "Action" with the
    // fields as they are (plan_wiring.cpp), shown once the typing pauses.
    struct TabPlan
    {
        bool made = false;
        run::ExposurePlan plan;
        QString note;     // why there is none
        QString doseNote; // what a dose's time is worked out at
    };
    TabPlan tabPlan();
    void showTabPlan();
    QTimer *tabPlanDelay = nullptr;
    static constexpr int kTabPlanDelayMs = 200;

    // The "Design" tab (design_wiring.cpp): its tab beside "KE-SL", the field
    // of the board that opened, and its run's record.
    void buildDesignTab();
    // "Action" of the "Design" tab.
    void slotDesignActionRequested();
    DesignTab *designTab = nullptr;
    QJsonObject designRecordJson;
    // "Stage travel" on the "Setting" tab: grids, steps and designs beyond it
    // are refused (readGridFields, the design's run and preview).
    StageTravelGroup *travelGroup = nullptr;
    // The "Setting" tab's timing tolerance (timing_wiring.cpp).
    void buildTimingGroup(QVBoxLayout *settingLayout);
    run::TimingTolerance timingTolerance() const;
    QLineEdit *tolerancePercentEdit = nullptr;
    QLineEdit *toleranceMsEdit = nullptr;
    // A dose series' settings as its run's record names them.
    QJsonObject doseSeriesRecordJson() const;
    // A design's tiles beyond the board's memory (design_batches.cpp): the
    // plan split into batches, false after one box when it cannot be; each
    // later batch recorded as it reaches the board.
    bool batchDesignPlan(run::ExposurePlan &plan);

    // Parameters as the operator typed them, read when they are needed.
    int shutterMs() const;
    int listTimeMs(int row) const;

    // The start of a run (sequencer.cpp).
    // The "Stage" box as read at the start of the action now starting.
    run::GridInputs gridInputs() const { return runGrid; }
    run::GridInputs runGrid;
    void selectListRow(int row);
    bool exposureTimesValid(int mode);
    // The controls locked for the action, its frames put on the board and the
    // stage's origin declared; false, with the action refused and the display
    // stopped, when either fails.
    bool readyStation(int mode, const QStringList &frames);
    void beginAction(int mode);
    void endAction();
    void refuseAction();
    void startRun(int mode, const run::ExposurePlan &plan);
    void warn(const QString &text);

    // The run's reports (run_ending.cpp).
    void connectRun();
    void showProgress(const run::RunProgress &where);
    void runEnding(bool shutterClosed);
    void runEnded(const run::RunEnd &end);

    Ui::VELDRAClass ui;
    // The station the window drives, and its instruments by their short names.
    core::Station *station = nullptr;
    LC8 *lc8 = nullptr; // the lamp's panel
    LC8Control *lc8Control = nullptr;
    DMD *dmd = nullptr;
    TangoControl *tangoControl = nullptr;
    run::TangoStage *stage = nullptr;
    run::ExposureRun *exposureRun = nullptr;
    run::DmdBatchLoader *batchLoader = nullptr; // a run's later batches, off the GUI thread
    QPushButton *listActionButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *keslActionButton = nullptr;
    QComboBox *uvPortBox = nullptr;
    QLineEdit *shutterTimeEdit = nullptr;
    QComboBox *stagePortBox = nullptr;
    QLineEdit *xStepEdit = nullptr;
    QLineEdit *yStepEdit = nullptr;
    QLineEdit *columnEdit = nullptr;
    QLineEdit *rowEdit = nullptr;
    QLineEdit *interMovingEdit = nullptr;
    QPushButton *uvUpButton = nullptr;
    QPushButton *uvDownButton = nullptr;
    QLabel *keslPreview = nullptr;
    QLineEdit *maskPathEdit = nullptr;
    QPushButton *openButton = nullptr;
    QTableWidget *maskTable = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *delButton = nullptr;
    QPushButton *clearButton = nullptr;
    QPushButton *listUpButton = nullptr;
    QPushButton *listDownButton = nullptr;
    QLabel *listPreview = nullptr;
    QCheckBox *oneSpotBox = nullptr;
    QPushButton *stopButton = nullptr;
    QCheckBox *nsFlipBox = nullptr;
    QCheckBox *weFlipBox = nullptr;
    FileDialogs fileDialogs = FileDialogs::qtDialogs();
    // Where the keyboard focus was when the controls were locked for a run.
    QPointer<QWidget> focusBeforeLock;
    bool controlsLocked = false;

    // The run record's settings from the fields (run_settings.cpp), handed to
    // the station with the plan; the station keeps the record.
    RunSettings runSettings(int mode, const run::ExposurePlan &plan) const;
    void recordRunEnd(bool completed);

    // The action of the run under way or ended last (a Mode).
    int runMode = ModeIdle;
    RunOutcome lastOutcome;

    // The window is closing: what a run's end has to say goes to the message
    // log, nothing waits for a box; closeDeferred when the close waits for the
    // run to end.
    bool closingWindow = false;
    bool closeDeferred = false;
    // This close stopped a run: its box, held back while the window was
    // closing, is shown when the operator keeps the window after all.
    bool closeStoppedRun = false;
    // A stop signal came: the window closes once the run has ended, asking
    // nothing.
    bool stopSignalled = false;
    // The run's limits as given to the stop signals' bound.
    void publishStopBound();
    bool stopBoundPublished = false;
    // The board's open failure, said once the window is up.
    bool boardFailureToSay = false;
    void sayBoardOpenFailure();
    // A question to the lamp that a dosed action waits for is dropped: nothing
    // starts after the window's close has begun.
    void dropLampQuestion();
    // The start-up's shutter close a refused or ended run owes (core/station.h).
    void payStartupClose();

    // Jobs (job_window.cpp).
    void buildJobMenu();
    jobfields::Widgets jobWidgets() const;
    void sayWithoutBox(const QString &text);
    void watchJobFields();
    void updateJobModified();
    void rememberRecentJob(const QString &path);
    void openJobFromDialog();
    bool saveJobAs();
    bool confirmCloseWithChanges();
    // Before another job replaces the fields: false when the operator keeps them.
    bool confirmReplaceWithChanges();
    // The one question about changes not saved, before `what` ("closing",
    // "opening another job"); false when the operator cancels it or the save fails.
    bool changesSettled(const QString &beforeWhat);
    bool unusedMasksAccepted(const run::ExposurePlan &plan);
    job::Job openedJob;          // as opened or saved last: what "modified" compares with
    QString openJobPath;
    QString openJobSha256;
    QString baseTitle;
    bool noBoxes = false;
    bool closeConfirmed = false; // closing with changes asks once
    int lastEndKind = -1;        // run::RunEnd::Kind of the last run's end; -1 none
    bool lastReturnFailed = false; // the last run's way back to the origin failed
    // The last run ended with a box: after its exposures something failed (the
    // way back, the shutter close not acknowledged, the lamp lost).
    bool lastEndWithBox = false;
    // At a run's end: the status bar, the message log and (under --run)
    // standard error name the folder of its record.
    void sayRecordFolder();
    // The last run's exposures: some ran outside the timing tolerance.
    bool lastTimingOutside = false;
};
