#pragma once

#include "run/exposure_plan.h"
#include "ui/file_dialogs.h"
#include "ui/run_outcome.h"
#include "ui/run_record.h"
#include "ui_veldra.h"
#include "uv/lc8_control.h"

#include <QMainWindow>
#include <QPointer>

class DMD;
class LC8;
class PlanView;
class QCheckBox;
class QCloseEvent;
class QTimer;
class TangoControl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The station's only window: every control, the device objects and the
// completion events of an exposure run.
class VELDRA : public QMainWindow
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
    const RunSettings::LampIntensity &lastLampIntensity() const { return lampIntensity; }

    // Replaces the file dialogs of "Add" and "open" (Qt's static dialogs by
    // default); an empty function object keeps Qt's dialog for that one.
    void setFileDialogs(const FileDialogs &dialogs);

    // The run record's side of a fault stop: the text of its one box and the
    // spot (row and column from 1; for a failed move, the spot it was going
    // to). Ends the run's record as stopped by a fault.
    void recordFaultStop(const QString &boxText, int row, int column);

    // Sequencer modes, the values of actMode.
    enum Mode
    {
        ModeIdle = 0,
        ModeList = 1,
        ModePreview = 2,
        ModeSingle = 3
    };

    // How the last run ended; a run that was refused before it began leaves
    // it as it was.
    const RunOutcome &lastRunOutcome() const { return lastOutcome; }

    // After the lamp acknowledged the shutter opening, the first mask waits this
    // long, so that the shutter is fully open when it goes up.
    static constexpr int kShutterSettleMs = 100;
    // The longest wait for the lamp to acknowledge the shutter opening or closing.
    static constexpr int kShutterAckTimeoutMs = 2000;

protected:
    // Closing in the middle of a run stops it first.
    void closeEvent(QCloseEvent *event) override;

private slots:
    // Devices and port settings (devices.cpp).
    void slotUVIntensity(int percent);
    void slotSetUVComPort();
    void slotSetStageComPort();

    // Exposure sequencer (sequencer.cpp).
    void slotAct1Clicked();
    void slotAct2Clicked();
    void slotAct3Clicked();
    void slotOnAct2Timer();

    // Mask list and single mask (mask_list.cpp).
    void slotKESLMaskBtnClicked();
    void slotAddListBtnClicked();
    void slotDeleteListBtnClicked();
    void slotClearListBtnClicked();
    void slotUpListBtnClicked();
    void slotDownListBtnClicked();
    void slotListCurrentRowChanged(int currentRow, int currentColumn, int previousRow,
                                   int previousColumn);

    // Exposure sequencer, continued (sequencer.cpp).
    void slotDMDCleared();
    void slotOnInterMovingTimerByDMD();
    void slotActionStopBtnClicked();

    // The lamp's answers during a run, and the run's shutter waits
    // (devices.cpp, sequencer.cpp, run_ending.cpp).
    void slotUVConnected();
    void slotUVError(LC8Control::LC8ControlError error);
    void slotUVShutterOpened();
    void slotOnShutterOpenTimeout();
    void slotOnShutterSettled();
    void slotUVShutterCloseAcknowledged();
    void slotOnShutterCloseTimeout();

