/*
 * Builds the "Dose series" tab's widgets and turns their text into a dose::DoseSeriesRequest. The
 * constructor lays out a mask preview with a read-only path and an "open" button, then the dose,
 * step, kind, order and label choices, a summary line and an "Action" button that stays disabled
 * until a mask path is set. request() reads the edits in the C locale and stops at the first one
 * that does not read, with an error text. showSeries() calls request() without irradiance, flips
 * or folder and asks dose::seriesDoses for the spot count and dose range. Editing the dose or
 * step, or switching the kind or order, shows the series again for the grid last given.
 */
#include "ui/dose_series_tab.h"

#include "ui/preview_picture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The open dialog offers only .bmp files.
const char *const kDialogCaption = "Open Mask";
const char *const kDialogFilter = "Image (*.bmp)";
// Resource picture the preview shows until a mask is chosen.
const char *const kBlackPicture = ":/VELDRA/Resources/black.bmp";
// Texts the edits start with; request() reads them like typed values.
const char *const kDefaultFirstDose = "50";
const char *const kDefaultStep = "10";
const char *const kDefaultLabelHeight = "40";
// Fixed pixel width of every number edit.
constexpr int kEditWidth = 70;

// Reads in the C locale, so the decimal separator is always a point whatever the system locale,
// and spaces around the text are ignored; callers go by the returned flag, not by what was
// written.
bool readNumber(const QLineEdit *edit, double *value)
{
    bool ok = false;
    *value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    return ok;
}

