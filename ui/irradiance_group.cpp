/*
 * Shows, edits and saves the irradiance calibration of one configuration folder. The constructor
 * builds the table, buttons and age box, then load() reads the file into `good` and fillTable()
 * copies its rows into cells. Each edit, added or removed row and age change goes through check().
 * check() rebuilds the rows from cell text, marks bad ones, and when all are good replaces `good`,
 * saves if asked and emits calibrationChanged(). showState() then paints old dates and writes the
 * line below the table. `filling` stays set while this code writes cells itself, so the
 * itemChanged those writes fire starts no check.
 */
#include "ui/irradiance_group.h"

#include "dose/irradiance_file.h"

#include <QBrush>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column indices of the table; ColumnCount stays last so that it counts the columns and sizes
// kHeaders.
enum Column
{
    IntensityColumn,
    IrradianceColumn,
    MeasuredColumn,
    NoteColumn,
    ColumnCount,
};

const char *const kHeaders[ColumnCount] = {"Intensity (%)", "Irradiance (mW/cm²)", "Measured", "Note"};
const QColor kBadColour(255, 170, 170);
constexpr int kMaxAgeLimitDays = 365;

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QString numberText(double v)
{
    // Up to ten significant digits with no trailing zeros, so 12.5 shows as "12.5".
    return QString::number(v, 'g', 10);
}

} // namespace

const QColor &IrradianceGroup::oldColour()
{
    // Built on the first call; the returned reference stays valid for the rest of the program.
    static const QColor orange(255, 165, 0);
    return orange;
}

IrradianceGroup::IrradianceGroup(const QString &configFolder, QWidget *parent)
    : QGroupBox(QStringLiteral("Irradiance"), parent), folder(configFolder)
{
    auto *layout = new QVBoxLayout(this);
    table = new QTableWidget(0, ColumnCount, this);
    table->setObjectName(QStringLiteral("irradianceTable"));
    QStringList headers;
    for (const char *h : kHeaders) {
        headers << QString::fromUtf8(h);
    }
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    // Every header whole ("Irradiance (mW/cm²)"); the note takes what is left.
    for (int c = IntensityColumn; c < NoteColumn; ++c) {
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table);

    auto *buttons = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("Add row"), this);
    addButton->setObjectName(QStringLiteral("addIrradianceRow"));
    removeButton = new QPushButton(QStringLiteral("Remove row"), this);
    removeButton->setObjectName(QStringLiteral("removeIrradianceRow"));
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();
    buttons->addWidget(new QLabel(QStringLiteral("Old after (days) :"), this));
    ageBox = new QSpinBox(this);
    ageBox->setObjectName(QStringLiteral("irradianceMaxAge"));
    ageBox->setRange(0, kMaxAgeLimitDays);
    ageBox->setValue(dose::kDefaultMaxAgeDays);
    buttons->addWidget(ageBox);
    layout->addLayout(buttons);

    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("irradianceState"));
    stateLabel->setWordWrap(true);
    layout->addWidget(stateLabel);

    // Runs before the signals are connected, so filling the table and setting the stored age start
    // no check and write nothing.
    load();

    connect(addButton, &QPushButton::clicked, this, &IrradianceGroup::addRow);
    connect(removeButton, &QPushButton::clicked, this, &IrradianceGroup::removeRow);
    connect(table, &QTableWidget::itemChanged, this, &IrradianceGroup::tableEdited);
    // An age change re-checks with saving, so a good table is written again with the new age; with
    // a bad row nothing is saved.
    connect(ageBox, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int) { check(true); });
}

int IrradianceGroup::maxAgeDays() const
{
    return ageBox->value();
}

bool IrradianceGroup::isOld() const
{
    return good.isOlderThan(maxAgeDays(), today);
}

void IrradianceGroup::setToday(const QDate &day)
{
    today = day;
    // Only recolours and rewords; nothing is checked or saved.
    showState();
}

void IrradianceGroup::load()
{
    const dose::LoadedCalibration loaded = dose::loadCalibration(folder);
    good = loaded.stored.calibration;
    // The flag makes check() return at once, so a stored age is not taken as an operator's edit.
    filling = true;
    ageBox->setValue(loaded.stored.maxAgeDays);
    filling = false;
    fillTable();
    // A file that cannot be read is said, and stays untouched until the
    // operator saves a good table over it.
    problemText = loaded.error;
    showState();
}

void IrradianceGroup::fillTable()
{
    filling = true;
    // Dropping every row first makes the table exactly `good`'s rows, with no cells left from
    // before.
    table->setRowCount(0);
    for (const dose::CalibrationRow &row : good.rows()) {
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, IntensityColumn, new QTableWidgetItem(numberText(row.intensityPercent)));
        table->setItem(r, IrradianceColumn, new QTableWidgetItem(numberText(row.irradianceMwCm2)));
        table->setItem(r, MeasuredColumn, new QTableWidgetItem(dose::dateText(row.measured)));
        table->setItem(r, NoteColumn, new QTableWidgetItem(row.note));
    }
    filling = false;
}