private:
    enum GridStep
    {
        GridMoved,
        GridMoveFailed,
        GridFinished
    };

    // Where a run is: waiting for the shutter to open (a mask goes up only once
    // the lamp has acknowledged it and the shutter has settled), exposing or
    // walking, or ended and waiting for the lamp to acknowledge the close.
    enum RunPhase
    {
        PhaseIdle,
        PhaseOpening,
        PhaseRunning,
        PhaseClosing
    };

    // What failed in a run: a sentence saying what, where and the device's
    // status, and what the operator should check; the spot as the operator
    // counts rows and columns, from 1.
    struct RunFault
    {
        QString what;
        QString check;
        int row = 0;
        int column = 0;
    };

    void createDevices();
    void buildControls();

    // The plan on the central area (plan_wiring.cpp): made again from the
    // fields whenever one of them changes.
    void buildPlanView();
    void updatePlanView();
    PlanView *planView = nullptr;

    // Parameters as the operator typed them, read when they are needed.
    int gridRows() const;
    int gridColumns() const;
    int interMovingMs() const;
    int shutterMs() const;
    int listTimeMs(int row) const;

    // Steps of a run.
    GridStep gridStep();
    void startInterMovingWait();
    bool showMask(int msec);
    void showFirstMask();
    void openShutter();
    void selectListRow(int row);
    bool exposureTimesValid(int mode);
    bool blackFramePresent();
    bool lampReady();
    bool stageUsable() const;
    bool stageReady(int mode);
    bool declareOrigin(int mode);
    bool framesOnBoard(const QStringList &paths);
    void beginAction(int mode);
    void endAction();
    void refuseAction();
    void warn(const QString &text);
    bool runGoing() const { return phase == PhaseOpening || phase == PhaseRunning; }

    // How a run ends (run_ending.cpp).
    int spotRow() const;
    int spotColumn() const;
    QString shownMaskName() const;
    RunFault boardFault(uint32_t status, bool maskDown) const;
    RunFault moveFault() const;
    RunFault lampFault(LC8Control::LC8ControlError error) const;
    void faultStop(const RunFault &fault);
    void endRun(RunOutcome::Kind kind);
    void settleRun();
    QString runMessage(bool closeUnconfirmed) const;
    void runEnded(const RunOutcome &outcome);

    Ui::VELDRAClass ui;
    LC8 *lc8 = nullptr;
    LC8Control *lc8Control = nullptr;
    DMD *dmd = nullptr;
    TangoControl *tangoControl = nullptr;
    QPushButton *listActionButton = nullptr;
    QPushButton *previewButton = nullptr;
    QPushButton *keslActionButton = nullptr;
    int actMode = 0;
    int stageRow = 0;
    int stageColumn = 0;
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
    int listRow = 0;
    QCheckBox *oneSpotBox = nullptr;
    QPushButton *stopButton = nullptr;
    QCheckBox *nsFlipBox = nullptr;
    QCheckBox *weFlipBox = nullptr;
    FileDialogs fileDialogs = FileDialogs::qtDialogs();
    // Where the keyboard focus was when the controls were locked for a run.
    QPointer<QWidget> focusBeforeLock;
    bool controlsLocked = false;
    RunSettings::LampIntensity lampIntensity;

    // Run state beyond the counters: where the run is, whether the mask it
    // showed last still waits for its black frame, and the run's waits (so a
    // stop can cancel whichever is pending).
    RunPhase phase = PhaseIdle;
    bool awaitingClear = false;
    QTimer *interMovingTimer = nullptr;
    QTimer *previewTimer = nullptr;

    // The run record (run_record_hooks.cpp): made at the first run; the mask up
    // now, until its clear comes.
    void recordRunStart(int mode);
    void recordSpot(int &row, int &column) const;
    void recordMaskShown(int msec);
    void recordMaskCleared();
    void recordShownMask();
    void recordWalked();
    void recordRunEnd(bool completed);
    RunRecord *runRecord = nullptr;
    RunRecord::Exposure shownForRecord;
    bool maskUpForRecord = false;
    QTimer *shutterOpenTimer = nullptr;
    QTimer *settleTimer = nullptr;
    QTimer *shutterCloseTimer = nullptr;

    // What the ending of the run has to tell: the lamp acknowledged the opening
    // (so its close is waited for), the lamp was lost, the fault that stopped
    // the run, what the return to the origin gave, the move that failed.
    bool shutterAcknowledged = false;
    bool lampLost = false;
    bool waitingForClose = false;
    bool faulted = false;
    RunFault fault;
    RunOutcome::Kind endingKind = RunOutcome::Completed;
    int runMode = ModeIdle;
    int returnResult = 0;
    int moveResult = 0;
    RunOutcome lastOutcome;
    QString stagePort;

    // The window is closing: what a run's end has to say goes to the message
    // log, nothing waits for a box; closeDeferred when the close waits for the
    // run to end.
    bool closingWindow = false;
    bool closeDeferred = false;
    // The lamp came under control while a run was starting: the shutter close
    // of the start-up is sent once that run has ended or was refused.
    bool startupCloseOwed = false;
    void payStartupClose();
};
