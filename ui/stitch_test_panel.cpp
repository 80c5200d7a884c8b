/*
 * Builds the stitch test group and works a field calibration out of four vernier readings. The
 * test button only forwards to testRequested(). "Work out" reads the four fields and takes the
 * tab's inputs through the `texts` callback, with the overlap, time and dose flag replaced. It
 * checks them with design::readDesignSettings() and passes the result to
 * design::calibrationFromReadings(). The outcome is kept in `worked` and shown beside the
 * calibration in use, and only then may "Save" emit it; editing a reading or saving turns Save off
 * again.
 */
#include "ui/stitch_test_panel.h"

#include "design/stitch_test.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// Each label ends in " :", which workOut() chops off to name a field in its message: "Vertical
// seam X (µm) :" becomes "Vertical seam X (µm)".
const char *const kReadingLabels[4] = {"Vertical seam X (µm) :", "Vertical seam Y (µm) :",
                                       "Horizontal seam X (µm) :", "Horizontal seam Y (µm) :"};
// Index-aligned with kReadingLabels and readingEdits, and read[i] reaches calibrationFromReadings
// in this same order.
const char *const kReadingNames[4] = {"stitchVerticalX", "stitchVerticalY", "stitchHorizontalX",
                                      "stitchHorizontalY"};

} // namespace

StitchTestPanel::StitchTestPanel(std::function<design::DesignTexts()> texts, QWidget *parent)
    : QGroupBox(QStringLiteral("Stitch test"), parent), texts(std::move(texts))
{
    auto *layout = new QFormLayout(this);
    testButton = new QPushButton(QStringLiteral("Stitch test"), this);
    testButton->setObjectName(QStringLiteral("stitchTestButton"));
    layout->addRow(testButton);
    for (int i = 0; i < 4; ++i) {
        readingEdits[i] = new QLineEdit(this);
        readingEdits[i]->setObjectName(QString::fromLatin1(kReadingNames[i]));
        layout->addRow(QString::fromUtf8(kReadingLabels[i]), readingEdits[i]);
    }
    auto *buttons = new QHBoxLayout;
    workOutButton = new QPushButton(QStringLiteral("Work out"), this);
    workOutButton->setObjectName(QStringLiteral("stitchWorkOutButton"));
    saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("stitchSaveButton"));
    saveButton->setEnabled(false);
    buttons->addWidget(workOutButton);
    buttons->addWidget(saveButton);
    buttons->addStretch();
    layout->addRow(buttons);
    resultLabel = new QLabel(this);
    resultLabel->setObjectName(QStringLiteral("stitchResultLabel"));
    resultLabel->setWordWrap(true);
    layout->addRow(resultLabel);

    connect(testButton, &QPushButton::clicked, this, &StitchTestPanel::testRequested);
    connect(workOutButton, &QPushButton::clicked, this, &StitchTestPanel::workOut);
    for (QLineEdit *edit : readingEdits) {
        // A reading changed after "Work out" is not what would be saved.
        connect(edit, &QLineEdit::textEdited, saveButton, [this] { saveButton->setEnabled(false); });
    }
    connect(saveButton, &QPushButton::clicked, this, [this] {
        saveButton->setEnabled(false);
        emit calibrationMeasured(worked);
    });
}

void StitchTestPanel::setInputsEnabled(bool enabled)
{
    testButton->setEnabled(enabled);
}

void StitchTestPanel::workOut()
{
    // Turned off first, so any return below leaves nothing from an earlier "Work out" to save.
    saveButton->setEnabled(false);
    double read[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        read[i] = readingEdits[i]->text().trimmed().toDouble(&ok);
        // Infinities and NaN are refused, as well as text that does not parse.
        if (!ok || !std::isfinite(read[i])) {
            resultLabel->setText(QStringLiteral("\"%1\" is not a number of µm.")
                                     .arg(QString::fromUtf8(kReadingLabels[i]).chopped(2)));
            return;
        }
    }
    design::DesignTexts t = texts();
    // The stitch test's own overlap replaces the tab's, and the field step passed below is the
    // field size less that overlap.
    t.overlap = QString::number(design::kStitchOverlapMirrors);
    t.timeMs = QStringLiteral("1"); // the time plays no part in the geometry
    t.timeFromDose = false;
    design::DesignSettings s;
    const QString problem = design::readDesignSettings(t, &s);
    if (!problem.isEmpty()) {
        resultLabel->setText(problem);
        return;
    }
    worked = design::calibrationFromReadings(
        s.field, {read[0], read[1], read[2], read[3]}, s.pitchXum, s.pitchYum,
        s.fieldWidth - design::kStitchOverlapMirrors, s.fieldHeight - design::kStitchOverlapMirrors);
    // Kept to well below what the verniers resolve.
    worked.rotationMrad = std::round(worked.rotationMrad * 1000) / 1000;
    worked.scaleXppm = std::round(worked.scaleXppm * 10) / 10;
    worked.scaleYppm = std::round(worked.scaleYppm * 10) / 10;
    // The date given by setToday(), else the date the panel was made.
    worked.measured = today;
    resultLabel->setText(QStringLiteral("In use: %1.\nFrom the readings: %2.")
                             .arg(design::fieldCalibrationText(s.field),
                                  design::fieldCalibrationText(worked)));
    saveButton->setEnabled(true);
}
