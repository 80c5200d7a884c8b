/*
 * Turns a dose-series request into an exposure plan. The grid is clamped, the spots are walked,
 * and the doses and their times are computed. Then either one shared mask frame, or one labelled
 * mask per spot saved in the run folder, becomes the plan's frames. Each spot gets a single
 * exposure that points at its frame. The first failure stops the build, and the error names the
 * row and column when a spot is at fault.
 */
#include "dose/dose_series_plan.h"

#include "dose/dose_time.h"
#include "dose/mono_mask.h"

#include <QDir>
#include <QImage>

#include <algorithm>

namespace dose {

namespace {

QString atSpot(const run::PlanSpot &spot, const QString &why)
{
    return QStringLiteral("Row %1, column %2: %3").arg(spot.row).arg(spot.column).arg(why);
}

} // namespace

QString labelledMaskName(int row, int column)
{
    return QStringLiteral("dose_r%1_c%2.bmp").arg(row).arg(column);
}

DoseSeriesPlan doseSeriesPlan(const DoseSeriesRequest &request)
{
    DoseSeriesPlan out;
    run::ExposurePlan &plan = out.plan;
    plan.action = run::Action::DoseSeries;
    plan.grid = request.grid;
    // At least one row and one column, and no negative wait, so the plan and seriesDoses see the
    // same grid.
    plan.grid.rows = std::max(request.grid.rows, 1);
    plan.grid.columns = std::max(request.grid.columns, 1);
    plan.waitMs = std::max(request.grid.waitMs, 0);
    plan.grid.waitMs = plan.waitMs;
    plan.spots = run::serpentine(plan.grid);

    const SeriesDoses doses = seriesDoses(request.series, plan.grid);
    if (!doses.ok()) {
        out.error = doses.error;
        return out;
    }
    std::vector<int> timesMs;
    // Times for all spots are computed before any file is read or written, so a dose with no valid
    // time is refused without touching the disk.
    for (std::size_t i = 0; i < plan.spots.size(); ++i) {
        const DosedTime t = timeForDose(doses.dosesMjCm2[i], request.irradianceMwCm2);
        if (!t.ok()) {
            out.error = atSpot(plan.spots[i], t.error);
            return out;
        }
        timesMs.push_back(t.timeMs);
    }

    const QImage picture(request.mask);
    if (picture.isNull()) {
        out.error = QStringLiteral("The mask %1 cannot be read.").arg(QDir::toNativeSeparators(request.mask));
        return out;
    }

    std::vector<QImage> labelled;
    if (request.label) {
        // Labelled on the board's view of the mask, converted once.
        const QImage board = toMonoMask(picture).mirrored(request.weFlip, request.nsFlip);
        // Every frame is labelled in memory before the folder is made or any file is saved, so a
        // label that does not fit is refused before anything is written.
        for (std::size_t i = 0; i < plan.spots.size(); ++i) {
            QImage frame = board;
            const QString text = doseLabelText(doses.dosesMjCm2[i], request.labelStyle.decimals);
            const QString why = labelBoardFrame(frame, text, request.labelStyle);
            if (!why.isEmpty()) {
                out.error = atSpot(plan.spots[i], why);
                return out;
            }
            labelled.push_back(frame.mirrored(request.weFlip, request.nsFlip));
        }
        const QDir folder(request.runFolder);
        if (!folder.mkpath(QStringLiteral("."))) {
            out.error = QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(request.runFolder));
            return out;
        }
        for (std::size_t i = 0; i < plan.spots.size(); ++i) {
            const QString path = folder.filePath(labelledMaskName(plan.spots[i].row, plan.spots[i].column));
            if (!labelled[i].save(path, "BMP")) {
                out.error = QStringLiteral("The labelled mask %1 cannot be written.").arg(QDir::toNativeSeparators(path));
                return out;
            }
            // Frame i is the labelled mask of spot i in walking order, which e.frame = i below
            // relies on.
            plan.frames.push_back({path, -1});
        }
    } else {
        plan.frames.push_back({request.mask, -1});
    }

    for (std::size_t i = 0; i < plan.spots.size(); ++i) {
        run::PlanExposure e;
        // Without labels, every spot shares frame 0, the mask file itself.
        e.frame = request.label ? int(i) : 0;
        e.timeMs = timesMs[i];
        e.doseMjCm2 = doses.dosesMjCm2[i];
        e.irradianceMwCm2 = request.irradianceMwCm2;
        plan.spots[i].exposures.push_back(e);
    }
    return out;
}

} // namespace dose
