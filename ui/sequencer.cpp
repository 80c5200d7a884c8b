// The exposure sequencer: the three actions (list exposure, preview walk,
// single-mask exposure) and their stop, as a chain of events on the GUI thread.
// An exposure ends when the board shows the black frame (signalDMDCleared); the
// wait between spots is a single-shot timer; the stage walks a serpentine.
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
        tangoControl->MoveRel(dx, 0.0, 0.0, 0.0, 1);
        return GridMoved;
    }
    stageRow += 1;
    stageColumn = 0;
    if (stageRow < rows) {
        tangoControl->MoveRel(0.0, -y, 0.0, 0.0, 1);
        return GridMoved;
    }
    return GridFinished;
}

void VELDRA::startInterMovingWait()
{
    interMovingTimer->start(std::max(0, interMovingMs()));
}

void VELDRA::showMask(int msec)
{
    awaitingClear = true;
    dmd->showNext(msec);
    recordMaskShown(msec);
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
    stageColumn = 0;
    stageRow = 0;
    actionRunning = true;
    awaitingClear = false;
}

void VELDRA::endAction()
{
    setControlsEnabled(true);
    stopButton->setEnabled(false);
    actionRunning = false;
    awaitingClear = false;
}

void VELDRA::refuseAction()
{
    endAction();
    actMode = ModeIdle;
}

void VELDRA::slotAct1Clicked()
{
    const int n = maskTable->rowCount();
    if (actionRunning || n < 1) {
        return;
    }
    if (!exposureTimesValid(ModeList) || !blackFramePresent()) {
        return;
    }
    QStringList paths;
    for (int row = 0; row < n; ++row) {
        paths << maskTable->item(row, 0)->data(Qt::UserRole).toString();
    }
    beginAction(ModeList);
    // The shutter opens only once the frames are on the board.
    if (!framesOnBoard(paths)) {
        refuseAction();
        return;
    }
    tangoControl->SetPos(0.0, 0.0, 0.0, 0.0);
    listRow = 0;
    selectListRow(0);
    const int t = listTimeMs(0);
    recordRunStart(ModeList);
    lc8Control->shutterOpen(0);
    showMask(t);
}

void VELDRA::slotAct2Clicked()
{
    if (actionRunning) {
        return;
    }
    beginAction(ModePreview);
    tangoControl->SetPos(0.0, 0.0, 0.0, 0.0);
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
    if (actionRunning) {
        return;
    }
    if (!exposureTimesValid(ModeSingle) || !blackFramePresent()) {
        return;
    }
    beginAction(ModeSingle);
    if (!framesOnBoard(QStringList{maskPathEdit->text()})) {
        refuseAction();
        return;
    }
    tangoControl->SetPos(0.0, 0.0, 0.0, 0.0);
    const int s = shutterMs();
    recordRunStart(ModeSingle);
    lc8Control->shutterOpen(0);
    showMask(s);
}

void VELDRA::slotOnAct2Timer()
{
    // A step left over from a stopped preview does nothing.
    if (!actionRunning || actMode != ModePreview) {
        return;
    }
    const int w = interMovingMs();
    if (gridStep() == GridMoved) {
        recordWalked();
        previewTimer->start(std::max(0, w));
        return;
    }
    tangoControl->MoveAbs(0.0, 0.0, 0.0, 0.0, 1);
    endAction();
    recordRunEnd(true);
}

void VELDRA::slotDMDCleared()
{
    // Only the clear of the mask this run showed last moves the run on; one
    // left over from a stopped run, or a duplicate, is dropped.
    if (!actionRunning || !awaitingClear || !dmd->isLatestShowCleared()) {
        return;
    }
    awaitingClear = false;
    recordMaskCleared();
    if (actMode == ModeList && oneSpotBox->isChecked()) {
        listRow += 1;
        if (listRow < maskTable->rowCount()) {
            showMask(listTimeMs(listRow));
            selectListRow(listRow);
            return;
        }
        listRow = 0;
    }
    startInterMovingWait();
}

void VELDRA::slotOnInterMovingTimerByDMD()
{
    if (!actionRunning) {
        return;
    }
    GridStep step;
    if (actMode == ModeList) {
        const int n = maskTable->rowCount();
        if (oneSpotBox->isChecked()) {
            step = gridStep();
            if (step == GridMoved) {
                showMask(listTimeMs(listRow));
                selectListRow(listRow);
            }
        } else {
            listRow += 1;
            step = gridStep();
            if (step == GridMoved) {
                listRow = listRow % n;
                showMask(listTimeMs(listRow));
                selectListRow(listRow);
            }
        }
    } else if (actMode == ModeSingle) {
        step = gridStep();
        if (step == GridMoved) {
            showMask(shutterMs());
        }
    } else {
        return;
    }
    if (step == GridFinished) {
        lc8Control->shutterClose();
        tangoControl->MoveAbs(0.0, 0.0, 0.0, 0.0, 1);
        endAction();
        dmd->stopDisplay();
        recordRunEnd(true);
    }
}

void VELDRA::slotActionStopBtnClicked()
{
    // Nothing pending from this run may act afterwards, in this run or the next.
    interMovingTimer->stop();
    previewTimer->stop();
    lc8Control->shutterClose();
    dmd->cancelShow();
    tangoControl->MoveAbs(0.0, 0.0, 0.0, 0.0, 1);
    setControlsEnabled(true);
    stopButton->setEnabled(false);
    actMode = ModeIdle;
    actionRunning = false;
    awaitingClear = false;
    recordRunEnd(false);
}

void VELDRA::closeEvent(QCloseEvent *event)
{
    // Closing in the middle of a run first ends it safely: shutter closed,
    // display stopped, stage back at the origin.
    if (actionRunning) {
        slotActionStopBtnClicked();
    }
    event->accept();
}