// Right-aligned and vertically centred, so each caption sits against the edit in the next grid
// column.
QLabel *rightAligned(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Named with `name`, filled with `text`, fixed at kEditWidth pixels and right-aligned like the
// numbers it holds.
QLineEdit *numberEdit(const char *name, const char *text, QWidget *parent)
{
    auto *edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFixedWidth(kEditWidth);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

} // namespace

// The dialogs start as Qt's own until setFileDialogs replaces them.
DoseSeriesTab::DoseSeriesTab(QWidget *parent) : QWidget(parent), dialogs(FileDialogs::qtDialogs())
{
    auto *layout = new QVBoxLayout(this);

    auto *maskGrid = new QGridLayout;
    preview = new QLabel(this);
    preview->setObjectName(QStringLiteral("doseSeriesPreview"));
    preview->setFixedSize(kPreviewSize);
    preview->setPixmap(previewPicture(QLatin1String(kBlackPicture)));
    // The preview spans both columns of row 0; the path and "open" share row 1.
    maskGrid->addWidget(preview, 0, 0, 1, 2, Qt::AlignCenter);
    maskEdit = new QLineEdit(this);
    maskEdit->setObjectName(QStringLiteral("doseSeriesMask"));
    // Read-only: the path changes only through openMask or a job.
    maskEdit->setReadOnly(true);
    openButton = new QPushButton(QStringLiteral("open"), this);
    openButton->setObjectName(QStringLiteral("doseSeriesOpen"));
    maskGrid->addWidget(maskEdit, 1, 0);
    maskGrid->addWidget(openButton, 1, 1);
    layout->addLayout(maskGrid);

    auto *grid = new QGridLayout;
    firstDoseEdit = numberEdit("firstDose", kDefaultFirstDose, this);
    stepEdit = numberEdit("doseStep", kDefaultStep, this);
    stepKindBox = new QComboBox(this);
    stepKindBox->setObjectName(QStringLiteral("stepKind"));
    // Each item carries its enum value as data, and request() converts currentData back, so the
    // item order does not matter.
    for (const dose::StepKindName &n : dose::kStepKindNames) {
        stepKindBox->addItem(QString::fromUtf8(n.text), int(n.kind));
    }
    alongBox = new QComboBox(this);
    alongBox->setObjectName(QStringLiteral("doseAlong"));
    for (const dose::SeriesOrderName &n : dose::kSeriesOrderNames) {
        alongBox->addItem(QString::fromUtf8(n.text), int(n.order));
    }
    labelBox = new QCheckBox(QStringLiteral("Label the dose"), this);
    labelBox->setObjectName(QStringLiteral("labelDose"));
    cornerBox = new QComboBox(this);
    cornerBox->setObjectName(QStringLiteral("labelCorner"));
    for (const dose::CornerName &n : dose::kCornerNames) {
        cornerBox->addItem(QString::fromUtf8(n.text), int(n.corner));
    }
    // As a job without the key has it, and as the operators were told.
    cornerBox->setCurrentIndex(cornerBox->findData(int(dose::Corner::BottomLeft)));
    labelHeightEdit = numberEdit("labelHeight", kDefaultLabelHeight, this);

    // Captions sit in columns 0 and 2 with their fields in 1 and 3; the checkbox takes the two
    // left columns of row 2.
    grid->addWidget(rightAligned(QStringLiteral("First dose (mJ/cm²) :"), this), 0, 0);
    grid->addWidget(firstDoseEdit, 0, 1, Qt::AlignLeft);
    grid->addWidget(rightAligned(QStringLiteral("Step :"), this), 0, 2);
    grid->addWidget(stepEdit, 0, 3, Qt::AlignLeft);
    grid->addWidget(rightAligned(QStringLiteral("Step kind :"), this), 1, 0);
    grid->addWidget(stepKindBox, 1, 1, Qt::AlignLeft);
    grid->addWidget(rightAligned(QStringLiteral("Along :"), this), 1, 2);
    grid->addWidget(alongBox, 1, 3, Qt::AlignLeft);
    grid->addWidget(labelBox, 2, 0, 1, 2);
    grid->addWidget(rightAligned(QStringLiteral("Corner :"), this), 3, 0);
    grid->addWidget(cornerBox, 3, 1, Qt::AlignLeft);
    grid->addWidget(rightAligned(QStringLiteral("Label height (mirrors) :"), this), 3, 2);
    grid->addWidget(labelHeightEdit, 3, 3, Qt::AlignLeft);
    layout->addLayout(grid);

    seriesLabel = new QLabel(this);
    seriesLabel->setObjectName(QStringLiteral("doseSeriesText"));
    seriesLabel->setWordWrap(true);
    layout->addWidget(seriesLabel);
    layout->addStretch();
    actionButton = new QPushButton(QStringLiteral("Action"), this);
    actionButton->setObjectName(QStringLiteral("doseSeriesAction"));
    // Enabled once openMask gets a path, so "Action" cannot be pressed without a mask.
    actionButton->setEnabled(false);
    layout->addWidget(actionButton);

    // The label's own choices matter only with the label.
    const auto followLabel = [this](bool on) {
        cornerBox->setEnabled(on);
        labelHeightEdit->setEnabled(on);
    };
    // Applied once by hand because the checkbox starts unchecked and toggled fires only on a
    // change.
    followLabel(false);
    connect(labelBox, &QCheckBox::toggled, this, followLabel);
    // Uses shownGrid, the grid of the last showSeries call, so the summary follows edits without
    // the window passing the grid again.
    const auto showAgain = [this] { showSeries(shownGrid); };
    // Only the dose, step, kind and order change the doses; the label's choices are not connected.
    for (QLineEdit *edit : {firstDoseEdit, stepEdit}) {
        connect(edit, &QLineEdit::textChanged, this, showAgain);
    }
    for (QComboBox *box : {stepKindBox, alongBox}) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, showAgain);
    }
    connect(openButton, &QPushButton::clicked, this, &DoseSeriesTab::openMask);
    connect(actionButton, &QPushButton::clicked, this, &DoseSeriesTab::actionClicked);
}

