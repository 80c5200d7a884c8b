// The "Dose series" tab filled from a job and read back as one. Numbers are
// shown as the tab reads them (C locale) in their shortest exact form, so a
// job shown and read again is the same job.
#include "job/job.h"
#include "job/job_tab_enums.h"
#include "ui/dose_series_tab.h"
#include "ui/preview_picture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

// C locale in the shortest form that reads back as the same double: 50 shows "50", 0.1 shows
// "0.1".
QString number(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

// A value with no item leaves the box on its current choice.
void chooseData(QComboBox *box, int data)
{
    const int index = box->findData(data);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

// Writes only a finite number that reads, so an edit that does not read keeps the job's earlier
// value.
void readNumber(const QLineEdit *edit, double *value)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    if (ok && std::isfinite(v)) {
        *value = v;
    }
}

} // namespace

// An empty mask shows the black picture and disables "Action".
void DoseSeriesTab::showJobSeries(const job::DoseSeries &s)
{
    maskEdit->setText(s.mask);
    preview->setPixmap(previewPicture(
        s.mask.isEmpty() ? QStringLiteral(":/VELDRA/Resources/black.bmp") : s.mask));
    actionButton->setEnabled(!s.mask.isEmpty());
    firstDoseEdit->setText(number(s.firstDoseMjCm2));
    stepEdit->setText(number(s.step));
    // The job's enum values are turned into the tab's, which the items carry as data.
    chooseData(stepKindBox, int(job::tabValue(job::kStepKindPairs, s.stepKind)));
    chooseData(alongBox, int(job::tabValue(job::kAlongPairs, s.along)));
    labelBox->setChecked(s.label);
    chooseData(cornerBox, int(job::tabValue(job::kCornerPairs, s.corner)));
    labelHeightEdit->setText(QString::number(s.labelHeightMirrors));
}

// Starts from `from`, so whatever the tab cannot read keeps the value of the job the tab was
// filled from.
job::DoseSeries DoseSeriesTab::jobSeries(const job::DoseSeries &from) const
{
    job::DoseSeries s = from;
    s.mask = maskEdit->text();
    readNumber(firstDoseEdit, &s.firstDoseMjCm2);
    readNumber(stepEdit, &s.step);
    s.stepKind = job::jobValue(job::kStepKindPairs, dose::StepKind(stepKindBox->currentData().toInt()));
    s.along = job::jobValue(job::kAlongPairs, dose::SeriesOrder(alongBox->currentData().toInt()));
    s.label = labelBox->isChecked();
    s.corner = job::jobValue(job::kCornerPairs, dose::Corner(cornerBox->currentData().toInt()));
    // The height is read even with the label off, unlike in request(); a height that does not read
    // keeps the earlier one.
    bool ok = false;
    const int height = labelHeightEdit->text().trimmed().toInt(&ok);
    if (ok) {
        s.labelHeightMirrors = height;
    }
    return s;
}
