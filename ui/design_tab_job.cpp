// The "Design" tab filled from a job and read back as one. Numbers are shown
// as the tab reads them (C locale) in their shortest exact form, so a job
// shown and read again is the same job.
#include "design/design_limits.h"
#include "job/job.h"
#include "job/job_tab_enums.h"
#include "ui/design_tab.h"
#include "ui/dose_time_field.h"
#include "ui/layout_panel.h"
#include "ui/tile_count.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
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

// A layout opened for a job, without a box, with the job's top cell and
// layers; false with why not (the tab then holds no layout).
bool DesignTab::showJobLayout(const job::Design &d, QString *why)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = layoutPanel->open(d.file, why, d.drawingUnit);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        layoutPanel->close();
        return false;
    }
    layoutOpenedTopCell = layoutPanel->topCell();
    layoutOpenedLayers = layoutPanel->chosenLayers();
    if (!layoutPanel->choose(d.topCell, d.layers, why)) {
        *why += QStringLiteral(" The design is not taken as the job chooses it.");
        layoutPanel->close();
        return false;
    }
    sha256Hex = layoutPanel->sha256Hex();
    return true;
}

void DesignTab::showJobDesign(const job::Design &d)
{
    counted = Counted();
    // The count reads the layout open now, which is about to go.
    tileCount->cancel();
    if (d.file.isEmpty()) {
        loaded = design::LoadedDesign();
        sha256Hex.clear();
        layoutPanel->close();
        pathEdit->clear();
    } else if (LayoutPanel::isLayoutFile(d.file)) {
        loaded = design::LoadedDesign();
        loaded.file = d.file;
        sha256Hex.clear();
        QString why;
        if (!showJobLayout(d, &why)) {
            loaded.error = why; // its run is refused with this
        }
        pathEdit->setText(QDir::toNativeSeparators(d.file));
    } else {
        layoutPanel->close();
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
    grayLevelsEdit->setText(QString::number(d.grayLevels));
    // The switch first: it says how the field reads.
    timeField->unitBox()->setUnit(d.exposure.byDose ? DoseUnitBox::Dose
                                                    : DoseUnitBox::Milliseconds);
    timeEdit->setText(d.exposure.byDose ? number(d.exposure.doseMjCm2)
                                        : QString::number(d.exposure.timeMs));
    seamBox->setCurrentIndex(
        std::max(seamBox->findText(design::seamName(job::tabValue(job::kSeamPairs, d.seam))), 0));
    fieldBox->setCurrentIndex(job::fieldIndex(d.field));
    updateTiles();
    if (isLayout()) {
        flushLayoutTiles();
    }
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
    const int grayLevels = grayLevelsEdit->text().trimmed().toInt(&ok);
    if (ok && grayLevels >= 2 && grayLevels <= 256) {
        d.grayLevels = grayLevels;
    }
    // A time or dose that does not read keeps the job's exposure (the run
    // refuses it anyway).
    if (timeField->dosed()) {
        if (const std::optional<double> dose = timeField->dose()) {
            d.exposure = job::Exposure{true, from.exposure.timeMs, *dose};
        }
    } else {
        const int timeMs = timeEdit->text().trimmed().toInt(&ok);
        if (ok) {
            d.exposure = job::Exposure{false, timeMs, 0};
        }
    }
    if (isLayout()) {
        // A job that named no choice keeps naming none while the tab shows
        // the file's own; the same layers in another order are the same.
        const QString top = layoutTopCell();
        const QStringList layers = layoutLayers();
        d.topCell = from.topCell.isEmpty() && top == layoutOpenedTopCell ? QString() : top;
        if (from.layers.isEmpty() && layers == layoutOpenedLayers) {
            d.layers.clear();
        } else if (QSet<QString>(from.layers.begin(), from.layers.end()) !=
                   QSet<QString>(layers.begin(), layers.end())) {
            d.layers = layers;
        }
        // A drawing that names its own unit leaves the job's as it was (it
        // has no effect on it), as a picture leaves the job's layout choice.
        if (layoutPanel->drawingUnitAsked()) {
            d.drawingUnit = layoutPanel->drawingUnit();
        }
    }
    for (const job::SeamPair &p : job::kSeamPairs) {
        if (seamBox->currentText() == design::seamName(p.tab)) {
            d.seam = p.job;
        }
    }
    d.field = job::fieldOfIndex(fieldBox->currentIndex());
    // With a board open its field is the one the tiles are cut to: the job
    // names that one, so that "--plan" prints the tiles "--run" exposes.
    for (int i = 0; i < int(std::size(design::kFieldSizes)); ++i) {
        if (boardWidth == design::kFieldSizes[i].width &&
            boardHeight == design::kFieldSizes[i].height) {
            d.field = job::fieldOfIndex(i);
        }
    }
    return d;
}
