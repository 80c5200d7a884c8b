/*
 * Builds the main window's controls in code around the generated form: the "UV Source", "Stage"
 * and "DMD" boxes, and the "List", "KE-SL" and "Setting" tab pages. Each control is wired with
 * SIGNAL/SLOT connections to slots defined elsewhere. The constructor runs the builders in a fixed
 * order, the devices first, because buildControls places the lamp panel and connects buttons to
 * its control. setControlsEnabled locks and restores these controls around an action.
 * readGridFields turns the "Stage" fields into a run's grid, or refuses it with one warning.
 */
#include "ui/veldra.h"

#include "core/station.h"
#include "dmd/dmd.h"
#include "run/dmd_batch_loader.h"
#include "run/station_ports.h"
#include "stage/tango_control.h"
#include "ui/design_tab.h"
#include "ui/mask_path_cell.h"
#include "ui/preview_picture.h"
#include "core/run_inputs.h"
#include "ui/scrolling_tabs.h"
#include "ui/stage_travel_group.h"
#include "uv/lc8.h"
#include "uv/lc8_control.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel *makePreview(const char *objectName)
{
    auto *label = new QLabel;
    label->setObjectName(QLatin1String(objectName));
    // A fixed size with the empty picture keeps the label's size the same whether or not a mask is
    // shown.
    label->setFixedSize(kPreviewSize);
    label->setPixmap(emptyPreviewPicture());
    return label;
}

QLineEdit *makeNumberEdit(const char *objectName, const QString &text)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QLatin1String(objectName));
    edit->setFixedWidth(70);
    edit->setAlignment(Qt::AlignRight);
    // The given text is set as is, so this default is what a run reads until the operator edits
    // the field.
    edit->setText(text);
    return edit;
}

QPushButton *makeButton(const char *objectName, const QString &text, int fixedWidth = 0)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    // A width of zero or less leaves the width to the layout.
    if (fixedWidth > 0) {
        button->setFixedWidth(fixedWidth);
    }
    return button;
}

QComboBox *makePortBox(const char *objectName, const QString &defaultName)
{
    auto *box = new QComboBox;
    box->setObjectName(QLatin1String(objectName));
    box->setFixedWidth(70);
    // Only COM1 to COM8 are offered. A default outside them leaves COM1, the first item added, as
    // the current one.
    for (int n = 1; n <= 8; ++n) {
        box->addItem(QStringLiteral("COM%1").arg(n));
        if (box->itemText(box->count() - 1) == defaultName) {
            box->setCurrentIndex(box->count() - 1);
        }
    }
    return box;
}

QLabel *makeLabel(const QString &text)
{
    return new QLabel(text);
}

} // namespace

VELDRA::VELDRA(QWidget *parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    // setupUi must run first, because the builders add to its layouts and tab pages.
    ui.setupUi(this);
    // Must come before buildControls, which adds lc8 to a layout and connects to lc8Control; both
    // are null until this runs.
    createDevices();
    buildControls();
    buildDoseControls();
    buildPlanView();
    buildJobMenu();
    // Runs after every builder, so that all tab pages, including the "Design" tab, exist by then.
    scrollTabPages(ui.tabWidget);
    fitToScreen(this);
    // A lamp port that createDevices failed to open is reported in the status bar and the log, not
    // in a box.
    sayLampPort();
}

VELDRA::~VELDRA()
{
    // The list's model resets and the tabs change as the widgets go, after
    // this window's own part is gone: nothing of that may reach the plan.
    maskTable->model()->disconnect(this);
    // Each widget whose changes reach this window is cut off from it before the widgets are torn
    // down.
    maskTable->disconnect(this);
    uvPortBox->disconnect(this);
    stagePortBox->disconnect(this);
    ui.tabWidget->disconnect(this);
    // The station goes before the window's widgets, so that no clear or
    // report reaches a window that is going away (core/station.h).
    delete station;
    // Nulled so that nothing later in the teardown reaches the deleted station.
    station = nullptr;
}

