// The "List" tab's mask table with its buttons and preview, and the single
// mask of the "KE-SL" tab.

#include "ui/design_tab.h"
#include "ui/dose_series_tab.h"
#include "ui/veldra.h"

#include "dmd/dmd.h"
#include "dmd/mask_file_check.h"
#include "ui/mask_path_cell.h"
#include "ui/preview_picture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

const char *const kDialogCaption = "Open Mask";
const char *const kDialogFilter = "Image (*.bmp)";
const char *const kDefaultTime = "100";

// Exchanges the items of two rows, each keeping its column, so that a row's
// path, path data and time (edits included) travel together.
void swapRows(QTableWidget *table, int row, int otherRow)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        QTableWidgetItem *item = table->takeItem(row, column);
        QTableWidgetItem *otherItem = table->takeItem(otherRow, column);
        table->setItem(row, column, otherItem);
        table->setItem(otherRow, column, item);
    }
}

} // namespace

void VELDRA::setFileDialogs(const FileDialogs &dialogs)
{
    const FileDialogs qt = FileDialogs::qtDialogs();
    fileDialogs.openFileNames = dialogs.openFileNames ? dialogs.openFileNames : qt.openFileNames;
    fileDialogs.openFileName = dialogs.openFileName ? dialogs.openFileName : qt.openFileName;
    if (designTab != nullptr) {
        designTab->setFileDialogs(fileDialogs);
    }
    if (doseSeriesTab != nullptr) {
        doseSeriesTab->setFileDialogs(fileDialogs);
    }
}

void VELDRA::slotKESLMaskBtnClicked()
{
    const QString path = fileDialogs.openFileName(this, QLatin1String(kDialogCaption), QString(),
                                                  QLatin1String(kDialogFilter));
    if (path.isEmpty()) {
        // Cancelled: the earlier choice stays as it was.
        return;
    }
    // A file the board cannot take is named now, not when a run is refused.
    const QString problem = dmd->maskFileProblem(path);
    if (!problem.isEmpty()) {
        QMessageBox::warning(
            this, windowTitle(),
            maskcheck::boxText(QStringLiteral("The mask was not opened:"), {problem}));
        return;
    }
    keslPreview->setPixmap(previewPicture(path));
    maskPathEdit->setText(path);
    keslActionButton->setEnabled(true);
}

void VELDRA::slotAddListBtnClicked()
{
    QStringList paths = fileDialogs.openFileNames(this, QLatin1String(kDialogCaption), QString(),
                                                  QLatin1String(kDialogFilter));
    paths.sort(Qt::CaseSensitive);
    if (paths.isEmpty()) {
        return;
    }
    // Files the board cannot take are left out, all named in one box; the rest
    // are added.
    QStringList problems;
    // One step of undo for every file added at once.
    editList([&] {
        for (const QString &path : paths) {
            const QString problem = dmd->maskFileProblem(path);
            if (!problem.isEmpty()) {
                problems << problem;
                continue;
            }
            auto *maskItem = new MaskPathItem(path);
            auto *timeItem = new QTableWidgetItem(QLatin1String(kDefaultTime));
            const int row = maskTable->rowCount();
            maskTable->setRowCount(row + 1);
            maskTable->setItem(row, 0, maskItem);
            maskTable->setItem(row, 1, timeItem);
        }
    });
    if (maskTable->rowCount() > 0) {
        listActionButton->setEnabled(true);
    }
    if (!problems.isEmpty()) {
        QMessageBox::warning(
            this, windowTitle(),
            maskcheck::boxText(problems.size() == 1 ? QStringLiteral("This file was not added:")
                                                    : QStringLiteral("These files were not added:"),
                               problems));
    }
}

void VELDRA::slotDeleteListBtnClicked()
{
    // Only the current row goes, however many rows are selected.
    const int row = maskTable->currentRow();
    if (maskTable->rowCount() > 0 && row >= 0) {
        editList([this, row] { maskTable->removeRow(row); });
    }
    if (maskTable->rowCount() == 0) {
        listActionButton->setEnabled(false);
        listPreview->setPixmap(emptyPreviewPicture());
    }
}

void VELDRA::slotClearListBtnClicked()
{
    // Undone in one step, every row back.
    editList([this] {
        const int rows = maskTable->rowCount();
        for (int i = 0; i < rows; ++i) {
            maskTable->removeRow(0);
        }
    });
    listActionButton->setEnabled(false);
    // An empty list previews no mask.
    listPreview->setPixmap(emptyPreviewPicture());
}

void VELDRA::slotUpListBtnClicked()
{
    const int row = maskTable->currentRow();
    if (row <= 0) {
        return;
    }
    editList([this, row] { swapRows(maskTable, row, row - 1); });
    maskTable->setCurrentCell(row - 1, 0);
}

void VELDRA::slotDownListBtnClicked()
{
    const int row = maskTable->currentRow();
    if (row < 0 || row >= maskTable->rowCount() - 1) {
        return;
    }
    editList([this, row] { swapRows(maskTable, row, row + 1); });
    maskTable->setCurrentCell(row + 1, 0);
}

void VELDRA::slotListCurrentRowChanged(int currentRow, int /*currentColumn*/, int /*previousRow*/,
                                       int /*previousColumn*/)
{
    if (currentRow < 0) {
        // No current cell any more: the preview keeps its last picture.
        return;
    }
    // The mask cell names the picture, whichever column is current.
    const QTableWidgetItem *maskItem = maskTable->item(currentRow, 0);
    listPreview->setPixmap(previewPicture(maskItem != nullptr ? maskItem->text() : QString()));
}
