// The unit switches as the operator uses them: a switch between a time and a
// dose converts what is typed, so that the exposure stays what it was, at the
// irradiance the panel's intensity gives (the calibration on "Setting" at the
// intensity the lamp last reported: what the grey times beside the doses are
// worked out at). Without such an irradiance nothing can be converted: the
// operator is asked before the values are cleared, and a "Cancel" puts the
// switch back. A switch set by a job (setUnit) converts nothing: the job's
// values come in the job's unit.
//
// The list's edits ("Add", "Del", "Clear", "Up", "Down", a cell typed, a
// conversion) are undone one at a time with Ctrl+Z (Ctrl+Shift+Z or Ctrl+Y
// again) while the keyboard is on the "List" tab; each step keeps the whole
// list and its unit, which is cheap for lists of hundreds of rows.
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "ui/mask_path_cell.h"
#include "ui/plan_fields.h"
#include "ui/preview_picture.h"
#include "ui/unit_conversion.h"
#include "ui/veldra.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// One step of the list's undo: the list before and after it.
class ListEdit : public QUndoCommand
{
public:
    using Restore = std::function<void(bool after)>;
    explicit ListEdit(Restore restore) : restore(std::move(restore)) {}
    void undo() override { restore(false); }
    void redo() override
    {
        // Pushed once the edit is made: only a redo after an undo restores.
        if (pushed) {
            restore(true);
        }
        pushed = true;
    }

private:
    Restore restore;
    bool pushed = false;
};

// What a switch converts, in the unit it was in: "The list's times", "The
// shutter dose".
QString convertedWhat(const QString &owner, bool plural, DoseUnitBox::Unit from)
{
    const bool dose = from == DoseUnitBox::Dose;
    const char *noun = plural ? (dose ? "doses" : "times") : (dose ? "dose" : "time");
    return QStringLiteral("The %1 %2").arg(owner, QLatin1String(noun));
}

} // namespace

void VELDRA::buildUnitSwitches()
{
    listConversionNote = new QLabel;
    listConversionNote->setObjectName(QStringLiteral("listConversionNote"));
    listConversionNote->setWordWrap(true);
    auto *listLayout = qobject_cast<QVBoxLayout *>(ui.tab->layout());
    // Under the unit switch's row, which is under the list.
    listLayout->insertWidget(listLayout->indexOf(maskTable) + 2, listConversionNote);

    connect(listUnitBox, &DoseUnitBox::unitChosen, this, &VELDRA::listUnitChosen);
    connect(shutterUnitBox, &DoseUnitBox::unitChosen, this,
            [this](DoseUnitBox::Unit from, DoseUnitBox::Unit to) {
                fieldUnitChosen(shutterTimeEdit, shutterUnitBox,
                                convertedWhat(QStringLiteral("shutter"), false, from), from, to);
            });
    DoseUnitBox *designUnit = designTab->doseTimeField()->unitBox();
    auto *designEdit = designTab->findChild<QLineEdit *>(QStringLiteral("designTimeEdit"));
    connect(designUnit, &DoseUnitBox::unitChosen, this,
            [this, designUnit, designEdit](DoseUnitBox::Unit from, DoseUnitBox::Unit to) {
                fieldUnitChosen(designEdit, designUnit,
                                convertedWhat(QStringLiteral("design's"), false, from), from, to);
            });

    listUndo = new QUndoStack(this);
    lastListState = listState();
    const QAbstractItemModel *list = maskTable->model();
    connect(list, &QAbstractItemModel::dataChanged, this, &VELDRA::noteListEdit);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &VELDRA::noteListEdit);
    auto *undo = new QShortcut(QKeySequence::Undo, ui.tab);
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, listUndo, &QUndoStack::undo);
    // Both habits, whatever the platform calls "Redo"; each sequence once, as
    // a sequence bound twice would do neither.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z),
                                     QKeySequence(Qt::CTRL + Qt::Key_Y)}) {
        if (!redoKeys.contains(keys)) {
            redoKeys << keys;
        }
    }
    for (const QKeySequence &keys : redoKeys) {
        auto *redo = new QShortcut(keys, ui.tab);
        redo->setContext(Qt::WidgetWithChildrenShortcut);
        connect(redo, &QShortcut::activated, listUndo, &QUndoStack::redo);
    }
}

