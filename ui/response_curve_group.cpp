/*
 * Builds the "Response curve" group box and keeps its parts in step: `current` holds the curve in
 * use, `problemText` holds the latest refusal or save failure, and showState() redraws the label
 * and the Clear button from both. The constructor loads the saved choice. "Choose…" passes the
 * dialog's file to chooseFile(), and "Clear" calls clear(). Each change writes the setting first
 * and only then replaces `current` and emits curveChanged(), so a failed write leaves the curve in
 * use as it was.
 */
#include "ui/response_curve_group.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ResponseCurveGroup::ResponseCurveGroup(const QString &configFolder, QWidget *parent)
    : QGroupBox(QStringLiteral("Response curve"), parent), folder(configFolder)
{
    auto *outer = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    outer->addLayout(buttons);
    chooseButton = new QPushButton(QStringLiteral("Choose…"), this);
    chooseButton->setObjectName(QStringLiteral("responseCurveChoose"));
    clearButton = new QPushButton(QStringLiteral("Clear"), this);
    clearButton->setObjectName(QStringLiteral("responseCurveClear"));
    buttons->addWidget(chooseButton);
    buttons->addWidget(clearButton);
    buttons->addStretch(1);
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("responseCurveState"));
    stateLabel->setWordWrap(true);
    stateLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    outer->addWidget(stateLabel);

    // The saved choice is read once here; any error it carries shows under the buttons until a new
    // choice or a clear replaces it.
    current = design::loadChosenCurve(folder);
    showState();

    connect(chooseButton, &QPushButton::clicked, this, [this] {
        // The dialog opens in the folder of the curve in use; with no curve, an empty directory
        // leaves the start folder to QFileDialog.
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Response curve"),
            current.file.isEmpty() ? QString() : QFileInfo(current.file).absolutePath(),
            QStringLiteral("Response curves (*.csv *.txt);;All files (*)"));
        // A cancelled dialog gives an empty name and changes nothing.
        if (!file.isEmpty()) {
            chooseFile(file);
        }
    });
    connect(clearButton, &QPushButton::clicked, this, &ResponseCurveGroup::clear);
}

QString ResponseCurveGroup::chooseFile(const QString &file)
{
    const design::ReadCurve read = design::readCurveFile(file);
    if (!read.error.isEmpty()) {
        // The curve in use stays as it was.
        problemText = read.error;
        showState();
        return problemText;
    }
    // The file is saved as the choice only after it read without fault. A successful save leaves
    // problemText empty, which clears an earlier refusal.
    problemText = design::saveChosenCurve(folder, file, today);
    if (!problemText.isEmpty()) {
        showState();
        return problemText;
    }
    // Reset first, so that an error left from the old choice does not carry over to the new one.
    current = {};
    current.file = file;
    current.chosen = today;
    current.curve = read.curve;
    emit curveChanged();
    showState();
    return {};
}

void ResponseCurveGroup::clear()
{
    // Clearing saves an empty file name as the choice; if that write fails, the curve in use
    // stays.
    problemText = design::saveChosenCurve(folder, QString(), today);
    if (problemText.isEmpty()) {
        current = {};
        emit curveChanged();
    }
    showState();
}

void ResponseCurveGroup::showState()
{
    QString text = current.file.isEmpty()
                       ? QStringLiteral("No curve: a gray level's dose is its share of white.")
                       : QStringLiteral("%1, chosen %2")
                             .arg(QFileInfo(current.file).fileName(),
                                  current.chosen.isValid()
                                      ? current.chosen.toString(QStringLiteral("yyyy-MM-dd"))
                                      : QStringLiteral("on an unknown day"));
    // A refusal or a save failure outranks the loaded choice's own error, and only one of them is
    // shown.
    const QString fault = !problemText.isEmpty() ? problemText : current.error;
    if (!fault.isEmpty()) {
        text += QLatin1Char('\n') + fault;
    }
    stateLabel->setText(text);
    stateLabel->setStyleSheet(fault.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
    stateLabel->setToolTip(current.file.isEmpty() ? QString()
                                                  : QDir::toNativeSeparators(current.file));
    clearButton->setEnabled(!current.file.isEmpty());
}
