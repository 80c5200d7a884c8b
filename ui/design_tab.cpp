/*
 * Runs the design tab: it opens a picture design or a layout file, keeps a label summarising the
 * tiles to expose, and prepares runs, records and plans from the same inputs. Picture changes go
 * through updateTiles, which counts empty tiles at once and caches the result in counted. Layout
 * changes are marked pending and wait for a 400 ms pause. flushLayoutTiles and updateLayoutTiles
 * then rasterise the layout at the new pitch and start a TileCount on threads. takeLayoutCount
 * files its result under countingFor. tileCount must be cancelled before the layout it reads is
 * replaced or prepared again.
 */
#include "ui/design_tab.h"

#include "design/design_limits.h"
#include "design/design_record.h"
#include "design/design_plan.h"
#include "design/design_refusals.h"
#include "design/stitch_test.h"
#include "ui/dose_time_field.h"
#include "ui/layout_panel.h"
#include "ui/stitch_test_panel.h"
#include "ui/tile_count.h"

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
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Formats a field for the field box, so a field of width 1920 and height 1080 reads "1920 × 1080".
QString fieldText(const design::FieldSize &field)
{
    return QStringLiteral("%1 × %2").arg(field.width).arg(field.height);
}

} // namespace

// Builds the inputs with their defaults (pitch X 1, overlap 0, two gray levels, 100 ms, pitch Y
// empty). It wires every edit and box to updateTiles and calls it once at the end, so the label is
// filled before the first change.
DesignTab::DesignTab(QWidget *parent) : QWidget(parent)
{
    openButton = new QPushButton(QStringLiteral("open"), this);
    pathEdit = new QLineEdit(this);
    pathEdit->setReadOnly(true);
    pitchXEdit = new QLineEdit(QStringLiteral("1"), this);
    pitchYEdit = new QLineEdit(this);
    overlapEdit = new QLineEdit(QStringLiteral("0"), this);
    grayLevelsEdit = new QLineEdit(QStringLiteral("2"), this);
    timeEdit = new QLineEdit(QStringLiteral("100"), this);
    seamBox = new QComboBox(this);
    seamBox->addItem(design::seamName(design::Seam::Straight));
    seamBox->addItem(design::seamName(design::Seam::Interleaved));
    fieldLabel = new QLabel(QStringLiteral("Field :"), this);
    fieldBox = new QComboBox(this);
    // The box lists kFieldSizes in order, and texts() indexes kFieldSizes by the box's current
    // index, so the two orders must stay the same.
    for (const design::FieldSize &field : design::kFieldSizes) {
        fieldBox->addItem(fieldText(field));
    }
    tilesLabel = new QLabel(this);
    tilesLabel->setWordWrap(true);
    actionButton = new QPushButton(QStringLiteral("Action"), this);
    layoutPanel = new LayoutPanel(this);
    // Single-shot and restarted by every layout change, so flushLayoutTiles runs only once 400 ms
    // pass with no further edit.
    layoutDelay = new QTimer(this);
    layoutDelay->setSingleShot(true);
    layoutDelay->setInterval(400);
    connect(layoutDelay, &QTimer::timeout, this, &DesignTab::flushLayoutTiles);
    tileCount = new TileCount(this);
    // The count's result arrives here through the done signal when the threads finish.
    connect(tileCount, &TileCount::done, this, &DesignTab::takeLayoutCount);
    // Names for the window's wiring and its tests.
    openButton->setObjectName(QStringLiteral("designOpenButton"));
    pathEdit->setObjectName(QStringLiteral("designPathEdit"));
    pitchXEdit->setObjectName(QStringLiteral("designPitchXEdit"));
    pitchYEdit->setObjectName(QStringLiteral("designPitchYEdit"));
    overlapEdit->setObjectName(QStringLiteral("designOverlapEdit"));
    grayLevelsEdit->setObjectName(QStringLiteral("designGrayLevelsEdit"));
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
    // The time field wraps timeEdit and may derive the time from a dose, so texts() reads the time
    // from timeField rather than from the edit.
    timeField = new DoseTimeField(timeEdit, this); // its unit switch and the time of a dose
    form->addRow(QStringLiteral("Time (ms) :"), timeField);
    form->addRow(QStringLiteral("Gray levels :"), grayLevelsEdit);
    form->addRow(QStringLiteral("Seam :"), seamBox);
    form->addRow(fieldLabel, fieldBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addLayout(form);
    layout->addWidget(layoutPanel, 1);
    layout->addWidget(tilesLabel);
    // The panel gets a callback rather than a copy, so it reads the inputs as they are when a
    // stitch test is asked for.
    stitchPanel = new StitchTestPanel([this] { return texts(); }, this);
    stitchPanel->setObjectName(QStringLiteral("stitchTestPanel"));
    layout->addWidget(stitchPanel);
    layout->addStretch(1);
    layout->addWidget(actionButton);

    connect(openButton, &QPushButton::clicked, this, &DesignTab::chooseDesign);
    // Clearing the flag means a pending stitch-test request cannot turn this Action into a stitch
    // test in prepareRun.
    connect(actionButton, &QPushButton::clicked, this, [this] {
        stitchTestNext = false;
        emit actionRequested();
    });
    connect(stitchPanel, &StitchTestPanel::testRequested, this, &DesignTab::requestStitchTest);
    connect(layoutPanel, &LayoutPanel::choiceChanged, this, &DesignTab::updateTiles);
    for (QLineEdit *edit : {pitchXEdit, pitchYEdit, overlapEdit, timeEdit, grayLevelsEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &DesignTab::updateTiles);
    }
    connect(timeField, &DoseTimeField::changed, this, &DesignTab::updateTiles);
    for (QComboBox *box : {seamBox, fieldBox}) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &DesignTab::updateTiles);
    }
    updateTiles();
}

