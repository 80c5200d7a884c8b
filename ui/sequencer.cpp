// The exposure sequencer: the three actions (list exposure, preview walk,
// single-mask exposure) as a chain of events on the GUI thread. An exposure
// ends when the board shows the black frame (signalDMDCleared); the wait
// between spots is a single-shot timer; the stage walks a serpentine. Every
// device result is looked at where it comes; how a run ends (its end, the stop,
// a fault stop) is in run_ending.cpp.
#include "dmd/dmd.h"
#include "stage/tango_control.h"
#include "ui/veldra.h"
#include "uv/lc8_control.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Seconds typed by the operator, in whole milliseconds truncated toward zero.
// Text that does not convert counts as 0; values beyond an int are held at its
// limits rather than overflowing.
int millisecondsFromSeconds(const QString &text)
{
    const double ms = text.toDouble() * 1000.0;
    if (std::isnan(ms)) {
        return 0;
    }
    if (ms >= double(INT_MAX)) {
        return INT_MAX;
    }
    if (ms <= double(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(ms);
}

} // namespace

int VELDRA::gridRows() const
{
    return rowEdit->text().toInt(nullptr, 10);
}

int VELDRA::gridColumns() const
{
    return columnEdit->text().toInt(nullptr, 10);
}

int VELDRA::interMovingMs() const
{
    return millisecondsFromSeconds(interMovingEdit->text());
}

int VELDRA::shutterMs() const
{
    return millisecondsFromSeconds(shutterTimeEdit->text());
}

int VELDRA::listTimeMs(int row) const
{
    const QTableWidgetItem *cell = maskTable->item(row, 1);
    return cell ? cell->text().toInt(nullptr, 10) : 0;
}

VELDRA::GridStep VELDRA::gridStep()
{
    const int rows = gridRows();
    const int columns = gridColumns();
    const double x = xStepEdit->text().toDouble();
    const double y = yStepEdit->text().toDouble();
    stageColumn += 1;
    if (stageColumn < columns) {
        // Even rows run towards -X, odd rows back towards 0.
        const double dx = (stageRow % 2 == 0) ? -x : x;
        moveResult = tangoControl->MoveRel(dx, 0.0, 0.0, 0.0, 1);
        return moveResult == 0 ? GridMoved : GridMoveFailed;
    }
    stageRow += 1;
    stageColumn = 0;
    if (stageRow < rows) {
        moveResult = tangoControl->MoveRel(0.0, -y, 0.0, 0.0, 1);
        return moveResult == 0 ? GridMoved : GridMoveFailed;
    }
    return GridFinished;
}

void VELDRA::startInterMovingWait()
{
    interMovingTimer->start(std::max(0, interMovingMs()));
}

bool VELDRA::showMask(int msec)
{
    awaitingClear = true;
    const int status = dmd->showNext(msec);
    // Without a board nothing goes up: the rehearsal goes on on its own events.
    if (status != 0 && dmd->isBoardOpen()) {
        awaitingClear = false;
        faultStop(boardFault(static_cast<uint32_t>(status), false));
        return false;
    }
    recordMaskShown(msec);
    return true;
}

void VELDRA::showFirstMask()
{
    if (actMode == ModeList) {
        showMask(listTimeMs(listRow));
    } else {
        showMask(shutterMs());
    }
}

void VELDRA::openShutter()
{
    lc8Control->shutterOpen(0);
    if (!dmd->isBoardOpen()) {
        // A rehearsal shows nothing: it does not wait for the shutter.
        phase = PhaseRunning;
        showFirstMask();
        return;
    }
    // The command leaves the port only when the event loop runs again, and a
    // shutter takes time to open: the first mask waits for the lamp's
    // acknowledgement and then for the shutter to settle.
    phase = PhaseOpening;
    shutterOpenTimer->start(kShutterAckTimeoutMs);
}

void VELDRA::slotUVShutterOpened()
{
    if (!runGoing()) {
        return;
    }
    shutterAcknowledged = true;
    if (phase == PhaseOpening && shutterOpenTimer->isActive()) {
        shutterOpenTimer->stop();
        settleTimer->start(kShutterSettleMs);
    }
}

void VELDRA::slotOnShutterSettled()
{
    if (phase != PhaseOpening) {
        return;
    }
    phase = PhaseRunning;
    showFirstMask();
}

void VELDRA::slotOnShutterOpenTimeout()
{
    if (phase != PhaseOpening) {
        return;
    }
    // Whether the shutter opened is not known: it is told to close, and
    // nothing was exposed.
    lc8Control->shutterClose();
    dmd->stopDisplay();
    refuseAction();
    const QString text =
        QStringLiteral("The UV source on %1 did not acknowledge the shutter opening: \"S1OK\" did "
                       "not come within %2 s. The shutter close was sent and the exposure does "
                       "not start. Check the lamp's power and its cable.")
            .arg(lc8Control->portName())
            .arg(kShutterAckTimeoutMs / 1000);
    // The record was begun with the opening: it ends at the first spot, unexposed.
    recordFaultStop(text, 1, 1);
    warn(text);
}

void VELDRA::selectListRow(int row)
{
    maskTable->setCurrentItem(maskTable->item(row, 0));
}

void VELDRA::warn(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

bool VELDRA::exposureTimesValid(int mode)
{
    if (mode == ModeSingle) {
        if (shutterMs() < 1) {
            warn(QStringLiteral("The shutter time \"%1\" s is below 0.001 s or not a number. "
                                "The exposure does not start.")
                     .arg(shutterTimeEdit->text()));
            return false;
        }
        return true;
    }
    for (int row = 0; row < maskTable->rowCount(); ++row) {
        const QTableWidgetItem *cell = maskTable->item(row, 1);
        const QString text = cell ? cell->text() : QString();
        bool ok = false;
        const int ms = text.toInt(&ok, 10);
        if (!ok || ms < 1) {
            warn(QStringLiteral("Row %1 has the exposure time \"%2\": an exposure time is a whole "
                                "number of milliseconds, at least 1. The exposure does not start.")
                     .arg(row + 1)
                     .arg(text));
            return false;
        }
    }
    return true;
}

bool VELDRA::blackFramePresent()
{
    if (!dmd->isBoardOpen()) {
        return true; // without a board nothing is downloaded
    }
    const QFileInfo black(QDir::current().absoluteFilePath(QStringLiteral("allblack.bmp")));
    if (black.isFile()) {
        return true;
    }
    warn(
        QStringLiteral("The all-black frame \"allblack.bmp\" is missing from the working directory "
                       "%1. The exposure does not start.")
            .arg(QDir::toNativeSeparators(QDir::currentPath())));
    return false;
}

bool VELDRA::lampReady()
{
    if (!dmd->isBoardOpen() || lc8Control->isPortOpen()) {
        return true;
    }
    warn(QStringLiteral("The port %1 of the UV source is not open, so the shutter cannot be "
                        "opened. Choose the lamp's port on the \"Setting\" tab and press "
                        "\"Set\". The exposure does not start.")
             .arg(lc8Control->portName()));
    return false;
}

bool VELDRA::stageUsable() const
{
    return tangoControl->status == 0;
}

bool VELDRA::stageReady(int mode)
{
    const qint64 spots = qint64(std::max(gridRows(), 1)) * std::max(gridColumns(), 1);
    if (stageUsable() || spots <= 1) {
        return true; // one spot needs no stage
    }
    const QString library =
        tangoControl->status == -1
            ? QStringLiteral("The stage library \"Tango_DLL\" could not be loaded")
            : QStringLiteral("The stage library \"Tango_DLL\" lacks entry points the station "
                             "needs");
    warn(QStringLiteral("%1, so the stage cannot walk a grid of %2 spots. The %3 does not start; "
                        "on one spot a run needs no stage.")
             .arg(library)
             .arg(spots)
             .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure")));
    return false;
}

bool VELDRA::declareOrigin(int mode)
{
    if (!stageUsable()) {
        return true; // a run on one spot, without the stage
    }
    const int result = tangoControl->SetPos(0.0, 0.0, 0.0, 0.0);
    if (result == 0) {
        return true;
    }
    // Without an origin there is nothing to return to: nothing moves at all.
    warn(QStringLiteral("The stage did not take its present position as the origin of the run: "
                        "SetPos returned %1. The %2 does not start and the stage does not move. "
                        "Check the stage controller and its cable on %3.")
             .arg(result)
             .arg(mode == ModePreview ? QStringLiteral("preview") : QStringLiteral("exposure"))
             .arg(stagePort));
    return false;
}

bool VELDRA::framesOnBoard(const QStringList &paths)
{
    const int loaded = dmd->loadImages(paths, nsFlipBox->isChecked(), weFlipBox->isChecked());
    if (!dmd->isBoardOpen()) {
        // No board: the run goes on its own events as a rehearsal.
        if (loaded == DMD::LoadOk) {
            dmd->downloadImages();
        }
        return true;
    }
    if (loaded == DMD::LoadMirrorFailed) {
        warn(QStringLiteral("The mirrored copy \"%1\" could not be written. The exposure does not "
                            "start.")
                 .arg(QDir::toNativeSeparators(dmd->failedMirrorPath())));
        return false;
    }
    const int expected = 2 * paths.size();
    if (dmd->downloadImages() != 1 || !dmd->isDisplayReady() || dmd->framesOnBoard() != expected) {
        warn(QStringLiteral("The masks could not be put on the DMD board: %1 of %2 frames are on "
                            "it (a mask that does not convert, or not enough board memory). The "
                            "exposure does not start; the console and the running log say more.")
                 .arg(dmd->framesOnBoard())
                 .arg(expected));
        dmd->stopDisplay();
        return false;
    }
    return true;
}

void VELDRA::beginAction(int mode)
{
    setControlsEnabled(false);
    stopButton->setEnabled(true);
    actMode = mode;
    runMode = mode;
    stageColumn = 0;
    stageRow = 0;
    phase = PhaseRunning;
    awaitingClear = false;
    shutterAcknowledged = false;
    lampLost = false;
    waitingForClose = false;
    faulted = false;
    fault = RunFault();
    returnResult = 0;
    moveResult = 0;
    // A lamp that stops answering during the run is noticed within seconds.
    lc8Control->startWatch();
}

void VELDRA::endAction()
{
    lc8Control->stopWatch();
    setControlsEnabled(true);
    stopButton->setEnabled(false);
    phase = PhaseIdle;
    awaitingClear = false;
}

void VELDRA::refuseAction()
{
    endAction();
    actMode = ModeIdle;
    payStartupClose();
}

void VELDRA::slotAct1Clicked()
{
    const int n = maskTable->rowCount();
    if (phase != PhaseIdle || n < 1) {
        return;
    }
    if (!exposureTimesValid(ModeList) || !blackFramePresent() || !lampReady() ||
        !stageReady(ModeList)) {
        return;
    }
    QStringList paths;
    for (int row = 0; row < n; ++row) {
        paths << maskTable->item(row, 0)->data(Qt::UserRole).toString();
    }
    beginAction(ModeList);
    // The shutter opens only once the frames are on the board and the origin
    // is set.
    if (!framesOnBoard(paths)) {
        refuseAction();
        return;
    }
    if (!declareOrigin(ModeList)) {
        dmd->stopDisplay();
        refuseAction();
        return;
    }
    listRow = 0;
    selectListRow(0);
    recordRunStart(ModeList);
    openShutter();
}

void VELDRA::slotAct2Clicked()
{
    if (phase != PhaseIdle || !stageReady(ModePreview)) {
        return;
    }
    beginAction(ModePreview);
    if (!declareOrigin(ModePreview)) {
        refuseAction();
        return;
    }
    recordRunStart(ModePreview);
    const int w = interMovingMs();
    if (w <= 0) {
        slotOnAct2Timer();
    } else {
        previewTimer->start(w);
    }
}

void VELDRA::slotAct3Clicked()
{
    if (phase != PhaseIdle) {
        return;
    }
    if (!exposureTimesValid(ModeSingle) || !blackFramePresent() || !lampReady() ||
        !stageReady(ModeSingle)) {
        return;
    }
    beginAction(ModeSingle);
    if (!framesOnBoard(QStringList{maskPathEdit->text()})) {
        refuseAction();
        return;
    }
    if (!declareOrigin(ModeSingle)) {
        dmd->stopDisplay();
        refuseAction();
        return;
    }
    recordRunStart(ModeSingle);
    openShutter();
}

void VELDRA::slotOnAct2Timer()
{
    // A step left over from a stopped preview does nothing.
    if (phase != PhaseRunning || actMode != ModePreview) {
        return;
    }
    const int w = interMovingMs();
    switch (gridStep()) {
    case GridMoved:
        recordWalked();
        previewTimer->start(std::max(0, w));
        return;
    case GridMoveFailed:
        faultStop(moveFault());
        return;
    case GridFinished:
        endRun(RunOutcome::Completed);
        return;
    }
}

void VELDRA::slotDMDCleared()
{
    // Only the clear of the mask this run showed last moves the run on; one
    // left over from a stopped run, or a duplicate, is dropped.
    if (phase != PhaseRunning || !awaitingClear || !dmd->isLatestShowCleared()) {
        return;
    }
    awaitingClear = false;
    recordMaskCleared();
    if (const uint32_t status = dmd->latestClearStatus()) {
        // The timer's thread has sent the shutter close already.
        faultStop(boardFault(status, true));
        return;
    }
    if (actMode == ModeList && oneSpotBox->isChecked()) {
        listRow += 1;
        if (listRow < maskTable->rowCount()) {
            if (showMask(listTimeMs(listRow))) {
                selectListRow(listRow);
            }
            return;
        }
        listRow = 0;
    }
    startInterMovingWait();
}

void VELDRA::slotOnInterMovingTimerByDMD()
{
    if (phase != PhaseRunning) {
        return;
    }
    GridStep step;
    if (actMode == ModeList) {
        const int n = maskTable->rowCount();
        if (!oneSpotBox->isChecked()) {
            listRow += 1;
        }
        step = gridStep();
        if (step == GridMoved) {
            listRow = listRow % n;
            if (showMask(listTimeMs(listRow))) {
                selectListRow(listRow);
            }
            return;
        }
    } else if (actMode == ModeSingle) {
        step = gridStep();
        if (step == GridMoved) {
            showMask(shutterMs());
            return;
        }
    } else {
        return;
    }
    if (step == GridMoveFailed) {
        faultStop(moveFault());
    } else {
        endRun(RunOutcome::Completed);
    }
}
