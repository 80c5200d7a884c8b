// The "Design" tab filled from a job and read back as one. Numbers are shown
// as the tab reads them (C locale) in their shortest exact form, so a job
// shown and read again is the same job.
#include "job/job.h"
#include "job/job_tab_enums.h"
#include "ui/design_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

QString number(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

std::optional<double> readNumber(const QLineEdit *edit)
{
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

void DesignTab::showJobDesign(const job::Design &d)
{
    counted = Counted();
    if (d.file.isEmpty()) {
        loaded = design::LoadedDesign();
        sha256Hex.clear();
        pathEdit->clear();
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        loaded = design::loadDesign(d.file);
        loaded.file = d.file;
        sha256Hex = loaded.ok() ? design::fileSha256Hex(d.file) : QByteArray();
        QApplication::restoreOverrideCursor();
        pathEdit->setText(QDir::toNativeSeparators(d.file));
    }
    pitchXEdit->setText(number(d.pitchXum));
    pitchYEdit->setText(d.pitchYum ? number(*d.pitchYum) : QString());
    overlapEdit->setText(QString::number(d.overlapMirrors));
    // A dose has no field here: the time stays empty and the job keeps it.
    timeEdit->setText(d.exposure.byDose ? QString() : QString::number(d.exposure.timeMs));
    seamBox->setCurrentIndex(
        std::max(seamBox->findText(design::seamName(job::tabValue(job::kSeamPairs, d.seam))), 0));
    fieldBox->setCurrentIndex(job::fieldIndex(d.field));
    updateTiles();
    if (!loaded.ok()) {
        tilesLabel->setText(loaded.error);
    }
}

job::Design DesignTab::jobDesign(const job::Design &from) const
{
    job::Design d = from;
    d.file = loaded.file;
    if (const std::optional<double> x = readNumber(pitchXEdit)) {
        d.pitchXum = *x;
    }
    if (pitchYEdit->text().trimmed().isEmpty()) {
        d.pitchYum.reset();
    } else if (const std::optional<double> y = readNumber(pitchYEdit)) {
        d.pitchYum = *y;
    }
    bool ok = false;
    const int overlap = overlapEdit->text().trimmed().toInt(&ok);
    if (ok) {
        d.overlapMirrors = overlap;
    }
    const QString time = timeEdit->text().trimmed();
    const int timeMs = time.toInt(&ok);
    // A time that does not read keeps the job's exposure: an empty field its
    // dose, a wrong one what it had (the run refuses it anyway).
    if (ok) {
        d.exposure = job::Exposure{false, timeMs, 0};
    }
    for (const job::SeamPair &p : job::kSeamPairs) {
        if (seamBox->currentText() == design::seamName(p.tab)) {
            d.seam = p.job;
        }
    }
    d.field = job::fieldOfIndex(fieldBox->currentIndex());
    return d;
}