DesignTab::~DesignTab()
{
    // Its threads read the layout, which the panel holds: stopped before the
    // children go.
    tileCount->cancel();
}

// A width of zero or less means no board: both sides become 0 and the field box is shown so the
// operator picks a field. With a board, the box is hidden and texts() uses the board's size.
void DesignTab::setBoardField(int width, int height)
{
    boardWidth = width > 0 ? width : 0;
    boardHeight = width > 0 ? height : 0;
    fieldLabel->setVisible(boardWidth == 0);
    fieldBox->setVisible(boardWidth == 0);
    updateTiles();
}

// Gathers the inputs as text for the design library. Seam index 1 is Interleaved and anything else
// is Straight, matching the order items were added in the constructor. The max with 0 keeps an
// index of -1 from reaching kFieldSizes.
design::DesignTexts DesignTab::texts() const
{
    design::DesignTexts t;
    t.pitchXum = pitchXEdit->text();
    t.pitchYum = pitchYEdit->text();
    t.overlap = overlapEdit->text();
    t.timeMs = timeField->timeMsText();
    t.timeFromDose = timeField->dosed();
    t.grayLevels = grayLevelsEdit->text();
    t.seam = seamBox->currentIndex() == 1 ? design::Seam::Interleaved : design::Seam::Straight;
    t.field = fieldCalibration;
    t.curve = responseCurve.curve;
    t.curveProblem = responseCurve.error;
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

// Although const, it finishes any pending work so the text matches the current inputs. It flushes
// a delayed layout update and, if a count is running, blocks on it. It feeds a non-negative result
// through takeLayoutCount, which writes the label.
QString DesignTab::tilesText() const
{
    // What the label is about to say, not what it said before the last change.
    auto *self = const_cast<DesignTab *>(this);
    self->flushLayoutTiles();
    if (tileCount->running()) {
        const int toExpose = tileCount->wait();
        if (toExpose >= 0) {
            self->takeLayoutCount(toExpose);
        }
    }
    return tilesLabel->text();
}

void DesignTab::setInputsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{openButton, pitchXEdit, pitchYEdit,
                                                       overlapEdit, grayLevelsEdit, timeField,
                                                       seamBox, fieldBox, actionButton}) {
        w->setEnabled(enabled);
    }
    layoutPanel->setInputsEnabled(enabled);
    stitchPanel->setInputsEnabled(enabled);
}

