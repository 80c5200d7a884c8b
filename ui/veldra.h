#pragma once

#include "ui/file_dialogs.h"
#include "ui/run_record.h"
#include "ui_veldra.h"

#include <QMainWindow>

class DMD;
class LC8;
class LC8Control;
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

    // Locks (false) or unlocks (true) the parameter controls while an action runs.
    void setControlsEnabled(bool enabled);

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

private:
    enum GridStep
    {
        GridMoved,
        GridFinished
    };

    void createDevices();
    void buildControls();

    // Parameters as the operator typed them, read when they are needed.
    int gridRows() const;
    int gridColumns() const;
    int interMovingMs() const;
    int shutterMs() const;
    int listTimeMs(int row) const;

    // Steps of a run.
    GridStep gridStep();
    void startInterMovingWait();
    void showMask(int msec);
    void selectListRow(int row);
    bool exposureTimesValid(int mode);
    bool blackFramePresent();
    bool framesOnBoard(const QStringList &paths);
    void beginAction(int mode);
    void endAction();
    void refuseAction();
    void warn(const QString &text);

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

    // Run state beyond the counters: whether an action runs, whether the mask it
    // showed last still waits for its black frame, and the run's two waits (so a
    // stop can cancel whichever is pending).
    bool actionRunning = false;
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
};