// A null member falls back to Qt's dialog, so a caller may replace only one of the two.
void DoseSeriesTab::setFileDialogs(const FileDialogs &d)
{
    const FileDialogs qt = FileDialogs::qtDialogs();
    dialogs.openFileNames = d.openFileNames ? d.openFileNames : qt.openFileNames;
    dialogs.openFileName = d.openFileName ? d.openFileName : qt.openFileName;
}

QString DoseSeriesTab::mask() const
{
    return maskEdit->text();
}

void DoseSeriesTab::openMask()
{
    const QString path =
        dialogs.openFileName(this, QLatin1String(kDialogCaption), QString(), QLatin1String(kDialogFilter));
    // An empty path also leaves the preview and the button as they were.
    if (path.isEmpty()) {
        return; // cancelled: the earlier choice stays
    }
    preview->setPixmap(previewPicture(path));
    maskEdit->setText(path);
    actionButton->setEnabled(true);
}

// The run context is copied in unchanged, then the first dose, the step and (only with the label
// on) the label height are read in that order; the first that fails returns with the error and a
// partly filled request. For example a step typed "1,5" fails in the C locale and gives: The step
// "1,5" is not a number.
DoseSeriesTab::Request DoseSeriesTab::request(const run::GridInputs &grid, double irradianceMwCm2, bool nsFlip,
                                              bool weFlip, const QString &runFolder) const
{
    Request out;
    dose::DoseSeriesRequest &r = out.request;
    r.mask = mask();
    r.grid = grid;
    r.irradianceMwCm2 = irradianceMwCm2;
    r.nsFlip = nsFlip;
    r.weFlip = weFlip;
    r.runFolder = runFolder;
    if (!readNumber(firstDoseEdit, &r.series.firstMjCm2)) {
        out.error = QStringLiteral("The first dose \"%1\" is not a number.").arg(firstDoseEdit->text());
        return out;
    }
    if (!readNumber(stepEdit, &r.series.step)) {
        out.error = QStringLiteral("The step \"%1\" is not a number.").arg(stepEdit->text());
        return out;
    }
    r.series.stepKind = dose::StepKind(stepKindBox->currentData().toInt());
    r.series.along = dose::SeriesOrder(alongBox->currentData().toInt());
    r.label = labelBox->isChecked();
    // The corner is taken even with the label off; only the height depends on it.
    r.labelStyle.corner = dose::Corner(cornerBox->currentData().toInt());
    if (r.label) {
        bool ok = false;
        // toInt takes whole numbers only, so "40.5" fails here; no range is checked here.
        r.labelStyle.heightMirrors = labelHeightEdit->text().trimmed().toInt(&ok);
        if (!ok) {
            out.error = QStringLiteral("The label height \"%1\" is not a whole number of mirrors.")
                            .arg(labelHeightEdit->text());
            return out;
        }
    }
    return out;
}

void DoseSeriesTab::showSeries(const run::GridInputs &grid)
{
    shownGrid = grid;
    // Counting doses needs only the series and the grid, so irradiance is 0, flips are off and the
    // folder is empty.
    const Request r = request(grid, 0, false, false, QString());
    QString text = r.error;
    if (text.isEmpty()) {
        const dose::SeriesDoses doses = dose::seriesDoses(r.request.series, grid);
        if (!doses.ok()) {
            text = doses.error;
        } else {
            // The lowest and highest dose wherever they fall in the order, so a falling series
            // still reads "from low to high".
            const auto [low, high] = std::minmax_element(doses.dosesMjCm2.begin(), doses.dosesMjCm2.end());
            // For instance three spots of 50, 60 and 70 read "3 spots from 50 to 70 mJ/cm²", with
            // the decimals doseLabelText gives.
            text = QStringLiteral("%1 spots from %2 to %3 mJ/cm².")
                       .arg(doses.dosesMjCm2.size())
                       .arg(dose::doseLabelText(*low, dose::kDefaultLabelDecimals),
                            dose::doseLabelText(*high, dose::kDefaultLabelDecimals));
        }
    }
    seriesLabel->setText(text);
}