// Any running count is cancelled first, then layout files go to openLayout. A picture is loaded
// and hashed under a wait cursor, and it is hashed only when it loaded. On failure, the tab is
// emptied and the label updated before the warning box, and the call returns false.
bool DesignTab::openDesign(const QString &file)
{
    // The count reads the layout open now, which is about to go.
    tileCount->cancel();
    if (LayoutPanel::isLayoutFile(file)) {
        return openLayout(file);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    design::LoadedDesign next = design::loadDesign(file);
    QByteArray hash;
    if (next.ok()) {
        hash = design::fileSha256Hex(file);
    }
    QApplication::restoreOverrideCursor();
    // Drops the cached count of the previous design, so updateTiles counts this picture's empty
    // tiles afresh.
    counted = Counted();
    if (!next.ok()) {
        loaded = design::LoadedDesign();
        sha256Hex.clear();
        layoutPanel->close();
        pathEdit->clear();
        updateTiles();
        QMessageBox::warning(this, window()->windowTitle(), next.error);
        return false;
    }
    loaded = std::move(next);
    sha256Hex = hash;
    // Closing the panel makes isLayout() false, so updateTiles takes the picture path.
    layoutPanel->close();
    pathEdit->setText(QDir::toNativeSeparators(file));
    updateTiles();
    return true;
}

// On a failed open, the panel's error is shown and the tab keeps what it held. On success, loaded
// is emptied apart from its file, the hash comes from the panel, and the tiles are counted without
// waiting for the 400 ms pause.
bool DesignTab::openLayout(const QString &file)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool opened = layoutPanel->open(file, &error);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        // What the tab held stays: a broken file costs the operator nothing.
        if (isLayout()) {
            layoutPending = true; // its count, stopped above, again
            flushLayoutTiles();
        }
        QMessageBox::warning(this, window()->windowTitle(), error);
        return false;
    }
    loaded = design::LoadedDesign();
    // Keeping the file lets chooseDesign open its dialog in the layout's folder and lets
    // shownPlan's too-large text name it.
    loaded.file = file;
    sha256Hex = layoutPanel->sha256Hex();
    layoutOpenedTopCell = layoutPanel->topCell();
    layoutOpenedLayers = layoutPanel->chosenLayers();
    counted = Counted();
    pathEdit->setText(QDir::toNativeSeparators(file));
    updateTiles();
    flushLayoutTiles();
    return true;
}

bool DesignTab::isLayout() const
{
    return layoutPanel->isOpen();
}

QString DesignTab::layoutTopCell() const
{
    return layoutPanel->topCell();
}

QStringList DesignTab::layoutLayers() const
{
    return layoutPanel->chosenLayers();
}

bool DesignTab::chooseLayout(const QString &topCell, const QStringList &layers)
{
    return layoutPanel->choose(topCell, layers);
}

// Sets the flag that prepareRun consumes, then asks for a run through the same signal as the
// Action button.
void DesignTab::requestStitchTest()
{
    stitchTestNext = true;
    emit actionRequested();
}