void IrradianceGroup::addRow()
{
    filling = true;
    const int r = table->rowCount();
    table->insertRow(r);
    // Every cell gets an item, so check() and showState() find an item in each column of the new
    // row.
    for (int c = 0; c < ColumnCount; ++c) {
        table->setItem(r, c, new QTableWidgetItem());
    }
    // A new row is usually measured now.
    table->item(r, MeasuredColumn)->setText(dose::dateText(today));
    filling = false;
    table->setCurrentCell(r, IntensityColumn);
    check(false); // empty numbers: marked, nothing saved until they are typed
}

void IrradianceGroup::removeRow()
{
    // currentRow() is -1 when no row is current; then nothing is removed or checked.
    const int r = table->currentRow();
    if (r < 0) {
        return;
    }
    table->removeRow(r);
    check(true);
}

void IrradianceGroup::tableEdited()
{
    // Cells written by fillTable(), addRow(), check() and showState() arrive here with `filling`
    // set and are ignored.
    if (!filling) {
        check(true);
    }
}

void IrradianceGroup::check(bool save)
{
    if (filling) {
        return;
    }
    QVector<dose::CalibrationRowText> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        // cellText() gives empty text for a cell without an item, so such a cell reads as an empty
        // field.
        rows.push_back({cellText(table, r, IntensityColumn), cellText(table, r, IrradianceColumn),
                        cellText(table, r, MeasuredColumn), cellText(table, r, NoteColumn)});
    }
    const dose::RowCheck result = dose::checkRows(rows);
    // This replaces any read error from load(), so once the rows are checked the line shows the
    // check's result instead.
    problemText = result.firstProblem();
    rowsGood = result.ok();
    // Setting tooltips and backgrounds fires itemChanged; `filling` keeps that from re-entering
    // check().
    filling = true;
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < ColumnCount; ++c) {
            QTableWidgetItem *item = table->item(r, c);
            if (!item) {
                item = new QTableWidgetItem();
                table->setItem(r, c, item);
            }
            // messages is read by table row, in table order; an empty message clears both the
            // tooltip and the red mark.
            item->setToolTip(result.messages[r]);
            item->setBackground(result.messages[r].isEmpty() ? QBrush() : QBrush(kBadColour));
        }
    }
    filling = false;
    if (result.ok()) {
        // Only a table with every row good replaces `good`; while any row is bad, `good` and the
        // file keep the last good table.
        good = dose::IrradianceCalibration(result.rows);
        if (save) {
            // The save's result becomes problemText, so a write failure shows on the line while
            // rowsGood stays true.
            problemText = dose::saveCalibration(folder, {good, maxAgeDays()});
        }
        // Emitted after every good check, whether or not it saved.
        emit calibrationChanged();
    }
    showState();
}

void IrradianceGroup::showState()
{
    // Old rows are orange on their date, unless a bad row's mark is there.
    filling = true;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *item = table->item(r, MeasuredColumn);
        // A non-empty tooltip means check() marked the row bad; its date keeps the red mark
        // instead of orange.
        if (!item || !item->toolTip().isEmpty()) {
            continue;
        }
        // Only the date is parsed into a row, which is all the age test here is given.
        dose::CalibrationRow row;
        row.measured = dose::dateFromText(item->text());
        const bool old = dose::IrradianceCalibration::rowIsOlderThan(row, maxAgeDays(), today);
        item->setBackground(old ? QBrush(oldColour()) : QBrush());
    }
    filling = false;

    QString text;
    QString colour;
    // A problem wins over an empty table, an empty table over an old one; only a good, current
    // table gets the range line.
    if (!problemText.isEmpty()) {
        text = problemText;
        // darker(200) halves the pink's brightness, giving a dark red of roughly (127, 85, 85)
        // that reads as text.
        colour = kBadColour.darker(200).name();
    } else if (good.isEmpty()) {
        text = QStringLiteral("No irradiance measured: doses cannot be worked out.");
    } else if (isOld()) {
        text = QStringLiteral("Measured %1: older than %2 days. Measure the irradiance again.")
                   .arg(dose::dateText(good.oldestMeasured()))
                   .arg(maxAgeDays());
        colour = oldColour().name();
    } else {
        text = QStringLiteral("Measured %1 to %2, from %3 % to %4 %.")
                   .arg(dose::dateText(good.oldestMeasured()), dose::dateText(good.newestMeasured()),
                        numberText(good.lowestIntensity()), numberText(good.highestIntensity()));
    }
    stateLabel->setText(text);
    // An empty colour clears the style sheet, so the label falls back to its default text colour.
    stateLabel->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1;").arg(colour));
}