void VELDRA::buildControls()
{
    // "UV Source": the lamp panel, the intensity ramp buttons and the shutter time.
    auto *uvBox = new QGroupBox(QStringLiteral("UV Source"));
    auto *uvLayout = new QVBoxLayout(uvBox);
    uvLayout->addWidget(lc8, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    auto *uvRow = new QHBoxLayout;
    uvUpButton = makeButton("uvUpButton", QStringLiteral("Up"), 40);
    uvDownButton = makeButton("uvDownButton", QStringLiteral("Down"), 40);
    // The field and the panel both start at 0.5. The panel is set directly because textChanged is
    // only connected below, so setText reaches nothing.
    shutterTimeEdit = makeNumberEdit("shutterTimeEdit", QString::number(0.5));
    lc8->setShutterTime(0.5);
    uvRow->addStretch();
    uvRow->addWidget(uvUpButton);
    uvRow->addWidget(uvDownButton);
    uvRow->addStretch();
    uvRow->addWidget(shutterTimeEdit);
    uvRow->addStretch();
    uvLayout->addLayout(uvRow);
    // Holding "Up" or "Down" ramps the lamp's intensity until the button is let go.
    connect(uvUpButton, SIGNAL(pressed()), lc8Control, SLOT(intensityUp()));
    connect(uvDownButton, SIGNAL(pressed()), lc8Control, SLOT(intensityDown()));
    connect(uvUpButton, SIGNAL(released()), lc8Control, SLOT(intensityStop()));
    connect(uvDownButton, SIGNAL(released()), lc8Control, SLOT(intensityStop()));
    // Every keystroke hands the text to the panel, half-typed values included.
    connect(shutterTimeEdit, SIGNAL(textChanged(const QString &)), lc8,
            SLOT(setShutterTime(const QString &)));

    // "Stage": grid parameters, the preview walk and the stop.
    auto *stageBox = new QGroupBox(QStringLiteral("Stage"));
    auto *stageGrid = new QGridLayout(stageBox);
    xStepEdit = makeNumberEdit("xStepEdit", QString::number(1.5));
    yStepEdit = makeNumberEdit("yStepEdit", QString::number(1.5));
    rowEdit = makeNumberEdit("rowEdit", QString::number(1));
    columnEdit = makeNumberEdit("columnEdit", QString::number(1));
    interMovingEdit = makeNumberEdit("interMovingEdit", QString::number(1));
    previewButton = makeButton("previewButton", QStringLiteral("Preview"));
    stopButton = makeButton("stopButton", QStringLiteral("Stop"));
    // Stop starts disabled. The Escape shortcut below checks this state before it clicks.
    stopButton->setEnabled(false);
    // These two alignments are reused for the "Setting" tab's port grid.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The labels are runinputs constants, the same module that readGridFields parses these fields
    // with.
    stageGrid->addWidget(makeLabel(QLatin1String(runinputs::kStepXLabel)), 0, 0, right);
    stageGrid->addWidget(xStepEdit, 0, 1, left);
    stageGrid->addWidget(makeLabel(QLatin1String(runinputs::kStepYLabel)), 0, 2, right);
    stageGrid->addWidget(yStepEdit, 0, 3, left);
    stageGrid->addWidget(makeLabel(QLatin1String(runinputs::kRowsLabel)), 1, 0, right);
    stageGrid->addWidget(rowEdit, 1, 1, left);
    stageGrid->addWidget(makeLabel(QLatin1String(runinputs::kColumnsLabel)), 1, 2, right);
    stageGrid->addWidget(columnEdit, 1, 3, left);
    stageGrid->addWidget(makeLabel(QLatin1String(runinputs::kWaitLabel)), 2, 0, right);
    stageGrid->addWidget(interMovingEdit, 2, 1, left);
    stageGrid->addWidget(previewButton, 2, 2, Qt::AlignCenter);
    stageGrid->addWidget(stopButton, 2, 3, Qt::AlignCenter);

    // "DMD": mirroring of the masks when they are loaded into the board.
    auto *dmdBox = new QGroupBox(QStringLiteral("DMD"));
    auto *dmdRow = new QHBoxLayout(dmdBox);
    nsFlipBox = new QCheckBox(QStringLiteral("NS Flip"));
    nsFlipBox->setObjectName(QStringLiteral("nsFlipBox"));
    weFlipBox = new QCheckBox(QStringLiteral("WE Flip"));
    weFlipBox->setObjectName(QStringLiteral("weFlipBox"));
    dmdRow->addWidget(nsFlipBox);
    dmdRow->addWidget(weFlipBox);
    dmdRow->addStretch();

    // The three boxes go into the form's verticalLayout_2 from top to bottom in this order.
    ui.verticalLayout_2->addWidget(uvBox);
    ui.verticalLayout_2->addWidget(stageBox);
    ui.verticalLayout_2->addWidget(dmdBox);

    // Only the form's first three pages are renamed, and "KE-SL", at index 1, is the page shown at
    // start.
    ui.tabWidget->setTabText(0, QStringLiteral("List"));
    ui.tabWidget->setTabText(1, QStringLiteral("KE-SL"));
    ui.tabWidget->setTabText(2, QStringLiteral("Setting"));
    ui.tabWidget->setCurrentIndex(1);

    // "List": the mask list with its preview and buttons.
    auto *listLayout = new QVBoxLayout(ui.tab);
    listPreview = makePreview("listPreview");
    listLayout->addWidget(listPreview, 0, Qt::AlignCenter);
    maskTable = new QTableWidget;
    maskTable->setObjectName(QStringLiteral("maskTable"));
    // 420 px is the sum of the two column widths, 300 and 120.
    maskTable->setFixedWidth(420);
    maskTable->setColumnCount(2);
    maskTable->setHorizontalHeaderLabels({QStringLiteral("Mask"), QStringLiteral("Time (ms)")});
    maskTable->setColumnWidth(0, 300);
    maskTable->setColumnWidth(1, 120);
    maskTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the mask column gets MaskPathDelegate here; the time column keeps the default delegate
    // at this point.
    maskTable->setItemDelegateForColumn(0, new MaskPathDelegate(maskTable));
    listLayout->addWidget(maskTable);
    auto *listButtons = new QHBoxLayout;
    addButton = makeButton("addButton", QStringLiteral("Add"));
    delButton = makeButton("delButton", QStringLiteral("Del"));
    clearButton = makeButton("clearButton", QStringLiteral("Clear"));
    listUpButton = makeButton("listUpButton", QStringLiteral("Up"));
    listDownButton = makeButton("listDownButton", QStringLiteral("Down"));
    for (QPushButton *button : {addButton, delButton, clearButton, listUpButton, listDownButton}) {
        listButtons->addWidget(button);
    }
    listLayout->addLayout(listButtons);
    listLayout->addStretch();
    oneSpotBox = new QCheckBox(QStringLiteral("List on one spot"));
    oneSpotBox->setObjectName(QStringLiteral("oneSpotBox"));
    listLayout->addWidget(oneSpotBox);
    listActionButton = makeButton("listActionButton", QStringLiteral("Action"));
    listActionButton->setEnabled(false);
    listLayout->addWidget(listActionButton);

    // "KE-SL": one single mask exposed over the whole grid.
    auto *keslLayout = new QVBoxLayout(ui.tab_2);
    auto *keslGrid = new QGridLayout;
    keslPreview = makePreview("keslPreview");
    keslGrid->addWidget(keslPreview, 0, 0, 1, 2, Qt::AlignCenter);
    maskPathEdit = new QLineEdit;
    maskPathEdit->setObjectName(QStringLiteral("maskPathEdit"));
    maskPathEdit->setReadOnly(true);
    // "open" fills it; it must not look like a field to type into.
    QPalette readOnlyLook = maskPathEdit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // Base, the field's background, takes the Window colour in the active and inactive groups.
        // The disabled group keeps the style's own colours.
        readOnlyLook.setColor(group, QPalette::Base, readOnlyLook.color(group, QPalette::Window));
    }
    maskPathEdit->setPalette(readOnlyLook);
    openButton = makeButton("openButton", QStringLiteral("open"));
    keslGrid->addWidget(maskPathEdit, 1, 0);
    keslGrid->addWidget(openButton, 1, 1);
    keslLayout->addLayout(keslGrid);
    keslLayout->addStretch();
    keslActionButton = makeButton("keslActionButton", QStringLiteral("Action"));
    keslActionButton->setEnabled(false);
    keslLayout->addWidget(keslActionButton);

    // "Setting": the serial ports of the UV source and the stage.
    auto *settingLayout = new QVBoxLayout(ui.tab_3);
    auto *portBox = new QGroupBox(QStringLiteral("Port"));
    auto *portGrid = new QGridLayout(portBox);
    // The lamp starts on COM3 and the stage on COM1, or on COM1 when a name is not among the eight
    // offered.
    uvPortBox = makePortBox("uvPortBox", QStringLiteral("COM3"));
    stagePortBox = makePortBox("stagePortBox", QStringLiteral("COM1"));
    // The "Set" buttons are not kept as members; only their connections below use them.
    auto *uvSetButton = makeButton("uvSetButton", QStringLiteral("Set"), 40);
    auto *stageSetButton = makeButton("stageSetButton", QStringLiteral("Set"), 40);
    portGrid->addWidget(makeLabel(QStringLiteral("UV Source :")), 0, 0, right);
    portGrid->addWidget(uvPortBox, 0, 1, left);
    portGrid->addWidget(uvSetButton, 0, 2, left);
    portGrid->addWidget(makeLabel(QStringLiteral("Stage :")), 1, 0, right);
    portGrid->addWidget(stagePortBox, 1, 1, left);
    portGrid->addWidget(stageSetButton, 1, 2, left);
    settingLayout->addWidget(portBox);
    // The timing tolerance fields go between the port box and the closing stretch.
    buildTimingGroup(settingLayout);
    settingLayout->addStretch();

    // The numbered slots match Mode: Act1 for the list's "Action", Act2 for "Preview", Act3 for
    // the single mask's "Action".
    connect(previewButton, SIGNAL(clicked()), this, SLOT(slotAct2Clicked()));
    connect(stopButton, SIGNAL(clicked()), this, SLOT(slotActionStopBtnClicked()));
    // Escape stops a run as "Stop" does, and only while "Stop" could be pressed.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (stopButton->isEnabled()) {
            // click() goes through the button, so Escape reaches the same stop slot as a mouse
            // press.
            stopButton->click();
        }
    });
    // The mask list and the single mask.
    connect(maskTable, SIGNAL(currentCellChanged(int, int, int, int)), this,
            SLOT(slotListCurrentRowChanged(int, int, int, int)));
    connect(addButton, SIGNAL(clicked()), this, SLOT(slotAddListBtnClicked()));
    connect(delButton, SIGNAL(clicked()), this, SLOT(slotDeleteListBtnClicked()));
    connect(clearButton, SIGNAL(clicked()), this, SLOT(slotClearListBtnClicked()));
    connect(listUpButton, SIGNAL(clicked()), this, SLOT(slotUpListBtnClicked()));
    connect(listDownButton, SIGNAL(clicked()), this, SLOT(slotDownListBtnClicked()));
    connect(listActionButton, SIGNAL(clicked()), this, SLOT(slotAct1Clicked()));
    connect(openButton, SIGNAL(clicked()), this, SLOT(slotKESLMaskBtnClicked()));
    connect(keslActionButton, SIGNAL(clicked()), this, SLOT(slotAct3Clicked()));
    connect(uvSetButton, SIGNAL(clicked()), this, SLOT(slotSetUVComPort()));
    connect(stageSetButton, SIGNAL(clicked()), this, SLOT(slotSetStageComPort()));
    // Built last, once the "KE-SL" page it is placed beside exists.
    buildDesignTab();

}