// A pending stitch test consumes the flag and is prepared alone. Otherwise pending layout work is
// flushed first, so preparation uses the current inputs. For a layout, the settings are read and
// the layout is prepared again at their pitch, and a layout problem gains the sentence that the
// exposure does not start. Every problem ends up in prepared.error, and every path restores the
// wait cursor.
design::PreparedDesign DesignTab::prepareRun(const QString &runFolder, int waitMs)
{
    if (stitchTestNext) {
        stitchTestNext = false;
        return design::prepareStitchTest(texts(), runFolder, waitMs);
    }
    flushLayoutTiles();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    design::PreparedDesign prepared;
    if (!isLayout()) {
        prepared = design::prepareDesign(loaded, texts(), runFolder, waitMs);
    } else {
        QString problem = design::readDesignSettings(texts(), &prepared.settings);
        if (problem.isEmpty()) {
            if (!layoutPanel->isPreparedFor(prepared.settings.pitchXum,
                                            prepared.settings.pitchYum)) {
                // A pitch change rasterises the layout again, so a count still reading the old
                // raster must stop before prepare runs.
                tileCount->cancel(); // it reads the layout about to be prepared again
            }
            problem = layoutPanel->prepare(prepared.settings.pitchXum, prepared.settings.pitchYum);
            if (!problem.isEmpty()) {
                problem += QStringLiteral(" The exposure does not start.");
            }
        }
        if (!problem.isEmpty()) {
            prepared.error = problem;
        } else {
            prepared = design::prepareDesign(*layoutPanel->source(),
                                             QDir::toNativeSeparators(layoutPanel->file()), texts(),
                                             runFolder, waitMs);
        }
    }
    QApplication::restoreOverrideCursor();
    return prepared;
}

// Stitch tests are recorded with no file and no hash, the grid's design size, and a stitch_test
// flag. Pictures use the loaded design and its hash. Layouts use the panel's file with the grid's
// size and a layout part of the panel's own.
QJsonObject DesignTab::recordPart(const design::PreparedDesign &prepared) const
{
    if (prepared.stitchTest) {
        QJsonObject part = design::designRecord(QString(), prepared.grid.designWidth,
                                                prepared.grid.designHeight, QByteArray(),
                                                prepared.settings, prepared.grid,
                                                prepared.tiles.toExpose);
        part.insert(QStringLiteral("stitch_test"), true);
        return part;
    }
    if (!isLayout()) {
        return design::designRecord(loaded, sha256Hex, prepared.settings, prepared.grid,
                                    prepared.tiles.toExpose);
    }
    QJsonObject part = design::designRecord(
        layoutPanel->file(), prepared.grid.designWidth, prepared.grid.designHeight, sha256Hex,
        prepared.settings, prepared.grid, prepared.tiles.toExpose);
    part.insert(QStringLiteral("layout"), layoutPanel->recordPart());
    return part;
}

// Picture designs have no such warning and return an empty string.
QString DesignTab::narrowShapesWarning() const
{
    return isLayout() ? layoutPanel->narrowShapesWarning() : QString();
}

// The dialog opens in the current design's folder. A cancelled dialog returns an empty name and
// leaves the tab unchanged.
void DesignTab::chooseDesign()
{
    const QString file = fileDialogs.openFileName(
        this, QStringLiteral("open"), QFileInfo(loaded.file).absolutePath(),
        QStringLiteral("Designs (*.bmp *.png *.pbm *.tif *.tiff *.gds *.dxf);;Pictures (*.bmp "
                       "*.png *.pbm *.tif *.tiff);;GDSII layouts (*.gds);;DXF drawings "
                       "(*.dxf);;All files (*)"));
    if (!file.isEmpty()) {
        openDesign(file);
    }
}