bool VELDRA::convertTyped(const QString &what, DoseUnitBox::Unit from, DoseUnitBox::Unit to,
                          QStringList &texts, QString *said)
{
    bool typed = false;
    for (const QString &t : texts) {
        typed = typed || !t.trimmed().isEmpty();
    }
    if (!typed) {
        return true; // nothing to convert
    }
    const std::optional<double> irradiance = panelIrradiance();
    if (!irradiance) {
        const QString why = panelIrradianceText(panelPercent(), irradiance);
        QMessageBox box(QMessageBox::Question, windowTitle(),
                        QStringLiteral("%1 cannot be converted to %2: no irradiance is known "
                                       "%3. Clear and switch to %2? \"Cancel\" keeps %4.")
                            .arg(what, unitconv::unitName(to), why, unitconv::unitName(from)),
                        QMessageBox::NoButton, this);
        QPushButton *clear = box.addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        if (box.clickedButton() != clear) {
            return false;
        }
        for (QString &t : texts) {
            t.clear();
        }
        *said = QStringLiteral("%1 cleared, not converted: no irradiance is known %2")
                    .arg(what, why);
        return true;
    }
    int left = 0;
    for (QString &t : texts) {
        if (t.trimmed().isEmpty()) {
            continue;
        }
        if (const std::optional<QString> c = unitconv::convert(t, from, to, *irradiance)) {
            t = *c;
        } else {
            ++left;
        }
    }
    *said = unitconv::convertedText(what, from, to, *irradiance, panelPercent().value_or(0), left);
    return true;
}

void VELDRA::sayConverted(const QString &said)
{
    if (said.isEmpty()) {
        return;
    }
    statusBar()->showMessage(said, 15000);
    qInfo().noquote() << said;
}

void VELDRA::listUnitChosen(DoseUnitBox::Unit from, DoseUnitBox::Unit to)
{
    QStringList cells = listState().cells;
    QString said;
    if (!convertTyped(convertedWhat(QStringLiteral("list's"), true, from), from, to, cells,
                      &said)) {
        ++listEditDepth;
        listUnitBox->setUnit(from);
        --listEditDepth;
        return;
    }
    editList([this, &cells] {
        for (int row = 0; row < maskTable->rowCount() && row < cells.size(); ++row) {
            if (QTableWidgetItem *cell = maskTable->item(row, 1)) {
                cell->setText(cells[row]);
            }
        }
    });
    // Under the list, it says what the cells were converted at.
    const std::optional<double> irradiance = panelIrradiance();
    listConversionNote->setText(
        irradiance ? unitconv::convertedText(QString(), from, to, *irradiance,
                                             panelPercent().value_or(0), 0)
                   : said);
    sayConverted(said);
}

void VELDRA::fieldUnitChosen(QLineEdit *edit, DoseUnitBox *box, const QString &what,
                             DoseUnitBox::Unit from, DoseUnitBox::Unit to)
{
    QStringList texts{edit->text()};
    QString said;
    if (!convertTyped(what, from, to, texts, &said)) {
        box->setUnit(from);
        return;
    }
    edit->setText(texts.first());
    sayConverted(said);
}

VELDRA::ListState VELDRA::listState() const
{
    ListState s;
    s.unit = int(listUnitBox->unit());
    for (int row = 0; row < maskTable->rowCount(); ++row) {
        const QTableWidgetItem *mask = maskTable->item(row, 0);
        const QTableWidgetItem *cell = maskTable->item(row, 1);
        s.masks << (mask != nullptr ? mask->data(Qt::UserRole).toString() : QString());
        s.cells << (cell != nullptr ? cell->text() : QString());
    }
    return s;
}

void VELDRA::restoreListState(const ListState &s)
{
    ++listEditDepth;
    listUnitBox->setUnit(DoseUnitBox::Unit(s.unit));
    maskTable->setRowCount(0);
    maskTable->setRowCount(s.masks.size());
    for (int row = 0; row < s.masks.size(); ++row) {
        maskTable->setItem(row, 0, new MaskPathItem(s.masks[row]));
        maskTable->setItem(row, 1, new QTableWidgetItem(s.cells.value(row)));
    }
    --listEditDepth;
    lastListState = s;
    listConversionNote->clear();
    listActionButton->setEnabled(maskTable->rowCount() > 0);
    if (maskTable->rowCount() == 0) {
        listPreview->setPixmap(emptyPreviewPicture());
    }
}

void VELDRA::editList(const std::function<void()> &change)
{
    ++listEditDepth;
    change();
    --listEditDepth;
    noteListEdit();
}

void VELDRA::noteListEdit()
{
    if (listEditDepth > 0 || listUndo == nullptr) {
        return;
    }
    const ListState now = listState();
    if (now == lastListState) {
        return;
    }
    const ListState before = lastListState;
    lastListState = now;
    listConversionNote->clear();
    listUndo->push(new ListEdit(
        [this, before, now](bool after) { restoreListState(after ? now : before); }));
}