void VELDRA::setControlsEnabled(bool enabled)
{
    // Locking moves the focus off the control that had it (to "NS Flip", where
    // a space bar would tick it): it is noted first and given back on unlocking.
    if (!enabled && !controlsLocked) {
        QWidget *focused = QApplication::focusWidget();
        // Only a widget inside this window is noted; focus in another window is left alone.
        focusBeforeLock = focused != nullptr && isAncestorOf(focused) ? focused : nullptr;
    }
    controlsLocked = !enabled;
    uvUpButton->setEnabled(enabled);
    uvDownButton->setEnabled(enabled);
    shutterTimeEdit->setEnabled(enabled);
    xStepEdit->setEnabled(enabled);
    yStepEdit->setEnabled(enabled);
    columnEdit->setEnabled(enabled);
    rowEdit->setEnabled(enabled);
    interMovingEdit->setEnabled(enabled);
    previewButton->setEnabled(enabled);
    // Disabling the tab widget locks every tab page at once. Stop and the two flip boxes are not
    // touched here.
    ui.tabWidget->setEnabled(enabled);
    oneSpotBox->setEnabled(enabled);
    // designTab is null until buildDesignTab has run.
    if (designTab != nullptr) {
        designTab->setInputsEnabled(enabled);
    }
    if (enabled && focusBeforeLock != nullptr) {
        // QPointer reads null if the noted widget was destroyed meanwhile. Focus is given back
        // only to a widget that is still enabled and visible.
        if (focusBeforeLock->isEnabled() && focusBeforeLock->isVisible()) {
            focusBeforeLock->setFocus(Qt::OtherFocusReason);
        }
        // Cleared either way, so a later unlock does not move the focus again.
        focusBeforeLock = nullptr;
    }
}

bool VELDRA::readGridFields(run::Action action, run::GridInputs &grid)
{
    // QLocale() is the default locale, so "1,5" is read as a decimal where that locale uses a
    // comma.
    const runinputs::GridReading reading = runinputs::readGrid(
        {rowEdit->text(), columnEdit->text(), xStepEdit->text(), yStepEdit->text(),
         interMovingEdit->text()},
        QLocale(), action);
    if (!reading.ok()) {
        // On a parse refusal, grid is left untouched and the caller gets false after one warning.
        warn(reading.refusal);
        return false;
    }
    // The parsed grid is then checked against the stage travel set on the "Setting" tab, with the
    // raw texts handed along as well.
    const QString beyond = runinputs::gridTravelRefusal(
        reading.grid,
        {rowEdit->text(), columnEdit->text(), xStepEdit->text(), yStepEdit->text(),
         interMovingEdit->text()},
        travelGroup->travel(), action);
    if (!beyond.isEmpty()) {
        warn(beyond);
        return false;
    }
    // grid is written only when both checks have passed.
    grid = reading.grid;
    return true;
}