// tilesChanged is emitted on every path. Layouts are only marked pending here. For pictures, empty
// tiles are counted again only when the field size, overlap or seam changes. Pitch, time and gray
// levels do not move the tile borders, so the cached count stays valid for them.
void DesignTab::updateTiles()
{
    // The window makes its plan once the changes pause.
    emit tilesChanged();
    if (isLayout()) {
        // Typing a pitch passes through other values ("0.", "0.2" on the way to
        // "0.25"), each a new rasterisation of the layout: it is prepared and
        // its tiles counted once the typing pauses, not at every key.
        layoutPending = true;
        layoutDelay->start();
        return;
    }
    layoutPending = false;
    // A null picture means nothing is open or the load failed, and the label shows which.
    if (loaded.picture.isNull()) {
        // A job's design that could not be taken keeps saying why.
        tilesLabel->setText(loaded.ok() ? QStringLiteral("No design open.") : loaded.error);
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
        // toExpose counts the tiles that are not empty, so a grid of 6 tiles with 2 empty gives 4.
        // The -1 marks the count as not tied to any layout generation.
        std::vector<bool> empty = design::emptyTiles(loaded.picture, grid);
        counted = {settings.fieldWidth,
                   settings.fieldHeight,
                   settings.overlap,
                   settings.seam,
                   int(std::count(empty.begin(), empty.end(), false)),
                   -1,
                   std::move(empty)};
    }
    tilesLabel->setText(design::tilesSummary(grid, counted.toExpose, settings));
}

// Does nothing unless a change is pending. It clears the flag and stops the timer first, so the
// same work is not repeated when the timer or another caller arrives later. takeLayoutCount,
// tilesText and prepareRun all call it.
void DesignTab::flushLayoutTiles()
{
    if (!layoutPending) {
        return;
    }
    emit tilesChanged();
    layoutPending = false;
    layoutDelay->stop();
    if (!isLayout()) {
        return;
    }
    design::DesignSettings settings;
    const QString problem = design::readDesignSettings(texts(), &settings);
    if (!problem.isEmpty()) {
        tilesLabel->setText(problem);
        return;
    }
    updateLayoutTiles(settings);
}

void DesignTab::updateLayoutTiles(const design::DesignSettings &settings)
{
    // The pitch sets the picture's size in mirrors: the layout is prepared
    // again when it changes (nothing is redone when it does not), and a count
    // still reading it stops first.
    if (!layoutPanel->isPreparedFor(settings.pitchXum, settings.pitchYum)) {
        tileCount->cancel();
    }
    const QString problem = layoutPanel->prepare(settings.pitchXum, settings.pitchYum);
    const design::TileSource *source = layoutPanel->source();
    if (!problem.isEmpty() || source == nullptr) {
        tilesLabel->setText(problem);
        return;
    }
    const QString name = QDir::toNativeSeparators(layoutPanel->file());
    // Oversized layouts are refused before tiling, so no count is started for them.
    if (source->width() > design::kMaxDesignSideMirrors ||
        source->height() > design::kMaxDesignSideMirrors) {
        tilesLabel->setText(design::designTooLargeText(name, source->width(), source->height()));
        return;
    }
    const design::TileGrid grid =
        design::tileGrid(source->width(), source->height(), settings.fieldWidth,
                         settings.fieldHeight, settings.overlap, settings.seam);
    // The layout's generation is compared too, so a new rasterisation of the same tiling still
    // invalidates the count.
    const auto sameTiling = [&](const Counted &c) {
        return c.fieldWidth == settings.fieldWidth && c.fieldHeight == settings.fieldHeight &&
               c.overlap == settings.overlap && c.seam == settings.seam &&
               c.layoutGeneration == layoutPanel->generation();
    };
    if (sameTiling(counted)) {
        tilesLabel->setText(design::tilesSummary(grid, counted.toExpose, settings));
        return;
    }
    // Every tile is rasterised to know whether it is empty, which takes a
    // while for a large layout: on threads of their own, the label saying so.
    if (!tileCount->running() || !sameTiling(countingFor)) {
        tileCount->start(*source, grid);
        countingFor = {
            settings.fieldWidth,      settings.fieldHeight, settings.overlap, settings.seam, 0,
            layoutPanel->generation(), {}};
    }
    tilesLabel->setText(QStringLiteral("%1 × %2 tiles (counting those to expose…); steps %3 mm × "
                                       "%4 mm")
                            .arg(grid.columns)
                            .arg(grid.rows)
                            .arg(settings.stepXmm(), 0, 'f', 3)
                            .arg(settings.stepYmm(), 0, 'f', 3));
}

