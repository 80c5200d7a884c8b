// The plans of the "Design" and "Dose series" jobs, made as their tabs make
// them at "Action" but without writing anything: a design's tiles are counted
// in memory (empty ones skipped, as the run skips them) and named as the run
// will write them into its folder; a dose series' labels are written into
// masks in memory only, to refuse the plan of a series whose run would be
// refused for a label.
#include "design/design_file.h"
#include "design/design_limits.h"
#include "design/design_plan.h"
#include "design/design_refusals.h"
#include "design/design_settings.h"
#include "design/gray_tiles.h"
#include "design/stitch_test.h"
#include "design/tile_files.h"
#include "design/tile_source.h"
#include "dose/dose_label.h"
#include "dose/dose_series_plan.h"
#include "dose/dose_time.h"
#include "dose/mono_mask.h"
#include "job/job_plan.h"
#include "job/job_plan_layout.h"
#include "job/job_tab_enums.h"
#include "run/plan_text.h"

#include <QDir>
#include <QImage>
#include <QLocale>

#include <algorithm>

namespace job {

namespace {

// A box's text as the reason after "has no plan: ": no run is starting.
QString reason(QString boxText)
{
    // The sentence is cut before the full stop: "The mask is too large. The exposure does not
    // start." becomes "The mask is too large" after both chops.
    const QString noStart = QStringLiteral(" The exposure does not start.");
    boxText = boxText.trimmed();
    if (boxText.endsWith(noStart)) {
        boxText.chop(noStart.size());
    }
    if (boxText.endsWith(QLatin1Char('.'))) {
        boxText.chop(1);
    }
    return boxText;
}

QString number(double value)
{
    // Gives the shortest text that reads back as the same double, always with '.' as the decimal
    // point: 1.5 gives "1.5" and 2.0 gives "2".
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

// A dose worked out (a product of steps), to the 0.001 mJ/cm² the spots are
// printed with: 214.991, never 214.99084799999991.
QString workedDose(double value)
{
    // Three decimals are written, then trailing zeros and a bare point are removed: 50.0 gives
    // "50.000" and then "50", and 214.990848 gives "214.991".
    QString s = QLocale::c().toString(value, 'f', 3);
    while (s.endsWith(QLatin1Char('0'))) {
        s.chop(1);
    }
    if (s.endsWith(QLatin1Char('.'))) {
        s.chop(1);
    }
    return s;
}

// The "Design" tab's texts as a job's design part gives them.
design::DesignTexts designTexts(const Design &d, const design::FieldCalibration &fieldCalibration)
{
    // fieldIndex picks the job's field's row in the design's table of field sizes.
    const design::FieldSize field = design::kFieldSizes[fieldIndex(d.field)];
    design::DesignTexts texts;
    texts.pitchXum = number(d.pitchXum);
    texts.pitchYum = d.pitchYum ? number(*d.pitchYum) : QString();
    texts.overlap = QString::number(d.overlapMirrors);
    // A dose's time is known once the lamp is asked; 1 ms passes the check.
    texts.timeMs = QString::number(d.exposure.byDose ? 1 : d.exposure.timeMs);
    texts.grayLevels = QString::number(d.grayLevels);
    texts.seam = tabValue(kSeamPairs, d.seam);
    texts.fieldWidth = field.width;
    texts.fieldHeight = field.height;
    texts.field = fieldCalibration;
    return texts;
}

// Dosed exposures carry their dose, and their time with the irradiance.
void addDesignDoses(run::ExposurePlan &plan, const Design &d,
                    std::optional<double> irradianceMwCm2)
{
    for (run::PlanSpot &spot : plan.spots) {
        for (run::PlanExposure &e : spot.exposures) {
            // Every exposure's dose is set again, so whatever the builder put there is replaced; a
            // time-based design gets 0.
            e.doseMjCm2 = d.exposure.byDose ? d.exposure.doseMjCm2 : 0;
            const run::PlanFrame &frame = plan.frames[std::size_t(e.frame)];
            // A gray frame gets its level weight's share of the dose, over levels minus one: at 20
            // mJ/cm² with 4 levels, a frame of weight 2 gets 20 × 2 / 3 ≈ 13.33 mJ/cm². Two-level
            // and weightless frames keep the whole dose.
            if (e.doseMjCm2 > 0 && frame.levelWeight > 0 && frame.levels > 2) {
                e.doseMjCm2 = e.doseMjCm2 * frame.levelWeight / (frame.levels - 1);
            }
            // The irradiance is recorded only for a dosed design whose lamp reading is known, and
            // is 0 otherwise.
            e.irradianceMwCm2 = d.exposure.byDose && irradianceMwCm2 ? *irradianceMwCm2 : 0;
        }
    }
}

// The tab's own reading and checks of the design's texts, and a dose's time
// at the irradiance once it is known (0 before); the problem, or empty.
QString readJobDesignSettings(const design::DesignTexts &texts, const Design &d,
                              std::optional<double> irradianceMwCm2,
                              design::DesignSettings &settings)
{
    // The reader checks the texts first; a dosed design reaches it with the 1 ms time from
    // designTexts. That time is replaced by the dose's real time only when no problem was found,
    // and becomes 0 without an irradiance.
    const QString problem = design::readDesignSettings(texts, &settings);
    if (problem.isEmpty() && d.exposure.byDose) {
        settings.timeMs =
            irradianceMwCm2 ? timeMsForDose(d.exposure.doseMjCm2, *irradianceMwCm2) : 0;
    }
    return problem;
}

} // namespace

// Reads the settings as the design does but takes its tiles from the fixed stitch grid, so the
// job's design file is never opened or checked here.
JobPlan stitchTestJobPlan(const Job &job, std::optional<double> irradianceMwCm2,
                          const design::FieldCalibration &fieldCalibration)
{
    JobPlan result;
    const Design &d = job.design;
    design::DesignTexts texts = designTexts(d, fieldCalibration);
    // The job's overlap and seam are overridden by the stitch test's own overlap and a straight
    // seam, while the pitches, time and field stay the job's.
    texts.overlap = QString::number(design::kStitchOverlapMirrors);
    texts.seam = design::Seam::Straight;
    design::DesignSettings settings;
    const QString problem = readJobDesignSettings(texts, d, irradianceMwCm2, settings);
    if (!problem.isEmpty()) {
        result.why = reason(problem);
        return result;
    }
    const design::TileGrid grid = design::stitchTestGrid(settings.fieldWidth, settings.fieldHeight);
    // No tile is marked empty, so every tile of the stitch grid becomes a spot.
    result.plan = design::designPlan(grid, std::vector<bool>(std::size_t(grid.tileCount()), false),
                                     QStringLiteral("tiles"), settings,
                                     gridInputs(job.grid).waitMs);
    addDesignDoses(result.plan, d, irradianceMwCm2);
    result.notes << QStringLiteral("Stitch test: 2 × 2 tiles of %1 × %2 mirrors overlapping by %3 "
                                   "(the open board's field instead when it differs), written "
                                   "into the run's folder as tiles/r<row>_c<column>.bmp")
                        .arg(settings.fieldWidth)
                        .arg(settings.fieldHeight)
                        .arg(design::kStitchOverlapMirrors)
                 << design::tilesSummary(grid, grid.tileCount(), settings)
                 << QStringLiteral("Field calibration: %1")
                        .arg(design::fieldCalibrationText(settings.field));
    result.ok = true;
    return result;
}

// Every path shares one reading of the settings. Layouts and two-level pictures both end in
// planTiles, while gray pictures build their own plan with one frame per bit plane.
JobPlan designJobPlan(const Job &job, std::optional<double> irradianceMwCm2,
                      const design::FieldCalibration &fieldCalibration,
                      const design::ChosenCurve &curve)
{
    JobPlan result;
    const Design &d = job.design;
    if (d.file.isEmpty()) {
        result.why = QStringLiteral("no design is chosen");
        return result;
    }
    // The tab's own reading and checks, on the job's values.
    const design::FieldSize field = design::kFieldSizes[fieldIndex(d.field)];
    design::DesignTexts texts = designTexts(d, fieldCalibration);
    texts.curve = curve.curve;
    texts.curveProblem = curve.error;
    design::DesignSettings settings;
    const QString problem = readJobDesignSettings(texts, d, irradianceMwCm2, settings);
    if (!problem.isEmpty()) {
        result.why = reason(problem);
        return result;
    }
    // The tiles as the run cuts them, read from the picture or the layout.
    const auto planTiles = [&](const design::TileSource &source, const QString &what,
                               const QString &warning) {
        // A source wider or taller than the maximum side is refused before any tile is cut.
        if (source.width() > design::kMaxDesignSideMirrors ||
            source.height() > design::kMaxDesignSideMirrors) {
            result.why = reason(design::designTooLargeText(d.file, source.width(), source.height()));
            return;
        }
        const design::TileGrid grid =
            design::tileGrid(source.width(), source.height(), settings.fieldWidth,
                             settings.fieldHeight, settings.overlap, settings.seam);
        // empty[i] is true for a tile with nothing to expose, and counting the false entries gives
        // the spots the run makes: 12 tiles with 3 empty gives 9.
        const std::vector<bool> empty = design::emptyTiles(source, grid);
        const int toExpose = int(std::count(empty.begin(), empty.end(), false));
        if (toExpose == 0) {
            result.why = reason(design::nothingToExposeText(d.file));
            return;
        }
        result.plan = design::designPlan(grid, empty, QStringLiteral("tiles"), settings,
                                         gridInputs(job.grid).waitMs);
        addDesignDoses(result.plan, d, irradianceMwCm2);
        result.notes << QStringLiteral("Design: %1%2, %3 × %4 mirrors, field %5 × %6 (the open "
                                       "board's field instead when it differs)")
                            .arg(QDir::toNativeSeparators(d.file))
                            .arg(what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what))
                            .arg(source.width())
                            .arg(source.height())
                            .arg(field.width)
                            .arg(field.height)
                     << design::tilesSummary(grid, toExpose, settings) +
                            QStringLiteral("; %1 empty %2 skipped; each tile is written into the "
                                           "run's folder as tiles/r<row>_c<column>.bmp")
                                .arg(grid.tileCount() - toExpose)
                                .arg(grid.tileCount() - toExpose == 1 ? QStringLiteral("tile")
                                                                      : QStringLiteral("tiles"))
                     << QStringLiteral("Field calibration: %1")
                            .arg(design::fieldCalibrationText(settings.field));
        // A warning of several lines becomes several notes, one per line.
        if (!warning.isEmpty()) {
            result.notes << warning.split(QLatin1Char('\n'));
        }
        // ok is set only inside the callback, so a result whose callback never ran, or returned
        // early, keeps ok false with its reason.
        result.ok = true;
    };
    // withLayoutSource runs planTiles only on success, and the callback has already filled the
    // result, so it is returned in either case; a message back means the callback never ran.
    if (isLayoutFile(d.file)) {
        const QString why = withLayoutSource(d, settings.pitchXum, settings.pitchYum, planTiles);
        if (!why.isEmpty()) {
            result.why = reason(why);
        }
        return result;
    }
    // Any file that is not a layout is loaded as a picture.
    const design::LoadedDesign loaded = design::loadDesign(d.file);
    if (!loaded.ok()) {
        result.why = reason(loaded.error);
        return result;
    }
    // The gray path needs both more than two levels and gray data in the loaded design; otherwise
    // the picture goes through planTiles like a two-level design.
    if (settings.grayLevels > 2 && !loaded.gray.empty()) {
        // A gray picture: each tile's frames of its bit planes.
        const design::LevelPicture levels = design::levelPicture(
            loaded.gray, loaded.picture.width(), loaded.picture.height(), settings.grayLevels,
            settings.curve);
        const design::TileGrid grid =
            design::tileGrid(levels.width, levels.height, settings.fieldWidth, settings.fieldHeight,
                             settings.overlap, settings.seam);
        // frames holds one list of bit-plane frames per tile, and an empty list is an empty tile.
        // toExpose counts the non-empty tiles and frameCount counts every frame.
        const auto frames = design::grayTileFrames(levels, grid);
        int toExpose = 0;
        int frameCount = 0;
        for (const auto &tile : frames) {
            toExpose += tile.empty() ? 0 : 1;
            frameCount += int(tile.size());
        }
        if (toExpose == 0) {
            result.why = reason(design::nothingToExposeText(d.file));
            return result;
        }
        result.plan = design::grayDesignPlan(grid, frames, QStringLiteral("tiles"), settings,
                                             gridInputs(job.grid).waitMs);
        addDesignDoses(result.plan, d, irradianceMwCm2);
        // The too-short frame check needs real times, so it is skipped while a dosed design's time
        // is still 0 for want of an irradiance.
        if (settings.timeMs > 0) {
            const QString tooShort = run::tooShortFrameText(result.plan);
            if (!tooShort.isEmpty()) {
                result.why = reason(tooShort);
                return result;
            }
        }
        result.notes << QStringLiteral("Design: %1, %2 × %3 mirrors, field %4 × %5 (the open "
                                       "board's field instead when it differs)")
                            .arg(QDir::toNativeSeparators(d.file))
                            .arg(levels.width)
                            .arg(levels.height)
                            .arg(field.width)
                            .arg(field.height)
                     << design::tilesSummary(grid, toExpose, settings) +
                            QStringLiteral("; %1 gray levels, %2 frames of bit planes; each is "
                                           "written into the run's folder as "
                                           "tiles/r<row>_c<column>_w<weight>.bmp")
                                .arg(settings.grayLevels)
                                .arg(frameCount)
                     << QStringLiteral("Field calibration: %1")
                            .arg(design::fieldCalibrationText(settings.field))
                     << (settings.curve.isNull()
                             ? QStringLiteral("Response curve: none")
                             : QStringLiteral("Response curve: %1 (SHA-256 %2)")
                                   .arg(QDir::toNativeSeparators(settings.curve.file),
                                        QString::fromLatin1(settings.curve.sha256Hex)));
        result.ok = true;
        return result;
    }
    // An empty description and warning leave out the note's parenthesis and the warning lines.
    planTiles(design::PictureSource(loaded.picture), QString(), QString());
    return result;
}

// Builds the plan directly rather than through a run builder: first the grid, the wait and the
// serpentine spots, then one exposure per spot carrying its dose.
JobPlan doseSeriesJobPlan(const Job &job, std::optional<double> irradianceMwCm2)
{
    JobPlan result;
    const DoseSeries &s = job.doseSeries;
    if (s.mask.isEmpty()) {
        result.why = QStringLiteral("no dose series mask is chosen");
        return result;
    }
    run::ExposurePlan &plan = result.plan;
    plan.action = run::Action::DoseSeries;
    plan.grid = gridInputs(job.grid);
    // A negative wait from the grid becomes 0.
    plan.waitMs = std::max(plan.grid.waitMs, 0);
    // doses.dosesMjCm2[i] is read for each spot i below, so the series must give one dose per spot
    // in this same walking order.
    plan.spots = run::serpentine(plan.grid);
    dose::DoseSeriesInputs inputs;
    inputs.firstMjCm2 = s.firstDoseMjCm2;
    inputs.step = s.step;
    inputs.stepKind = tabValue(kStepKindPairs, s.stepKind);
    inputs.along = tabValue(kAlongPairs, s.along);
    const dose::SeriesDoses doses = dose::seriesDoses(inputs, plan.grid);
    if (!doses.ok()) {
        result.why = reason(doses.error);
        return result;
    }
    // The mask is read even without labels, so an unreadable mask refuses the plan either way.
    const QImage picture(s.mask);
    if (picture.isNull()) {
        result.why =
            QStringLiteral("the mask %1 cannot be read").arg(QDir::toNativeSeparators(s.mask));
        return result;
    }
    dose::LabelStyle style;
    style.corner = tabValue(kCornerPairs, s.corner);
    style.heightMirrors = s.labelHeightMirrors;
    // The label base is made once: the mask turned into a mono mask, then flipped west–east and
    // north–south as the job's flips say. Each spot labels its own copy of it.
    const QImage board =
        s.label ? dose::toMonoMask(picture).mirrored(job.flips.we, job.flips.ns) : QImage();
    for (std::size_t i = 0; i < plan.spots.size(); ++i) {
        run::PlanSpot &spot = plan.spots[i];
        const double doseMjCm2 = doses.dosesMjCm2[i];
        const QString at = QStringLiteral("row %1, column %2: ").arg(spot.row).arg(spot.column);
        run::PlanExposure e;
        e.doseMjCm2 = doseMjCm2;
        // Without an irradiance a spot carries only its dose; its time and irradiance are not set
        // here.
        if (irradianceMwCm2) {
            const dose::DosedTime t = dose::timeForDose(doseMjCm2, *irradianceMwCm2);
            if (!t.ok()) {
                // The reason is prefixed with its spot, as in "row 2, column 3: " followed by the
                // reason.
                result.why = at + reason(t.error);
                return result;
            }
            e.timeMs = t.timeMs;
            e.irradianceMwCm2 = *irradianceMwCm2;
        }
        if (s.label) {
            // The labelled copy is only checked and then dropped; the frame entry names the file
            // the run will write for this spot.
            QImage frame = board;
            const QString why = dose::labelBoardFrame(
                frame, dose::doseLabelText(doseMjCm2, style.decimals), style);
            if (!why.isEmpty()) {
                result.why = at + reason(why);
                return result;
            }
            // With labels each spot gets its own frame, whose index is the frame count before the
            // push.
            e.frame = int(plan.frames.size());
            plan.frames.push_back({dose::labelledMaskName(spot.row, spot.column), -1});
        } else if (plan.frames.empty()) {
            plan.frames.push_back({s.mask, -1});
        }
        spot.exposures.push_back(e);
    }
    // The note's range is the smallest and largest dose over all spots, whichever spots they fall
    // on.
    const auto [low, high] = std::minmax_element(doses.dosesMjCm2.begin(), doses.dosesMjCm2.end());
    result.notes << QStringLiteral("Dose series of %1: %2 spots from %3 to %4 mJ/cm², %5 %6 "
                                   "from spot to spot along %7")
                        .arg(QDir::toNativeSeparators(s.mask))
                        .arg(doses.dosesMjCm2.size())
                        .arg(workedDose(*low), workedDose(*high))
                        .arg(s.stepKind == StepKind::Multiply ? QStringLiteral("multiplied by")
                                                              : QStringLiteral("step"))
                        .arg(number(s.step), alongText(s.along));
    // The label note is added only when labels are written, naming the corner and height the style
    // used.
    if (s.label) {
        result.notes << QStringLiteral("Each spot's mask has its dose written in (%1, %2 mirrors "
                                       "high), written into the run's folder as "
                                       "dose_r<row>_c<column>.bmp")
                            .arg(cornerText(s.corner))
                            .arg(s.labelHeightMirrors);
    }
    result.ok = true;
    return result;
}

} // namespace job
