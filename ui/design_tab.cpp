#include "ui/design_tab.h"

#include "design/design_limits.h"
#include "ui/dose_time_field.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

QString fieldText(const design::FieldSize &field)
{
    return QStringLiteral("%1 × %2").arg(field.width).arg(field.height);
}

} // namespace

DesignTab::DesignTab(QWidget *parent) : QWidget(parent)
{
    openButton = new QPushButton(QStringLiteral("open"), this);
    pathEdit = new QLineEdit(this);
    pathEdit->setReadOnly(true);
    pitchXEdit = new QLineEdit(this);
    pitchYEdit = new QLineEdit(this);
    overlapEdit = new QLineEdit(QStringLiteral("0"), this);
    timeEdit = new QLineEdit(QStringLiteral("100"), this);
    seamBox = new QComboBox(this);
    seamBox->addItem(design::seamName(design::Seam::Straight));
    seamBox->addItem(design::seamName(design::Seam::Interleaved));
    fieldLabel = new QLabel(QStringLiteral("Field :"), this);
    fieldBox = new QComboBox(this);
    for (const design::FieldSize &field : design::kFieldSizes) {
        fieldBox->addItem(fieldText(field));
    }
    tilesLabel = new QLabel(this);
    tilesLabel->setWordWrap(true);
    actionButton = new QPushButton(QStringLiteral("Action"), this);
    // Names for the window's wiring and its tests.
    openButton->setObjectName(QStringLiteral("designOpenButton"));
    pathEdit->setObjectName(QStringLiteral("designPathEdit"));
    pitchXEdit->setObjectName(QStringLiteral("designPitchXEdit"));
    pitchYEdit->setObjectName(QStringLiteral("designPitchYEdit"));
    overlapEdit->setObjectName(QStringLiteral("designOverlapEdit"));
    timeEdit->setObjectName(QStringLiteral("designTimeEdit"));
    seamBox->setObjectName(QStringLiteral("designSeamBox"));
    fieldBox->setObjectName(QStringLiteral("designFieldBox"));
    tilesLabel->setObjectName(QStringLiteral("designTilesLabel"));
    actionButton->setObjectName(QStringLiteral("designActionButton"));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(openButton);
    fileRow->addWidget(pathEdit, 1);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Pitch X (µm) :"), pitchXEdit);
    form->addRow(QStringLiteral("Pitch Y (µm) :"), pitchYEdit);
    form->addRow(QStringLiteral("Overlap (mirrors) :"), overlapEdit);
    timeField = new DoseTimeField(timeEdit, this); // its unit switch and the time of a dose
    form->addRow(QStringLiteral("Time (ms) :"), timeField);
    form->addRow(QStringLiteral("Seam :"), seamBox);
    form->addRow(fieldLabel, fieldBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(form);
    layout->addWidget(tilesLabel);
    layout->addStretch(1);
    layout->addWidget(actionButton);

    connect(openButton, &QPushButton::clicked, this, &DesignTab::chooseDesign);
    connect(actionButton, &QPushButton::clicked, this, &DesignTab::actionRequested);
    for (QLineEdit *edit : {pitchXEdit, pitchYEdit, overlapEdit, timeEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &DesignTab::updateTiles);
    }
    connect(timeField, &DoseTimeField::changed, this, &DesignTab::updateTiles);
    for (QComboBox *box : {seamBox, fieldBox}) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &DesignTab::updateTiles);
    }
    updateTiles();
}

void DesignTab::setBoardField(int width, int height)
{
    boardWidth = width > 0 ? width : 0;
    boardHeight = width > 0 ? height : 0;
    fieldLabel->setVisible(boardWidth == 0);
    fieldBox->setVisible(boardWidth == 0);
    updateTiles();
}

design::DesignTexts DesignTab::texts() const
{
    design::DesignTexts t;
    t.pitchXum = pitchXEdit->text();
    t.pitchYum = pitchYEdit->text();
    t.overlap = overlapEdit->text();
    t.timeMs = timeField->timeMsText();
    t.timeFromDose = timeField->dosed();
    t.seam = seamBox->currentIndex() == 1 ? design::Seam::Interleaved : design::Seam::Straight;
    if (boardWidth > 0) {
        t.fieldWidth = boardWidth;
        t.fieldHeight = boardHeight;
    } else {
        const design::FieldSize field = design::kFieldSizes[std::max(fieldBox->currentIndex(), 0)];
        t.fieldWidth = field.width;
        t.fieldHeight = field.height;
    }
    return t;
}

QString DesignTab::tilesText() const
{
    return tilesLabel->text();
}

void DesignTab::setInputsEnabled(bool enabled)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{openButton, pitchXEdit, pitchYEdit, overlapEdit, timeEdit,
                                          seamBox, fieldBox, actionButton}) {
        w->setEnabled(enabled);
    }
}

bool DesignTab::openDesign(const QString &file)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    design::LoadedDesign next = design::loadDesign(file);
    QByteArray hash;
    if (next.ok()) {
        hash = design::fileSha256Hex(file);
    }
    QApplication::restoreOverrideCursor();
    counted = Counted();
    if (!next.ok()) {
        loaded = design::LoadedDesign();
        sha256Hex.clear();
        pathEdit->clear();
        updateTiles();
        QMessageBox::warning(this, window()->windowTitle(), next.error);
        return false;
    }
    loaded = std::move(next);
    sha256Hex = hash;
    pathEdit->setText(QDir::toNativeSeparators(file));
    updateTiles();
    return true;
}

void DesignTab::chooseDesign()
{
    const QString file = fileDialogs.openFileName(
        this, QStringLiteral("open"), QFileInfo(loaded.file).absolutePath(),
        QStringLiteral("Designs (*.bmp *.png *.pbm *.tif *.tiff);;All files (*)"));
    if (!file.isEmpty()) {
        openDesign(file);
    }
}

void DesignTab::updateTiles()
{
    if (loaded.picture.isNull()) {
        tilesLabel->setText(QStringLiteral("No design open."));
        return;
    }
    design::DesignSettings settings;
    const QString problem = design::readDesignSettings(texts(), &settings);
    if (!problem.isEmpty()) {
        tilesLabel->setText(problem);
        return;
    }
    const design::TileGrid grid =
        design::tileGrid(loaded.picture.width(), loaded.picture.height(), settings.fieldWidth,
                         settings.fieldHeight, settings.overlap, settings.seam);
    if (counted.fieldWidth != settings.fieldWidth || counted.fieldHeight != settings.fieldHeight ||
        counted.overlap != settings.overlap || counted.seam != settings.seam) {
        const std::vector<bool> empty = design::emptyTiles(loaded.picture, grid);
        counted = {settings.fieldWidth, settings.fieldHeight, settings.overlap, settings.seam,
                   int(std::count(empty.begin(), empty.end(), false))};
    }
    tilesLabel->setText(design::tilesSummary(grid, counted.toExpose, settings));
}