// The count is filed under the tiling it was started for, not the current inputs. Marking the
// tiles pending and flushing then either writes the summary or, if the inputs changed during the
// count, starts another count.
void DesignTab::takeLayoutCount(int toExpose)
{
    counted = countingFor;
    counted.toExpose = toExpose;
    counted.empty = tileCount->lastEmpty();
    layoutPending = true;
    flushLayoutTiles();
}

// Returns either a plan or, in why, the reason there is none, checked in order. The order is: no
// design, unreadable settings, a layout not yet prepared for this pitch, a design too large, and a
// count not matching the current tiling.
DesignTab::ShownPlan DesignTab::shownPlan(int waitMs) const
{
    ShownPlan out;
    const bool layout = isLayout();
    if (!layout && loaded.picture.isNull()) {
        out.why = loaded.ok() ? QStringLiteral("No design open.") : loaded.error;
        return out;
    }
    design::DesignTexts t = texts();
    // A dose's time comes with the irradiance; until then the tiles are
    // planned with their dose alone (1 ms passes the check, as in a job's plan).
    const bool timeUnknown = timeField->dosed() && t.timeMs.isEmpty() && timeField->dose();
    if (timeUnknown) {
        t.timeMs = QStringLiteral("1");
    }
    design::DesignSettings settings;
    const QString problem = design::readDesignSettings(t, &settings);
    if (!problem.isEmpty()) {
        out.why = problem;
        return out;
    }
    int width = loaded.picture.width();
    int height = loaded.picture.height();
    if (layout) {
        const design::TileSource *source = layoutPanel->source();
        if (layoutPending || source == nullptr ||
            !layoutPanel->isPreparedFor(settings.pitchXum, settings.pitchYum)) {
            out.why = QStringLiteral("The layout's tiles are being worked out.");
            return out;
        }
        width = source->width();
        height = source->height();
    }
    if (width > design::kMaxDesignSideMirrors || height > design::kMaxDesignSideMirrors) {
        // For a layout, loaded.file still holds the layout's path, set when it was opened.
        out.why = design::designTooLargeText(QDir::toNativeSeparators(loaded.file), width, height);
        return out;
    }
    const design::TileGrid grid = design::tileGrid(width, height, settings.fieldWidth,
                                                   settings.fieldHeight, settings.overlap,
                                                   settings.seam);
    // The count must also hold one empty flag per tile of this grid, so a count from another grid
    // size is never used to plan.
    const bool sameTiling = counted.fieldWidth == settings.fieldWidth &&
                            counted.fieldHeight == settings.fieldHeight &&
                            counted.overlap == settings.overlap && counted.seam == settings.seam &&
                            (!layout || counted.layoutGeneration == layoutPanel->generation()) &&
                            counted.empty.size() == std::size_t(grid.tileCount());
    if (!sameTiling) {
        out.why = QStringLiteral("The design's tiles to expose are being counted.");
        return out;
    }
    // Gray picture runs are planned from the picture itself without the empty-tile count, and
    // count as made only when grayPlan reports no problem.
    if (!layout && design::isGrayRun(loaded, settings)) {
        out.plan = design::grayPlan(loaded, grid, settings, waitMs, &out.why);
        out.made = out.why.isEmpty();
    } else if (counted.toExpose == 0) {
        out.why = design::nothingToExposeText(QDir::toNativeSeparators(loaded.file));
        return out;
    } else {
        out.plan =
            design::designPlan(grid, counted.empty, QStringLiteral("tiles"), settings, waitMs);
        out.made = true;
    }
    // With a dose set, the plan carries it. The irradiance is passed as 0 while the time is
    // unknown, and also when the field reports none.
    if (const std::optional<double> dose = timeField->dose()) {
        design::setPlanDose(out.plan, *dose, timeUnknown ? 0 : timeField->irradiance().value_or(0),
                            timeUnknown);
    }
    return out;
}
