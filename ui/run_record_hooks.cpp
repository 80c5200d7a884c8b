// The main window's side of the run record (ui/run_record.h): the settings as
// the run reads them at its start, each exposure with its spot and timing, and
// the end with its outcome. The sequencer calls these at a few points; none of
// them waits for a file.
#include "dmd/dmd.h"
#include "ui/run_record.h"
#include "ui/veldra.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>

void VELDRA::recordRunStart(int mode)
{
    if (runRecord == nullptr) {
        runRecord = new RunRecord(this);
    }
    RunSettings s;
    s.action = mode == ModeList     ? RunSettings::List
               : mode == ModeSingle ? RunSettings::Single
                                    : RunSettings::Preview;
    s.rows = std::max(1, gridRows());
    s.columns = std::max(1, gridColumns());
    s.stepXmm = xStepEdit->text().toDouble();
    s.stepYmm = yStepEdit->text().toDouble();
    s.waitMs = std::max(0, interMovingMs());
    s.nsFlip = nsFlipBox->isChecked();
    s.weFlip = weFlipBox->isChecked();
    s.oneSpot = oneSpotBox->isChecked();
    s.shutterMs = shutterMs();
    if (mode != ModePreview) {
        // The frame list holds each mask as the board got it, then the black frame.
        const std::vector<std::string> frames = dmd->frameList();
        QStringList files;
        if (mode == ModeList) {
            for (int row = 0; row < maskTable->rowCount(); ++row) {
                files << maskTable->item(row, 0)->data(Qt::UserRole).toString();
            }
        } else {
            files << maskPathEdit->text();
        }
        for (int i = 0; i < files.size(); ++i) {
            const std::size_t frame = std::size_t(2 * i);
            s.masks.append(
                {files[i],
                 frame < frames.size() ? QFile::decodeName(frames[frame].c_str()) : files[i],
                 mode == ModeList ? listTimeMs(i) : s.shutterMs});
        }
    }
    s.uvPort = uvPortBox->currentText();
    s.stagePort = stagePortBox->currentText();
    s.boardOpen = dmd->isBoardOpen();
    s.boardKind = dmd->boardKind();
    s.boardMemoryBytes = dmd->boardMemoryBytes();
    runRecord->begin(s);
    if (mode == ModePreview) {
        runRecord->walked(1, 1);
    }
}

void VELDRA::recordSpot(int &row, int &column) const
{
    // The walk's counters say how far into the row it is; odd rows run back.
    const int columns = runRecord->runSettings().columns;
    row = stageRow + 1;
    column = stageRow % 2 == 0 ? stageColumn + 1 : columns - stageColumn;
}

void VELDRA::recordMaskShown(int msec)
{
    if (runRecord == nullptr || !runRecord->isRunning()) {
        return;
    }
    shownForRecord = RunRecord::Exposure();
    recordSpot(shownForRecord.row, shownForRecord.column);
    shownForRecord.mask = actMode == ModeList ? listRow : 0;
    shownForRecord.timeMs = msec;
    shownForRecord.upAt = std::chrono::steady_clock::now();
    maskUpForRecord = true;
}

void VELDRA::recordMaskCleared()
{
    recordShownMask();
}

void VELDRA::recordShownMask()
{
    if (runRecord == nullptr || !maskUpForRecord) {
        return;
    }
    maskUpForRecord = false;
    // Its black frame may have come just before a stop whose clear never
    // reached the sequencer; without one, a stop took the mask down and nobody
    // timed it.
    if (dmd->isLatestShowCleared()) {
        const DMD::ShowTiming timing = dmd->lastShowTiming();
        shownForRecord.upAt = timing.maskUpAt;
        shownForRecord.downAt = timing.blackCalledAt;
    }
    runRecord->exposed(shownForRecord);
}

void VELDRA::recordWalked()
{
    if (runRecord != nullptr && runRecord->isRunning()) {
        int row = 0, column = 0;
        recordSpot(row, column);
        runRecord->walked(row, column);
    }
}

void VELDRA::recordRunEnd(bool completed)
{
    if (runRecord == nullptr) {
        return;
    }
    recordShownMask(); // a mask up when the stop came was exposed too
    runRecord->finish(completed ? RunRecord::Completed : RunRecord::StoppedByOperator);
}

void VELDRA::recordFaultStop(const QString &boxText, int row, int column)
{
    if (runRecord == nullptr) {
        return;
    }
    recordShownMask();
    runRecord->faultStop(boxText, row, column);
}
